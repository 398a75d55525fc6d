// lzfse-codec: the program's own LZFSE codec on standard input and output, so
// streams can be checked from outside.
//
//   lzfse-codec encode    plain bytes in, an LZFSE stream out
//   lzfse-codec decode    an LZFSE stream in, the plain bytes out
//
// Input that does not decode gives one line on standard error, nothing on
// standard output and exit status 1; a wrong command line exits with 2.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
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

// Memory for a whole input or output, mapped straight from the kernel and
// left as it comes until written. Outside decoding, the tool's time goes
// mostly to the kernel handing out pages one fault at a time, so buffers ask
// for huge pages: 100 MB of output then costs tens of faults, not 25 000.
// Growing moves the mapping instead of copying what it holds.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() {
        if (data_) ::munmap(data_, capacity_);
    }

    // Room for `wanted` bytes, keeping what is held.
    bool reserve(std::size_t wanted) {
        if (wanted <= capacity_) return true;
        if (wanted > std::numeric_limits<std::size_t>::max() - kHugePage) return false;
        const std::size_t length = (wanted + kHugePage - 1) / kHugePage * kHugePage;
        void* map = data_ ? ::mremap(data_, capacity_, length, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        // Advice only: where huge pages are off, small ones serve as before.
        ::madvise(map, length, MADV_HUGEPAGE);
        data_ = static_cast<std::uint8_t*>(map);
        capacity_ = length;
        return true;
    }

    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::span<const std::uint8_t> view() const { return {data_, size}; }

    std::size_t size = 0;

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// All of standard input from where it stands: what is left of a file in one
// read (one byte more, to see its end without growing), anything else in
// large blocks into room that only costs once it is written.
bool readAll(Buffer& input) {
    struct stat st {};
    std::size_t block = std::size_t(16) << 20;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (at >= 0 && at < st.st_size) block = std::size_t(st.st_size - at) + 1;
    }
    if (!input.reserve(block)) return false;
    for (;;) {
        if (input.size == input.capacity() && !input.reserve(input.capacity() * 2)) return false;
        const ssize_t n = ::read(STDIN_FILENO, input.data() + input.size, input.capacity() - input.size);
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
    Buffer input;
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
    Buffer out;
    if (!out.reserve(std::max<std::size_t>(*size, 1)))
        return fail("not enough memory for the decoded stream", kBadStream);
    const vel::lzfse::DecodeResult r = vel::lzfse::decode(input.view(), {out.data(), *size});
    if (r.status != vel::lzfse::DecodeStatus::ok) return fail("the input is not a valid LZFSE stream", kBadStream);
    return writeAll(out.data(), r.size) ? 0 : fail("cannot write standard output", kBadStream);
}
