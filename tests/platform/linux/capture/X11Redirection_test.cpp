// The program's redirection of other windows on a real Xvfb, with and
// without a compositor: nothing is kept while nothing needs it (the overlay's
// window-system support included), what is asked for is kept while a need
// lasts and given back when the last one ends, a compositor's own
// redirection is left to it, and a window far larger than the screen is
// never copied, however long a need lasts.

// GoogleTest and the program's headers come before Xlib, whose macros (None,
// Bool) clash with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/capture/X11Redirection.h"
#include "platform/linux/x11/X11OverlaySupport.h"
// clang-format off
#include "support/XRedirection.h"
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::keptOffScreen;
using test::XServer;

constexpr unsigned long blue = 0x3366CC;

class X11RedirectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        ASSERT_TRUE(server.start()) << server.failure;
    }
    bool kept(Window window) { return keptOffScreen(server.name, static_cast<std::uint32_t>(window)); }

    XServer server;
};

TEST_F(X11RedirectionTest, NothingIsKeptWithoutANeedAndEverythingIsGivenBackWithTheLast) {
    // The overlay's window-system support is open for the program's whole
    // run; it asks the server to keep nothing.
    const std::unique_ptr<X11OverlaySupport> support = X11OverlaySupport::open(server.name);
    ASSERT_TRUE(support);
    const Window first = server.plainWindow(100, 100, 300, 200, blue);
    const Window second = server.plainWindow(500, 100, 300, 200, blue);
    EXPECT_FALSE(kept(first)) << "a window was kept with nothing reading it";

    X11Redirection redirection(server.name);
    X11Redirection::Need live = redirection.acquire();
    EXPECT_FALSE(kept(first)) << "a need alone keeps nothing it was not asked for";
    EXPECT_EQ(live.keep({static_cast<std::uint32_t>(first)}), 1);
    EXPECT_TRUE(kept(first));
    EXPECT_FALSE(kept(second));

    X11Redirection::Need beneath = redirection.acquire();
    EXPECT_EQ(redirection.needs(), 2);
    // Already kept: nothing new for its client to paint.
    EXPECT_EQ(beneath.keep({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)}), 1);
    EXPECT_TRUE(kept(second));

    live = {};
    EXPECT_TRUE(kept(first)) << "given back while another need reads it";
    EXPECT_TRUE(kept(second));
    beneath = {};
    EXPECT_EQ(redirection.needs(), 0);
    EXPECT_FALSE(kept(first)) << "still kept after the last need ended";
    EXPECT_FALSE(kept(second)) << "still kept after the last need ended";

    // A later need starts from nothing and keeps again.
    X11Redirection::Need again = redirection.acquire();
    EXPECT_EQ(again.keep({static_cast<std::uint32_t>(second)}), 1);
    EXPECT_TRUE(kept(second));
    EXPECT_FALSE(kept(first));
}

TEST_F(X11RedirectionTest, AWindowFarLargerThanTheScreenIsNeverCopied) {
    struct Case {
        const char* name;
        int width;
        int height;
        bool kept;
    };
    constexpr int most = X11Redirection::largestScreens;
    const std::vector<Case> cases = {
        {"the screen's size", XServer::width, XServer::height, true},
        {"the largest kept", most * XServer::width, most * XServer::height, true},
        {"a pixel too wide", most * XServer::width + 1, 10, false},
        {"a pixel too tall", 10, most * XServer::height + 1, false},
        {"twelve thousand pixels square", 12000, 12000, false},
    };
    X11Redirection redirection(server.name);
    X11Redirection::Need need = redirection.acquire();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> before = test::residentMiB(server.serverPid());
        ASSERT_TRUE(before);
        const Window window = server.plainWindow(0, 0, c.width, c.height, blue);
        need.keep({static_cast<std::uint32_t>(window)});
        EXPECT_EQ(kept(window), c.kept);
        // A copy of the largest would cost the server more than 500 MiB.
        const std::optional<double> after = test::residentMiB(server.serverPid());
        ASSERT_TRUE(after);
        EXPECT_LT(*after - *before, 100) << "the server grew from " << *before << " to " << *after << " MiB";
        XDestroyWindow(server.display, window);
        XSync(server.display, False);
    }

    // A kept window that grows far past the screen is given back at the
    // next look, and kept again once it is small.
    const Window growing = server.plainWindow(0, 0, 400, 300, blue);
    EXPECT_EQ(need.keep({static_cast<std::uint32_t>(growing)}), 1);
    ASSERT_TRUE(kept(growing));
    XResizeWindow(server.display, growing, 5 * XServer::width, 400);
    XSync(server.display, False);
    EXPECT_EQ(need.keep({static_cast<std::uint32_t>(growing)}), 0);
    EXPECT_FALSE(kept(growing));
    XResizeWindow(server.display, growing, 400, 300);
    XSync(server.display, False);
    EXPECT_EQ(need.keep({static_cast<std::uint32_t>(growing)}), 1);
    EXPECT_TRUE(kept(growing));
}

TEST_F(X11RedirectionTest, AWindowThatWentAwayIsForgotten) {
    X11Redirection redirection(server.name);
    X11Redirection::Need need = redirection.acquire();
    const Window gone = server.plainWindow(0, 0, 100, 100, blue);
    const Window stays = server.plainWindow(200, 0, 100, 100, blue);
    EXPECT_EQ(need.keep({static_cast<std::uint32_t>(gone), static_cast<std::uint32_t>(stays)}), 2);
    XDestroyWindow(server.display, gone);
    XSync(server.display, False);
    EXPECT_EQ(need.keep({static_cast<std::uint32_t>(gone), static_cast<std::uint32_t>(stays)}), 0);
    EXPECT_TRUE(kept(stays));
    need = {};
    EXPECT_FALSE(kept(stays));
}

TEST_F(X11RedirectionTest, UnderACompositorItsRedirectionIsLeftToItAndOursOutlastsIt) {
    if (auto why = XServer::missingCompositor()) GTEST_SKIP() << *why;
    const Window window = server.plainWindow(100, 100, 300, 200, blue);
    ASSERT_TRUE(server.startCompositor()) << server.failure;
    // The compositor redirects the windows a moment after it starts.
    ASSERT_TRUE(server.waitFor([&] { return kept(window); })) << "the compositor never kept the window";

    X11Redirection redirection(server.name);
    {
        X11Redirection::Need need = redirection.acquire();
        need.keep({static_cast<std::uint32_t>(window)});
        EXPECT_TRUE(kept(window));
    }
    EXPECT_TRUE(kept(window)) << "the compositor's window was given back with our need";
    ASSERT_TRUE(server.compositorOwned()) << "the compositor ended";

    // A need held across the compositor's end keeps the window until it
    // ends itself.
    X11Redirection::Need need = redirection.acquire();
    need.keep({static_cast<std::uint32_t>(window)});
    ASSERT_TRUE(server.stopCompositor()) << server.failure;
    EXPECT_TRUE(kept(window)) << "given back with the compositor while a need lasts";
    need = {};
    EXPECT_FALSE(kept(window));
}

}  // namespace
}  // namespace vel
