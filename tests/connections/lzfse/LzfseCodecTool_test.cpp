// build/bin/lzfse-codec as a real child process: standard input in, standard
// output and error captured in files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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

ToolRun run(const std::vector<std::string>& args, const std::string& input) {
    TempDir dir;
    writeFile(dir / "stdin", input);
    const std::string binary = (binaryDir() / "bin" / "lzfse-codec").string();
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir / "stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ToolRun result;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(dir / "stdout");
    result.err = readFile(dir / "stderr");
    return result;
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
