#pragma once

#include <map>
#include <string>
#include <utility>

#include "connections/participants/SecretStore.h"

namespace vel {

// Items in a map: for a hub that runs without services and for tests. Nothing
// outlives the object.
class MemorySecretStore : public SecretStore {
public:
    ReadResult read(std::string_view service, std::string_view account) override;
    WriteResult write(std::string_view service, std::string_view account, const Bytes& bytes) override;
    WriteResult remove(std::string_view service, std::string_view account) override;

    std::size_t size() const { return items_.size(); }

private:
    std::map<std::pair<std::string, std::string>, Bytes, std::less<>> items_;
};

}  // namespace vel
