#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

StatusStripView statusStripCard(const StatusStrip& strip, const RememberIntent& remember) {
    remember(QStringLiteral("strip/visibility"), strip.toggleVisibility);
    StatusStripView view{.readyTitle = q(strip.ready.title),
                         .readySymbol = q(strip.ready.symbol),
                         .readyFill = q(strip.ready.fill),
                         .readyInk = q(strip.ready.ink),
                         .visibilityTitle = q(strip.visibilityTitle),
                         .drawingsVisible = strip.drawingsVisible};
    if (strip.slides) {
        view.hasSlides = true;
        view.slidesTitle = QString::fromStdString(strip.slides->title);
        view.slidesSymbol = q(strip.slides->style.symbol);
        view.slidesFill = q(strip.slides->style.fill);
        view.slidesInk = q(strip.slides->style.ink);
    }
    if (strip.whiteboard) {
        remember(QStringLiteral("strip/closeWhiteboard"), strip.whiteboard->close);
        view.hasWhiteboard = true;
        view.whiteboardTitle = q(strip.whiteboard->title);
        view.whiteboardSymbol = q(strip.whiteboard->symbol);
        view.whiteboardHint = q(strip.whiteboard->hint);
        view.whiteboardClose = q(strip.whiteboard->closeTitle);
    }
    if (strip.screenPicker) {
        const ScreenPicker& picker = *strip.screenPicker;
        // The options' values are their places in the list, so the view's
        // first-match selection is the model's.
        view.hasScreenPicker = true;
        view.screenTitle = q(picker.title);
        for (std::size_t i = 0; i < picker.options.size(); ++i) {
            remember(QStringLiteral("strip/screen/%1").arg(i), picker.choose(i));
            view.screenOptions << QVariant::fromValue(ChoiceOptionView{
                .value = static_cast<int>(i), .title = QString::fromStdString(picker.options[i].title)});
        }
        view.screenSelected = picker.selected ? static_cast<int>(*picker.selected) : -1;
    }
    if (strip.zoom) {
        remember(QStringLiteral("strip/resetZoom"), strip.zoom->reset);
        view.hasZoom = true;
        view.zoomTitle = QString::fromStdString(strip.zoom->title);
        view.zoomSymbol = q(strip.zoom->symbol);
        view.zoomReset = q(strip.zoom->resetTitle);
    }
    return view;
}

}  // namespace vel::ui
