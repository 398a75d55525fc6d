// The gallery drawn off the test's own process, as scripts/screenshots.sh
// draws it: every kit component loads and draws without a QML warning.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "support/TempDir.h"
#include "support/XServer.h"

namespace vel::testing {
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

// Runs the program to its end; its exit status, or -1.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    for (const std::string& e : env) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(all, [&](const std::string& a) { return a.starts_with(key); });
        all.push_back(e);
    }
    std::vector<char*> envp;
    for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    // The program ends by itself after its third frame; the limit only guards a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 20);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
}  // namespace vel::testing
