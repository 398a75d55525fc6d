// A usbmux daemon's reply over arbitrary bytes: the 16-byte header, then the
// payload as XML or binary property list, then the device list or the
// connect result read out of it. Never a crash; a header is accepted only
// within the frame cap, and whatever comes out of a list is a non-negative id.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "usb-bridge/UsbMux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vel::usbmux;
    const std::span<const std::uint8_t> input(data, size);
    std::span<const std::uint8_t> payload = input;
    if (size >= headerSize) {
        try {
            const std::uint32_t length = payloadLength(input.first(headerSize));
            if (length > maximum - headerSize) std::abort();
            // A length that promises more than arrived is read as far as it
            // goes; the socket read would have failed instead.
            payload = input.subspan(headerSize, std::min<std::size_t>(length, size - headerSize));
        } catch (const BridgeFailure&) {
            payload = input.subspan(headerSize);
        }
    }
    try {
        const Plist reply = decodeReply(payload);
        for (const std::int64_t id : deviceIDs(reply.get())) {
            if (id < 0) std::abort();
        }
        plist_t number = plist_dict_get_item(reply.get(), "Number");
        if (number && plist_get_node_type(number) == PLIST_UINT) {
            std::uint64_t value = 0;
            plist_get_uint_val(number, &value);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
