#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Hook.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANHostStore.h"
#include "connections/participants/RememberedDevice.h"
#include "connections/participants/SecretStore.h"

namespace vel {

// What the computer remembers about its connections across launches: the devices
// allowed always, the Wi-Fi access token, and the Wi-Fi channel host's own
// three items. Everything is one item of the secret store under `service`.
//
// The first read that fails (not "no such item", a real failure) latches the
// store as unavailable for the rest of the run: from then on nothing is written
// or deleted, so a keyring that is locked or broken for a moment is not
// overwritten with a fresh token and key. Changes then live only in memory.
class RememberedDevices : public LANHostStore {
public:
    static constexpr std::size_t limit = 64;
    static constexpr std::string_view defaultService = "vellora.mac.connections";
    // An unchanged device is rewritten at most this often.
    static constexpr double refreshInterval = 3600;

    // Receives one line per failure; never a secret.
    using LogSink = std::function<void(std::string_view)>;

    // Opens the store and loads the remembered devices.
    RememberedDevices(std::shared_ptr<SecretStore> store, const Clock& clock,
                      std::string service = std::string(defaultService), LogSink log = {});

    // The remembered devices, latest `lastSeen` first; equal dates keep their
    // stored order.
    std::vector<RememberedDevice> all() const;

    // Whether a remembered device has this id and the hash of this credential.
    bool isRemembered(std::string_view id, std::string_view credential) const;

    // Adds or refreshes a device by its credential hash (either case). Calls
    // with an unusable id or hash are ignored.
    void remember(std::string_view id, std::string_view credentialHash, std::string_view name, std::string_view device,
                  double now);
    // The same with the raw 64-hex-digit credential, hashed here, at the
    // clock's time. Any other form of credential is ignored.
    void rememberCredential(std::string_view id, std::string_view credential, std::string_view name,
                            std::string_view device);

    void forget(std::string_view id);
    void forgetAll();

    // The stored access token when it is 32 hex digits, else a new one.
    std::string loadOrCreateToken();
    // Makes, stores and returns a new access token. It is returned even when it
    // could not be stored; it then lasts for this run only.
    std::string resetToken();

    // A new Wi-Fi channel host that keeps its items here; this store must
    // outlive it.
    std::unique_ptr<LANHost> makeLANHost();
    // Forgets every device, resets the host (new key, no retired clients, no
    // resume marks) and returns a new access token.
    std::string resetAll(LANHost& host);

    bool unavailable() const { return unavailable_; }
    const std::string& service() const { return service_; }

    // The Wi-Fi channel host's items.
    std::optional<Bytes> lanHostKey() override;
    bool setLanHostKey(const std::optional<Bytes>& key) override;
    Bytes lanRetiredClients() override;
    bool setLanRetiredClients(const Bytes& data) override;
    Bytes lanResumeMarks() override;
    bool setLanResumeMarks(const Bytes& data) override;

    // Called for every write that fails or is skipped because the store
    // could not be read; the hub tells the presenter once.
    Hook<RememberedDevices> onSaveFailure;

    // Account names of the items.
    static constexpr std::string_view devicesAccount = "devices";
    static constexpr std::string_view tokenAccount = "token";
    static constexpr std::string_view hostKeyAccount = "lan-host-key";
    static constexpr std::string_view retiredAccount = "lan-retired";
    static constexpr std::string_view resumeAccount = "lan-resume";

private:
    std::optional<Bytes> read(std::string_view account);
    // Whether the item now holds `bytes` (is absent for nullopt).
    bool write(std::string_view account, const std::optional<Bytes>& bytes);
    void saveDevices();

    std::shared_ptr<SecretStore> store_;
    const Clock& clock_;
    std::string service_;
    LogSink log_;
    bool unavailable_ = false;
    std::vector<RememberedDevice> devices_;
};

}  // namespace vel
