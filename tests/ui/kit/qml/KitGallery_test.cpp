// The gallery drawn off the test's own process, as scripts/screenshots.sh
// draws it: every kit component loads and draws without a QML warning.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel::test {
namespace {

// Width and height from a PNG's header, or zeros.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {0, 0};
    if (head[0] != 0x89 || head[1] != 'P' || head[12] != 'I' || head[15] != 'R') return {0, 0};
    const auto be = [&](int at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | head[at + 3];
    };
    return {be(16), be(20)};
}

// Runs the program to its end, its output the test's own; its exit status,
// or -1. The program ends by itself after its third frame.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    using Stream = test::ChildProcess::Stream;
    return test::runToEnd(argv, {.environment = env, .output = Stream::inherited, .errors = Stream::inherited}, 60)
        .status;
}

TEST(KitGalleryTest, DrawsEveryComponentWithoutAQmlWarning) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    XServer x;
    ASSERT_TRUE(x.start()) << x.failure;
    test::TempDir home;
    auto environment = isolatedEnvironment(x.name, home.path());
    for (const char* open : {"", "Screen"}) {
        const auto picture = home.path() / (std::string("gallery") + open + ".png");
        std::vector<std::string> argv{KIT_GALLERY, "--screenshot", picture.string()};
        if (*open) argv.insert(argv.end(), {"--open", open});
        EXPECT_EQ(runToEnd(argv, environment), 0) << "open: '" << open << "' (2: not saved, 3: QML warned)";
        EXPECT_EQ(pngSize(picture), (std::pair<std::uint32_t, std::uint32_t>{1240, 720})) << open;
    }
}

}  // namespace
}  // namespace vel::test
