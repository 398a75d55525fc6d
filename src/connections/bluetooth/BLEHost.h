#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Hook.h"
#include "base/Json.h"
#include "base/MainQueue.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLESecureSession.h"
#include "connections/bluetooth/BLEStatus.h"

namespace vel {

// The radio as the Bluetooth host drives it. The platform adapter implements
// it and answers the asynchronous calls through the host's event methods
// (serviceAdded, advertisingStarted, readyToUpdate).
class BLEPeripheral {
public:
    virtual ~BLEPeripheral() = default;
    // Publishes the service with its input and output characteristics.
    virtual void addService() = 0;
    virtual void removeServices() = 0;
    virtual void startAdvertising(const std::string& localName) = 0;
    virtual void stopAdvertising() = 0;
    // Offers one notification of the output characteristic for this central
    // alone. False when the radio's queue is full; the host then waits for
    // readyToUpdate.
    virtual bool updateValue(const std::string& central, std::span<const std::uint8_t> value) = 0;
};

// The radio's condition as the platform reports it.
enum class BLERadioState {
    unknown,  // not known yet, or the Bluetooth daemon restarting
    resetting,
    unsupported,   // no adapter, or one that cannot advertise
    unauthorized,  // the system refuses us the Bluetooth daemon
    poweredOff,
    poweredOn,
};

// How a GATT write is answered: success, or ATT "Unlikely Error" (0x0E).
enum class BLEWriteResult {
    success,
    unlikely,
};

// Whether the radio can address one central's notifications. Where it
// cannot, every subscribed central would see every reply, so only one peer
// is served at a time: the first central that writes while none is served;
// the others are refused until it leaves.
enum class BLEPeerAddressing {
    perCentral,
    broadcast,
};

// The Bluetooth LE host's own logic without I/O: one peer per subscribed
// central (at most four), each with its reassembly buffer and secure session;
// every decoded request goes to onRequest and its reply goes back sealed,
// framed and cut into notifications; any fault in a peer's traffic ends that
// peer alone. Centrals are named by their identifier text, a canonical
// upper-case UUID. Main queue only.
class BLEHost {
public:
    static constexpr std::size_t maximumPeers = 4;
    static constexpr double housekeepingInterval = 2.0;
    // A peer silent for longer than this is dropped.
    static constexpr double silenceLimit = 20.0;
    static constexpr std::size_t minimumChunk = 20;
    static constexpr std::size_t maximumNameLength = 24;
    static constexpr std::string_view fallbackName = "Vellora Computer";

    // `name` is the computer's name for the advertisement; it is cut to 24
    // user-perceived characters, and "Vellora Computer" stands in for none.
    BLEHost(MainQueue& queue, const Clock& clock, BLEPeripheral& peripheral, BLEPeerAddressing addressing,
            std::string_view name);
    ~BLEHost();
    BLEHost(const BLEHost&) = delete;
    BLEHost& operator=(const BLEHost&) = delete;

    void start();
    void stop();
    // The peer's session binding once its handshake is done; "" for text that
    // is not a UUID, an unknown peer, or one still without a handshake.
    std::string sessionBinding(std::string_view peer) const;

    // Events of the radio.
    void radioStateChanged(BLERadioState state);
    void serviceAdded(bool ok);
    void advertisingStarted(bool ok);
    void subscribed(const std::string& central);
    void unsubscribed(const std::string& central);
    // One write of the input characteristic (`input` false for any other);
    // `maximumUpdate` is the central's largest notification value (ATT MTU
    // minus 3), when the radio tells it.
    BLEWriteResult write(const std::string& central, bool input, std::size_t offset,
                         std::optional<std::span<const std::uint8_t>> value,
                         std::optional<std::size_t> maximumUpdate = std::nullopt);
    // The radio's queue has room again.
    void readyToUpdate();

    bool enabled() const { return enabled_; }
    bool serviceInPlace() const { return serviceInPlace_; }
    std::size_t peerCount() const { return peers_.size(); }
    bool hasPeer(const std::string& central) const { return peers_.count(central) != 0; }
    // Reply bytes of a peer not yet handed to the radio.
    std::size_t pendingOutput(const std::string& central) const;
    const std::string& localName() const { return localName_; }

    Hook<BLEHost, BLEStatus> onStatus;
    // The reply is the text of one JSON object, written by the hub.
    using Answer = std::optional<std::string>(const std::string& peer, const std::string& code, const Json& request);
    Hook<BLEHost, Answer> onRequest;
    Hook<BLEHost, const std::string&> onDisconnect;

    // The advertised form of a name: its first 24 user-perceived characters,
    // or "Vellora Computer" when it is empty.
    static std::string advertisedName(std::string_view name);
    // The canonical upper-case form of UUID text, or nullopt for other text.
    static std::optional<std::string> canonicalUuid(std::string_view text);

private:
    struct Peer {
        BLESecureSession crypto{BLERole::host};
        BLEFrames frames;
        Bytes output;
        std::size_t chunk = minimumChunk;
        double seen = 0;
    };

    void addService();
    void housekeeping();
    void report(BLEStatus status);
    void dropAll();
    void drop(const std::string& central);
    // Hands every frame the bytes complete to the session; false when the
    // exchange failed.
    bool receive(const std::string& central, Peer& peer, std::span<const std::uint8_t> bytes);
    void drain();

    MainQueue& queue_;
    const Clock& clock_;
    BLEPeripheral& peripheral_;
    BLEPeerAddressing addressing_;
    std::string localName_;
    bool enabled_ = false;
    bool serviceInPlace_ = false;
    BLERadioState radio_ = BLERadioState::unknown;
    std::map<std::string, std::unique_ptr<Peer>> peers_;
    MainQueue::TaskId timer_ = 0;
    // Cleared when the host goes, so a timer that fires late does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
