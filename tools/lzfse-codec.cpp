// lzfse-codec: the program's own LZFSE codec on standard input and output, so
// streams can be checked from outside.
//
//   lzfse-codec encode    plain bytes in, an LZFSE stream out
//   lzfse-codec decode    an LZFSE stream in, the plain bytes out
//
// Input that does not decode gives one line on standard error, nothing on
// standard output and exit status 1; a wrong command line exits with 2.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "connections/lzfse/Lzfse.h"

namespace {

constexpr int kBadStream = 1;
constexpr int kUsage = 2;
// Decoded output may grow to this before the tool gives up on a stream.
constexpr std::size_t kMaxOutput = std::size_t(1) << 30;

// Bytes left uninitialised until written: the tool's time is mostly its
// input and output, so nothing is zeroed or copied on the way.
struct Bytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    bool reserve(std::size_t wanted) {
        if (wanted <= capacity) return true;
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[wanted]);
        if (!grown) return false;
        if (size > 0) std::memcpy(grown.get(), data.get(), size);
        data = std::move(grown);
        capacity = wanted;
        return true;
    }
    std::span<const std::uint8_t> view() const { return {data.get(), size}; }
};

// All of standard input: a file in one read of its size (one byte more, to
// see its end without growing), anything else in large blocks.
bool readAll(Bytes& input) {
    struct stat st {};
    std::size_t block = std::size_t(1) << 20;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        block = std::size_t(st.st_size) + 1;
    }
    if (!input.reserve(block)) return false;
    for (;;) {
        if (input.size == input.capacity && !input.reserve(input.capacity * 2)) return false;
        const ssize_t n = ::read(STDIN_FILENO, input.data.get() + input.size, input.capacity - input.size);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        input.size += std::size_t(n);
    }
}

bool writeAll(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, std::min<std::size_t>(n, std::numeric_limits<ssize_t>::max()));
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
    Bytes input;
    if (!readAll(input)) return fail("cannot read standard input", kBadStream);

    if (command == "encode") {
        const std::vector<std::uint8_t> stream = vel::lzfse::encode(input.view());
        return writeAll(stream.data(), stream.size()) ? 0 : fail("cannot write standard output", kBadStream);
    }

    // The blocks say how much each decodes to: the output is made once, at
    // its size, and the stream decoded once into it.
    const std::optional<std::size_t> size = vel::lzfse::decodedSize(input.view());
    if (!size) return fail("the input is not a valid LZFSE stream", kBadStream);
    if (*size > kMaxOutput) return fail("the stream decodes to more than 1 GiB", kBadStream);
    Bytes out;
    if (!out.reserve(std::max<std::size_t>(*size, 1)))
        return fail("not enough memory for the decoded stream", kBadStream);
    const vel::lzfse::DecodeResult r = vel::lzfse::decode(input.view(), {out.data.get(), *size});
    if (r.status != vel::lzfse::DecodeStatus::ok) return fail("the input is not a valid LZFSE stream", kBadStream);
    return writeAll(out.data.get(), r.size) ? 0 : fail("cannot write standard output", kBadStream);
}
