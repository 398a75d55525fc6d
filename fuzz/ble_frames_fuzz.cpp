// The Bluetooth channel on arbitrary bytes. The first byte picks a mode:
//   0: the bytes arrive in writes of a chosen size; every frame they yield is
//      opened as a record by a host session after a fixed handshake;
//   1: the bytes are JSON text; an object goes through seal and open intact;
//   2: the bytes are a packed payload for unpacking.
// Refusals must be BLEFailure; frames and the buffer must keep their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/Json.h"
#include "connections/bluetooth/BLEError.h"
#include "connections/bluetooth/BLEFrames.h"
#include "connections/bluetooth/BLEProtocol.h"
#include "connections/bluetooth/BLESecureSession.h"

namespace {

using vel::BLEFailure;
using vel::BLERole;
using vel::BLESecureSession;
using vel::Bytes;

struct Ends {
    BLESecureSession host{BLERole::host, Bytes(32, 0x11)};
    BLESecureSession controller{BLERole::controller, Bytes(32, 0x22)};
    Ends() {
        host.acceptHello(controller.hello());
        controller.acceptHello(host.hello());
    }
};

void framesThenRecords(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const std::size_t chunk = std::size_t(data[0]) * 8 + 1;
    ++data, --size;
    Ends ends;
    vel::BLEFrames frames;
    try {
        for (std::size_t at = 0; at < size; at += chunk) {
            const std::size_t n = std::min(chunk, size - at);
            for (const Bytes& frame : frames.append({data + at, n})) {
                if (frame.empty() || frame.size() > vel::BLEProtocol::maximum) std::abort();
                try {
                    const vel::Json object = ends.host.open(frame);
                    if (!object.is_object()) std::abort();
                } catch (const BLEFailure&) {
                }
            }
            if (frames.buffer.size() > vel::BLEFrames::capacity) std::abort();
        }
    } catch (const BLEFailure&) {
        if (frames.buffer.size() > vel::BLEFrames::capacity) std::abort();
    }
}

void sealThenOpen(const std::uint8_t* data, std::size_t size) {
    const std::optional<vel::Json> value = vel::json::parse({reinterpret_cast<const char*>(data), size});
    if (!value || !value->is_object()) return;
    Ends ends;
    try {
        const Bytes record = ends.controller.seal(*value);
        if (ends.host.open(record) != *value) std::abort();
    } catch (const BLEFailure&) {
    }
}

void unpack(const std::uint8_t* data, std::size_t size) {
    try {
        const Bytes text = vel::BLEProtocol::decompress({data, size});
        if (text.empty() || text.size() > vel::BLEProtocol::maximumText) std::abort();
    } catch (const BLEFailure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0:
            framesThenRecords(data + 1, size - 1);
            break;
        case 1:
            sealThenOpen(data + 1, size - 1);
            break;
        default:
            unpack(data + 1, size - 1);
            break;
    }
    return 0;
}
