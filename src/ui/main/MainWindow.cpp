#include "ui/main/MainWindow.h"

#include "ui/main/Participants.h"

namespace vel::ui {

WindowFrame makeWindowFrame(const HubSnapshot& hub) {
    WindowFrame frame;
    frame.showsRequestsBar = !hub.waitingPeople.empty();
    frame.updateBannerDevices = connectedDeviceCount(hub.connectedPeople);
    const auto add = [&](ColumnItem item) { frame.items_[frame.count_++] = item; };
    add(ColumnItem::updateBanner);
    if (hub.serverFailed) add(ColumnItem::serverFailure);
    if (!hub.toolbarChosen) add(ColumnItem::toolChoice);
    add(ColumnItem::statusStrip);
    add(ColumnItem::connect);
    add(ColumnItem::connectedDevices);
    if (hub.toolbarChosen) add(ColumnItem::tools);
    add(ColumnItem::presenting);
    return frame;
}

double headerIdealWidth(std::size_t layout, const HeaderMeasures& measures) {
    const HeaderLayout& shape = headerLayouts.at(layout);
    const bool symbols = shape.symbolOnlyButtons >= 2;
    // Logo, spacer, Undo, Clear and Draw with mouse: five items, four gaps.
    return shape.logoWidth + header::minSpacer + 4 * header::spacing +
           (symbols ? measures.undoSymbolOnly : measures.undoLabelled) +
           (symbols ? measures.clearSymbolOnly : measures.clearLabelled) + measures.drawWithMouse;
}

std::size_t headerLayoutFor(double windowWidth, const HeaderMeasures& measures) {
    const double available = windowWidth - 2 * header::insetLeftRight;
    for (std::size_t i = 0; i + 1 < headerLayouts.size(); ++i) {
        if (headerIdealWidth(i, measures) <= available) return i;
    }
    return headerLayouts.size() - 1;
}

Header makeHeader(const HubSnapshot& hub, const HeaderState& state) {
    Header result;
    result.layout = headerLayoutFor(state.windowWidth, state.measures);
    const HeaderLayout& shape = headerLayouts[result.layout];
    result.logoWidth = shape.logoWidth;
    // The whiteboard, a countdown and strokes still being drawn are not what
    // Clear removes.
    const bool clearable = hub.hasStrokes || hub.hasImage || hub.spotlightEnabled;
    result.buttons = {{
        {"Undo", "arrow.uturn.backward",
         "Undo the last drawing (Ctrl+Alt+Super+Z). Also brings back what Clear removed.", false, true,
         shape.symbolOnlyButtons >= 1, intent::SendCommand{{"undo"}}},
        {"Clear", "trash", "Clear every drawing from the screen (Ctrl+Alt+Super+X). Undo brings them back.", false,
         clearable, shape.symbolOnlyButtons >= 2, intent::SendCommand{{"clear"}}},
        {"Draw with mouse", "computermouse",
         "Open the Vellora Canvas window and draw on this screen with your mouse or trackpad.", true, true, false,
         intent::OpenController{}},
    }};
    return result;
}

}  // namespace vel::ui
