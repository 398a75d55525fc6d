// build/bin/lzfse-codec as a real child process: standard input in, standard
// output and error captured in files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

extern char** environ;

namespace vel::test {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// How standard input reaches the tool.
enum class Feed {
    // A file read from its start.
    file,
    // A file whose offset already stands past a prefix the tool must not
    // see, as when a script read a header off it first.
    fileAfterPrefix,
    // A pipe written in small pieces, the tool's output read from a pipe.
    pipes,
};

ToolRun runFed(Feed feed, const std::vector<std::string>& args, const std::string& input) {
    TempDir dir;
    const std::string binary = (binaryDir() / "bin" / "lzfse-codec").string();
    std::vector<std::string> words = {binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ToolRun result;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed != Feed::pipes) {
        const std::string prefix = feed == Feed::fileAfterPrefix ? "a header the tool is not given\n" : "";
        writeFile(dir / "stdin", prefix + input);
        in[0] = ::open((dir / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::lseek(in[0], off_t(prefix.size()), SEEK_SET), off_t(prefix.size()));
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    std::thread writer;
    if (feed == Feed::pipes) {
        writer = std::thread([&input, end = in[1]] {
            // Odd-sized pieces, so reads end anywhere inside a block header.
            for (std::size_t at = 0; at < input.size();) {
                const ssize_t n = ::write(end, input.data() + at, std::min<std::size_t>(input.size() - at, 40'009));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                at += std::size_t(n);
            }
            ::close(end);
        });
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.out.append(buffer, std::size_t(n));
        }
        ::close(out[0]);
        writer.join();
    }
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (feed != Feed::pipes) result.out = readFile(dir / "stdout");
    result.err = readFile(dir / "stderr");
    return result;
}

ToolRun run(const std::vector<std::string>& args, const std::string& input) {
    return runFed(Feed::file, args, input);
}

// A stream of raw blocks holding `plain`, each at most `block` bytes.
std::string rawStream(const std::string& plain, std::size_t block) {
    std::string stream;
    for (std::size_t at = 0; at < plain.size(); at += block) {
        const std::size_t n = std::min(block, plain.size() - at);
        stream += "bvx-";
        for (int shift = 0; shift < 32; shift += 8) stream += char((n >> shift) & 0xff);
        stream.append(plain, at, n);
    }
    return stream + "bvx$";
}

std::string vector(const std::string& name) {
    return readFile(sourceDir() / "tests" / "data" / "lzfse" / name);
}

TEST(LzfseCodecToolTest, DecodesReferenceStreamsAndRoundTripsItsOwn) {
    for (const std::string name : {"tiny", "events-3k", "state-1m"}) {
        SCOPED_TRACE(name);
        const std::string plain = vector(name + ".bin");
        const ToolRun decoded = run({"decode"}, vector(name + ".lzfse"));
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        EXPECT_TRUE(decoded.out == plain);

        const ToolRun encoded = run({"encode"}, plain);
        ASSERT_EQ(encoded.status, 0);
        EXPECT_LT(encoded.out.size(), plain.size() + 16);
        EXPECT_TRUE(run({"decode"}, encoded.out).out == plain);
    }
    // Far more out than in, over many blocks: the output is sized from the
    // blocks' headers, not guessed from the input.
    std::string repeated;
    for (int i = 0; i < 900'000; ++i) repeated += "abcdefg";
    const ToolRun packed = run({"encode"}, repeated);
    ASSERT_EQ(packed.status, 0);
    ASSERT_LT(packed.out.size() * 4, repeated.size());
    const ToolRun unpacked = run({"decode"}, packed.out);
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.err, "");
    EXPECT_TRUE(unpacked.out == repeated);

    const ToolRun empty = run({"encode"}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "bvx$");
    EXPECT_EQ(run({"decode"}, "bvx$").out, "");
}

TEST(LzfseCodecToolTest, ReadsInputFromWhereItStandsAndThroughPipesOfAnySize) {
    // Past the tool's first block of room when read from a pipe, so the
    // input grows while keeping what it holds.
    std::string large(40u << 20, '\0');
    std::uint32_t seed = 48;
    for (char& c : large) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    const std::string events = vector("events-3k.bin");
    const struct {
        const char* name;
        std::string stream;
        std::string plain;
    } cases[] = {
        {"reference stream", vector("events-3k.lzfse"), events},
        {"40 MB of raw blocks", rawStream(large, 1u << 20), large},
        {"empty stream", "bvx$", ""},
    };
    for (const Feed feed : {Feed::fileAfterPrefix, Feed::pipes}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (feed == Feed::pipes ? " through pipes" : " after a prefix"));
            const ToolRun decoded = runFed(feed, {"decode"}, c.stream);
            EXPECT_EQ(decoded.status, 0);
            EXPECT_EQ(decoded.err, "");
            EXPECT_EQ(decoded.out.size(), c.plain.size());
            EXPECT_TRUE(decoded.out == c.plain);
        }
        SCOPED_TRACE(feed == Feed::pipes ? "encoding through pipes" : "encoding after a prefix");
        const ToolRun encoded = runFed(feed, {"encode"}, events);
        EXPECT_EQ(encoded.status, 0);
        EXPECT_TRUE(run({"decode"}, encoded.out).out == events);
        const ToolRun cut = runFed(feed, {"decode"}, vector("truncated.lzfse"));
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.out, "");
    }
}

TEST(LzfseCodecToolTest, RefusesWhatItCannotDecodeWithOneLine) {
    const std::string cases[] = {vector("truncated.lzfse"), "", "not a stream", std::string("bvx-\x10\0\0\0abc", 11),
                                 // Claims 4 GiB: the tool gives up at its own bound.
                                 std::string("bvxn\xff\xff\xff\xff\x08\0\0\0\x06\0\0\0\0\0\0\0bvx$", 24)};
    for (const std::string& input : cases) {
        const ToolRun r = run({"decode"}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(LzfseCodecToolTest, WrongCommandLineIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"compress"}, {"decode", "extra"}}) {
        const ToolRun r = run(args, "abc");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
}  // namespace vel::test
