// The keys the windows teach are the keys the desktop adapter grabs: one
// table feeds the tips and the popover, another the grabs, and a row that
// drifts apart would teach a shortcut that does nothing.

#include <gtest/gtest.h>

#include <string_view>

#include "app/ports/GlobalHotKeysPort.h"
#include "ui/main/Footer.h"

namespace vel::ui {
namespace {

TEST(ShortcutKeysTest, TheWindowsTeachTheKeysThatAreGrabbedInTheSameOrder) {
    const auto grabbed = hotKeyRows(HotKeySet::shortcuts);
    const auto taught = shortcutTable();
    ASSERT_EQ(taught.size(), grabbed.size());
    for (std::size_t i = 0; i < taught.size(); ++i) EXPECT_EQ(taught[i].cap, grabbed[i].symbol) << "row " << i;

    const auto escape = hotKeyRows(HotKeySet::escape);
    ASSERT_EQ(escape.size(), 1u);
    EXPECT_EQ(escapeShortcut().cap, escape[0].symbol);
}

}  // namespace
}  // namespace vel::ui
