#pragma once

#include <optional>

#include "base/Crypto.h"

namespace vel {

// Where the Wi-Fi channel host keeps what must survive a relaunch. The host
// decides what goes into each item and when; the implementation decides how
// it is kept. Reads may touch a secret store, so they are not const.
class LANHostStore {
public:
    virtual ~LANHostStore() = default;

    // The host's 32-byte raw P-256 private scalar; nullopt when none is stored
    // or the store cannot be read. Writing nullopt deletes the item.
    virtual std::optional<Bytes> lanHostKey() = 0;
    // Each setter returns whether the item now holds what was given: false
    // when the write failed or was skipped, so the host can refuse what it
    // cannot keep its promises about after a restart.
    virtual bool setLanHostKey(const std::optional<Bytes>& key) = 0;

    // Concatenated 8-byte fingerprints of every device key ever accepted;
    // empty when none. Writing empty bytes deletes the item.
    virtual Bytes lanRetiredClients() = 0;
    virtual bool setLanRetiredClients(const Bytes& data) = 0;

    // Concatenated 16-byte resume marks (fingerprint, then the sequence as an
    // unsigned 64-bit big-endian integer); empty when none. Writing empty bytes
    // deletes the item.
    virtual Bytes lanResumeMarks() = 0;
    virtual bool setLanResumeMarks(const Bytes& data) = 0;
};

// Keeps the three items in memory: for a hub without services and for tests,
// which read back what the host wrote.
class MemoryLANHostStore : public LANHostStore {
public:
    std::optional<Bytes> lanHostKey() override { return hostKey_; }
    bool setLanHostKey(const std::optional<Bytes>& key) override {
        hostKey_ = key;
        ++writes_;
        return true;
    }
    Bytes lanRetiredClients() override { return retiredClients_; }
    bool setLanRetiredClients(const Bytes& data) override {
        retiredClients_ = data;
        ++writes_;
        return true;
    }
    Bytes lanResumeMarks() override { return resumeMarks_; }
    bool setLanResumeMarks(const Bytes& data) override {
        resumeMarks_ = data;
        ++writes_;
        return true;
    }

    const std::optional<Bytes>& hostKey() const { return hostKey_; }
    const Bytes& retiredClients() const { return retiredClients_; }
    const Bytes& resumeMarks() const { return resumeMarks_; }
    // How many item writes happened, so callers can see that a refused
    // request wrote nothing.
    int writes() const { return writes_; }

private:
    std::optional<Bytes> hostKey_;
    Bytes retiredClients_;
    Bytes resumeMarks_;
    int writes_ = 0;
};

}  // namespace vel
