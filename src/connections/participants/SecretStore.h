#pragma once

#include <string>
#include <string_view>

#include "base/Crypto.h"

namespace vel {

// Where secrets that must outlive a run are kept: the desktop's Secret
// Service, a private file store, or memory. Items are named by a fixed service
// and account; callers never build those names from outside input.
//
// A read tells "there is no such item" apart from "the store could not be
// read", because the two call for different answers: a missing token is made
// afresh and saved, while a store that cannot be read must not be
// overwritten with fresh values for the rest of the run.
class SecretStore {
public:
    enum class ReadStatus { found, notFound, error };
    struct ReadResult {
        ReadStatus status = ReadStatus::notFound;
        // The item's bytes when found; empty otherwise.
        Bytes bytes;
        // A short cause for logs when status is error; never holds a secret.
        std::string error;

        static ReadResult found(Bytes data) { return {ReadStatus::found, std::move(data), {}}; }
        static ReadResult notFound() { return {ReadStatus::notFound, {}, {}}; }
        static ReadResult failed(std::string cause) { return {ReadStatus::error, {}, std::move(cause)}; }
    };

    enum class WriteStatus { ok, error };
    struct WriteResult {
        WriteStatus status = WriteStatus::ok;
        std::string error;

        bool ok() const { return status == WriteStatus::ok; }
        static WriteResult success() { return {WriteStatus::ok, {}}; }
        static WriteResult failed(std::string cause) { return {WriteStatus::error, std::move(cause)}; }
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(std::string_view service, std::string_view account) = 0;
    // Creates or replaces the item.
    virtual WriteResult write(std::string_view service, std::string_view account, const Bytes& bytes) = 0;
    // Deletes the item; deleting an item that does not exist succeeds.
    virtual WriteResult remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace vel
