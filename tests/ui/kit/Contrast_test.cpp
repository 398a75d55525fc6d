// Every text and symbol the windows draw, on the background it is drawn on,
// with the colours of the real token sheet: text reaches 4.5:1 (3:1 when
// large), a symbol 3:1, by the relative luminance of WCAG 2.x. The table
// names the pairs as the windows' QML and view models choose them; a fill
// drawn at an opacity is composed over what lies under it first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>

#include "support/TempDir.h"
#include "ui/kit/Theme.h"

namespace vel::kit {
namespace {

double channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const Colour& c) {
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrast(const Colour& a, const Colour& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` at `opacity` over the opaque `under`, as the window composes it.
Colour over(const Colour& top, double opacity, const Colour& under) {
    const auto mix = [&](std::uint8_t t, std::uint8_t u) {
        return static_cast<std::uint8_t>(std::lround(opacity * t + (1 - opacity) * u));
    };
    return {mix(top.red, under.red), mix(top.green, under.green), mix(top.blue, under.blue), 1.0};
}

// Body text: under 18.66 px bold or 24 px regular. Large text and symbols
// (icons that carry meaning) need less.
enum class Use { text, largeText, symbol };

double needed(Use use) {
    return use == Use::text ? 4.5 : 3.0;
}

struct Pair {
    const char* where;
    const char* foreground;
    const char* background;
    Use use = Use::text;
    // A fill at an opacity below 1 lies over this token.
    double opacity = 1;
    const char* under = "";
};

void PrintTo(const Pair& p, std::ostream* out) {
    *out << p.where;
}

// The sheet the program ships, read the way the windows read it.
const ThemeTable& shipped() {
    static const ThemeTable table([] {
        return std::optional<std::string>(test::readFile(std::string(VELLORA_SOURCE_DIR) + "/resources/tokens.css"));
    });
    return table;
}

Colour token(const char* name) {
    if (std::string(name) == "control") return ThemeTable::control;
    return shipped().colour(name);
}

class ContrastTest : public ::testing::TestWithParam<Pair> {};

TEST_P(ContrastTest, ReadsOnItsBackground) {
    const Pair& p = GetParam();
    ASSERT_TRUE(shipped().colours().contains(std::string("color-") + p.foreground) ||
                std::string(p.foreground) == "control")
        << p.foreground;
    Colour background = token(p.background);
    if (p.opacity < 1) background = over(background, p.opacity, token(p.under));
    const double ratio = contrast(token(p.foreground), background);
    EXPECT_GE(ratio, needed(p.use)) << p.where << ": " << p.foreground << " on " << p.background << " is " << std::fixed
                                    << std::setprecision(2) << ratio << ":1";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsWindow, ContrastTest, ::testing::Values(
    Pair{"tab chooser", "ink", "paper-2"},
    Pair{"chosen tab", "ink", "surface"},
    Pair{"card caption", "muted", "surface"},
    Pair{"login failure", "coral-ink", "surface"},
    Pair{"shortcut row, shortcuts off", "muted", "surface"},
    Pair{"profile badge in use", "ink", "accent", Use::symbol},
    Pair{"profile badge", "ink", "paper", Use::symbol},
    Pair{"profile in use", "blue-ink", "surface"},
    Pair{"library row without preview", "muted", "paper", Use::symbol},
    Pair{"permission in place", "success", "surface", Use::symbol},
    Pair{"permission missing", "amber-ink", "surface", Use::symbol},
    Pair{"status pill, in place", "ink", "mint"},
    Pair{"status pill, missing", "ink", "amber"},
    Pair{"other copies, title and lines", "ink", "amber"},
    Pair{"a button's outcome", "ink", "surface"}));

INSTANTIATE_TEST_SUITE_P(Kit, ContrastTest, ::testing::Values(
    Pair{"button", "ink", "surface"},
    Pair{"primary button", "accent-ink", "accent"},
    Pair{"destructive button", "coral-ink", "surface"},
    Pair{"picker caption", "muted", "surface"},
    Pair{"choice row", "ink", "surface"},
    Pair{"chosen choice row", "ink", "paper"},
    Pair{"hovered choice row", "accent-ink", "accent"},
    Pair{"section card subtitle", "muted", "surface"},
    Pair{"section tile", "ink", "accent", Use::symbol},
    Pair{"section tile, blue", "ink", "blue", Use::symbol},
    Pair{"use case tile", "muted", "paper"},
    Pair{"ticked use case tile", "ink", "blue", Use::text, 0.35, "surface"},
    Pair{"ticked use case tick", "blue-ink", "blue", Use::symbol, 0.35, "surface"}));

INSTANTIATE_TEST_SUITE_P(MainWindow, ContrastTest, ::testing::Values(
    Pair{"footer message", "ink", "surface"},
    Pair{"footer, a device connected", "success", "surface", Use::symbol},
    Pair{"footer tip", "muted", "surface"},
    Pair{"footer, all shortcuts", "blue-ink", "surface"},
    Pair{"ready chip", "ink", "mint"},
    Pair{"slides chip, live", "ink", "mint"},
    Pair{"slides chip, waiting", "ink", "amber"},
    Pair{"slides chip, off", "muted", "paper-2"},
    Pair{"Local Network explanation", "white", "blue"},
    Pair{"discovery failure", "ink", "coral"},
    Pair{"USB status", "ink", "surface"},
    Pair{"USB connected", "success", "surface", Use::symbol},
    Pair{"firewall warning", "coral-ink", "surface"},
    Pair{"connected device", "success", "surface", Use::symbol},
    Pair{"slides jump warning", "amber-ink", "surface"},
    Pair{"slides banner, live", "ink", "mint"},
    Pair{"slides banner, waiting", "ink", "amber"},
    Pair{"slides banner, jump warning's symbol", "amber-ink", "mint", Use::symbol},
    Pair{"slides permission row", "muted", "surface"},
    Pair{"slides Permissions link", "blue-ink", "surface"},
    Pair{"Live view help panel", "ink", "coral"},
    Pair{"Open Screen Recording Settings on the help panel", "accent-ink", "accent"},
    Pair{"update card", "ink", "accent", Use::text, 0.35, "paper"},
    Pair{"update card, restart line", "ink", "accent", Use::text, 0.35, "paper"},
    Pair{"update failure", "ink", "coral"},
    Pair{"server failure", "coral-ink", "coral", Use::text, 0.16, "paper"},
    Pair{"chosen tool chip", "accent-ink", "accent"},
    Pair{"tool chip", "ink", "paper"},
    Pair{"hidden tool chip", "muted", "paper"},
    Pair{"shown tool state", "blue-ink", "surface"},
    Pair{"hidden tool state", "muted", "paper", Use::symbol},
    Pair{"footer message, in grey", "muted", "surface"},
    Pair{"key cap", "ink", "surface"},
    Pair{"keyboard focus ring", "focus", "paper", Use::symbol},
    Pair{"keyboard focus ring on a card", "focus", "surface", Use::symbol},
    Pair{"whiteboard hint", "muted", "paper"},
    Pair{"request channel and notes", "muted", "surface"},
    Pair{"selected request code", "white", "blue"},
    Pair{"server failure card", "ink", "coral"}));

INSTANTIATE_TEST_SUITE_P(RequestWindowAndQuitQuestion, ContrastTest, ::testing::Values(
    Pair{"who asks, the code, the question", "ink", "paper"},
    Pair{"channel and browser note", "muted", "paper"},
    Pair{"not-encrypted warning", "coral-ink", "paper"},
    Pair{"Allow and Quit", "accent-ink", "accent"},
    Pair{"Don't Allow and Cancel", "ink", "surface"},
    Pair{"keyboard focus ring", "focus", "paper", Use::symbol}));
// clang-format on

}  // namespace
}  // namespace vel::kit
