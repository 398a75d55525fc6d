#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "app/StatusTexts.h"
#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// ---- The window ---------------------------------------------------------------
namespace main_window {
inline constexpr std::string_view title = "Vellora";
// Under this name the window keeps its place and size between runs.
inline constexpr std::string_view autosaveName = "VelloraMain";
inline constexpr double width = 760;
inline constexpr double height = 820;
inline constexpr double minWidth = 660;
inline constexpr double minHeight = 680;
}  // namespace main_window

// The cards of the scrolling column.
enum class ColumnItem {
    updateBanner,
    serverFailure,
    toolChoice,
    statusStrip,
    connect,
    connectedDevices,
    tools,
    presenting,
};

// What stands where: the header, the requests bar while devices wait, the
// scrolling column, and the footer outside it.
struct WindowFrame {
    bool showsRequestsBar = false;
    // Connected devices other than this computer's own canvas window: how many
    // an update's restart would disconnect.
    std::size_t updateBannerDevices = 0;

    std::span<const ColumnItem> column() const { return {items_.data(), count_}; }

private:
    friend WindowFrame makeWindowFrame(const HubSnapshot& hub);
    // A fixed array, so that a redraw allocates nothing.
    std::array<ColumnItem, 8> items_{};
    std::size_t count_ = 0;
};

WindowFrame makeWindowFrame(const HubSnapshot& hub);

// ---- The header -----------------------------------------------------------------

struct HeaderButton {
    std::string_view title;
    std::string_view symbol;
    std::string_view tooltip;
    bool primary = false;
    bool enabled = true;
    // Only the symbol is drawn; the title stays the accessible name.
    bool symbolOnly = false;
    Intent press;
};

// The header's layouts, widest first: the logo's width and how many buttons,
// counted from the first, show their symbol only.
struct HeaderLayout {
    double logoWidth = 0;
    std::size_t symbolOnlyButtons = 0;
};
inline constexpr std::array<HeaderLayout, 4> headerLayouts = {{{224, 0}, {160, 0}, {150, 2}, {120, 2}}};

// Ideal widths of the header buttons as the view measured them.
struct HeaderMeasures {
    double undoLabelled = 0;
    double clearLabelled = 0;
    double undoSymbolOnly = 0;
    double clearSymbolOnly = 0;
    double drawWithMouse = 0;
};

struct HeaderState {
    // The window's width.
    double windowWidth = main_window::width;
    HeaderMeasures measures;
};

namespace header {
inline constexpr double insetLeftRight = 28;
inline constexpr double insetTopBottom = 20;
inline constexpr double spacing = 12;
inline constexpr double minSpacer = 16;
}  // namespace header

// The width the header row of `layout` needs, insets excluded.
double headerIdealWidth(std::size_t layout, const HeaderMeasures& measures);
// The first layout whose row fits the window's width less the insets; the
// last when none does.
std::size_t headerLayoutFor(double windowWidth, const HeaderMeasures& measures);

struct Header {
    std::size_t layout = 0;
    double logoWidth = headerLayouts[0].logoWidth;
    // Undo, Clear, Draw with mouse.
    std::array<HeaderButton, 3> buttons;
};

Header makeHeader(const HubSnapshot& hub, const HeaderState& state);

// ---- The server failure card ------------------------------------------------------
// The failed status's sentence, not the listener's own account of the failure.
namespace server_failure {
inline constexpr std::string_view text = userText(ServerStatus::failed);
inline constexpr std::string_view symbol = "exclamationmark.triangle.fill";
inline constexpr std::string_view tryAgainTitle = "Try Again";
inline const Intent tryAgain = intent::StartServer{};
}  // namespace server_failure

}  // namespace vel::ui
