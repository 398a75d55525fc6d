// lzfse-codec: the program's own LZFSE codec on standard input and output, so
// streams can be checked from outside.
//
//   lzfse-codec encode    plain bytes in, an LZFSE stream out
//   lzfse-codec decode    an LZFSE stream in, the plain bytes out
//
// Input that does not decode gives one line on standard error, nothing on
// standard output and exit status 1; a wrong command line exits with 2.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "connections/lzfse/Lzfse.h"

namespace {

constexpr int kBadStream = 1;
constexpr int kUsage = 2;
// Decoded output may grow to this before the tool gives up on a stream.
constexpr std::size_t kMaxOutput = std::size_t(1) << 30;

bool readAll(std::vector<std::uint8_t>& data) {
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
}

bool writeAll(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

int fail(const char* line, int status) {
    std::fprintf(stderr, "lzfse-codec: %s\n", line);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc == 2 ? argv[1] : "";
    if (command != "encode" && command != "decode") {
        return fail("usage: lzfse-codec encode|decode  (standard input to standard output)", kUsage);
    }
    std::vector<std::uint8_t> input;
    if (!readAll(input)) return fail("cannot read standard input", kBadStream);

    if (command == "encode") {
        const std::vector<std::uint8_t> stream = vel::lzfse::encode(input);
        return writeAll(stream.data(), stream.size()) ? 0 : fail("cannot write standard output", kBadStream);
    }

    // The stream does not say its total size up front: grow until it fits.
    for (std::size_t capacity = std::max<std::size_t>(input.size() * 4, 1 << 20);; capacity *= 2) {
        const std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[capacity]);
        if (!out) return fail("not enough memory for the decoded stream", kBadStream);
        const vel::lzfse::DecodeResult r = vel::lzfse::decode(input, {out.get(), capacity});
        switch (r.status) {
            case vel::lzfse::DecodeStatus::ok:
                return writeAll(out.get(), r.size) ? 0 : fail("cannot write standard output", kBadStream);
            case vel::lzfse::DecodeStatus::invalid:
                return fail("the input is not a valid LZFSE stream", kBadStream);
            case vel::lzfse::DecodeStatus::outputFull:
                if (capacity >= kMaxOutput) return fail("the stream decodes to more than 1 GiB", kBadStream);
                break;
        }
    }
}
