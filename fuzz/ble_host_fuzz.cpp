// The Bluetooth host's peer logic on arbitrary GATT writes. The first byte
// picks the write size and whether a real controller completes the handshake
// first (so the bytes reach record opening); the rest arrive as writes of
// one central. A refusal must end that peer and nothing else; notifications
// keep their size; the host answers every write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "base/Clock.h"
#include "base/PollLoop.h"
#include "connections/bluetooth/BLEHost.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLESecureSession.h"

namespace {

using namespace vel;

struct Radio final : BLEPeripheral {
    void addService() override {}
    void removeServices() override {}
    void startAdvertising(const std::string&) override {}
    void stopAdvertising() override {}
    bool updateValue(const std::string&, std::span<const std::uint8_t> value) override {
        if (value.empty() || value.size() > limit) std::abort();
        return true;
    }
    std::size_t limit = 0;
};

constexpr const char* central = "0A3F2C1E-0000-5000-8000-00000000000A";
constexpr const char* other = "0B3F2C1E-0000-5000-8000-00000000000B";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data, --size;
    const std::size_t chunk = std::size_t(mode & 0x3f) * 16 + 1;
    const std::size_t mtu = 23 + std::size_t(mode & 0x3f) * 8;
    ManualClock clock;
    PollLoop loop(clock);
    Radio radio;
    radio.limit = mtu - 3;
    BLEHost host(loop, clock, radio, BLEPeerAddressing::perCentral, "fuzz");
    // The answer is the reply's text: an answer of another type would be
    // converted on the way, throw, and end the peer before its reply was ever
    // sealed and cut into notifications.
    host.onRequest.listen(
        [](const std::string&, const std::string&, const Json& request) -> std::optional<std::string> {
            if (!request.is_object()) std::abort();
            return json::dump(Json{{"admission", "pending"}});
        });
    host.start();
    host.radioStateChanged(BLERadioState::poweredOn);
    host.serviceAdded(true);
    host.subscribed(central);
    host.subscribed(other);

    if (mode & 0x40) {
        BLESecureSession controller(BLERole::controller, Bytes(32, 0x22));
        const Bytes hello = BLEProtocol::frame(controller.hello());
        if (host.write(central, true, 0, std::span<const std::uint8_t>(hello), mtu - 3) != BLEWriteResult::success) {
            std::abort();
        }
    }
    for (std::size_t at = 0; at < size && host.hasPeer(central); at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        const BLEWriteResult result = host.write(central, true, 0, std::span(data + at, n), mtu - 3);
        if (result == BLEWriteResult::unlikely && host.hasPeer(central)) std::abort();
        if (host.pendingOutput(central) != 0) std::abort();
    }
    if (!host.hasPeer(other)) std::abort();
    return 0;
}
