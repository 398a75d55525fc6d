#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "connections/participants/MemorySecretStore.h"

namespace vel::test {

// A store that really keeps items, counts what reaches it per account, and
// fails the reads or writes it is told to, the way a locked or broken keyring
// would.
class FakeSecretStore final : public SecretStore {
public:
    ReadResult read(std::string_view service, std::string_view account) override {
        ++reads[std::string(account)];
        if (failReads.count(std::string(account)) || failAllReads) return ReadResult::failed("locked (test)");
        return items.read(service, account);
    }
    WriteResult write(std::string_view service, std::string_view account, const Bytes& bytes) override {
        ++writes[std::string(account)];
        if (onChange) onChange(account);
        if (failWrites) return WriteResult::failed("read-only (test)");
        if (failWritesTo.count(std::string(account))) return WriteResult::failed("disk full (test)");
        return items.write(service, account, bytes);
    }
    WriteResult remove(std::string_view service, std::string_view account) override {
        ++removes[std::string(account)];
        if (onChange) onChange(account);
        if (failWrites) return WriteResult::failed("read-only (test)");
        if (failWritesTo.count(std::string(account))) return WriteResult::failed("disk full (test)");
        return items.remove(service, account);
    }

    // The item's bytes as text, or nullopt when absent.
    std::optional<std::string> text(std::string_view service, std::string_view account) {
        auto r = items.read(service, account);
        if (r.status != ReadStatus::found) return std::nullopt;
        return toString(r.bytes);
    }
    int changes() const {
        int n = 0;
        for (const auto& [_, c] : writes) n += c;
        for (const auto& [_, c] : removes) n += c;
        return n;
    }

    MemorySecretStore items;
    std::set<std::string> failReads;
    bool failAllReads = false;
    bool failWrites = false;
    // Accounts whose writes and deletes fail, as on a full disk.
    std::set<std::string> failWritesTo;
    std::map<std::string, int> reads, writes, removes;
    // Told of every write or delete as it reaches the store, before it fails
    // or succeeds.
    std::function<void(std::string_view account)> onChange;
};

}  // namespace vel::test
