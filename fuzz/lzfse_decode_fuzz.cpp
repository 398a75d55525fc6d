// Feeds arbitrary bytes to the LZFSE decoder with the largest output a device
// message may unpack to, and checks what comes back: a decoded stream fits its
// output, and the single-call form agrees with the full one. The sanitizers
// catch any read or write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "connections/lzfse/Lzfse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> out(1'000'001);
    static std::vector<std::uint8_t> again(1'000'001);
    const std::span<const std::uint8_t> stream(data, size);
    const vel::lzfse::DecodeResult r = vel::lzfse::decode(stream, out);
    if (r.status == vel::lzfse::DecodeStatus::ok && r.size > out.size()) std::abort();

    const std::size_t n = vel::lzfse::decodeBuffer(again, stream);
    switch (r.status) {
        case vel::lzfse::DecodeStatus::ok:
            if (n != r.size || std::memcmp(out.data(), again.data(), n) != 0) std::abort();
            break;
        case vel::lzfse::DecodeStatus::outputFull:
            if (n != again.size()) std::abort();
            break;
        case vel::lzfse::DecodeStatus::invalid:
            if (n != 0) std::abort();
            break;
    }

    // Whatever decoded also survives our own encoder and decodes back the same.
    if (r.status == vel::lzfse::DecodeStatus::ok) {
        const std::vector<std::uint8_t> packed = vel::lzfse::encode({out.data(), r.size});
        const vel::lzfse::DecodeResult back = vel::lzfse::decode(packed, again);
        if (back.status != vel::lzfse::DecodeStatus::ok || back.size != r.size ||
            std::memcmp(out.data(), again.data(), r.size) != 0) {
            std::abort();
        }
    }
    return 0;
}
