#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

namespace {

void rememberButton(const RememberIntent& remember, const QString& key, const Button& button) {
    if (button.intent) remember(key, *button.intent);
}

LiveViewHelpView liveViewHelp(const ScreenRecordingHelp& help, const RememberIntent& remember) {
    rememberButton(remember, QStringLiteral("live/openSettings"), help.openSettings);
    rememberButton(remember, QStringLiteral("live/quitAndReopen"), help.quitAndReopen);
    return {.message = QString::fromStdString(help.message),
            .openSettingsTitle = QString::fromStdString(help.openSettings.title),
            .hint = QString::fromStdString(help.hint),
            .quitTitle = QString::fromStdString(help.quitAndReopen.title),
            .settingsNote = QString::fromStdString(help.settingsNote.value_or(""))};
}

}  // namespace

PresentingView presentingCard(const PresentingSection& section, const RememberIntent& remember) {
    remember(QStringLiteral("live/on"), section.liveView.turnOn);
    remember(QStringLiteral("live/off"), section.liveView.turnOff);
    PresentingView view{.title = q(section.card.title),
                        .subtitle = q(section.card.subtitle),
                        .symbol = q(section.card.symbol),
                        .colour = q(section.card.colour),
                        .liveTitle = QString::fromStdString(section.liveView.title),
                        .liveSubtitle = QString::fromStdString(section.liveView.subtitle),
                        .liveOn = section.liveView.on};
    if (section.help) {
        view.hasHelp = true;
        view.help = liveViewHelp(*section.help, remember);
    }
    if (section.status) {
        view.hasStatus = true;
        view.statusText = QString::fromStdString(section.status->text);
        view.statusSymbol = QString::fromStdString(section.status->symbol);
        view.statusColour = q(section.status->colour);
    }
    if (section.issue) view.issue = QString::fromStdString(*section.issue);
    view.slides = slidesRemoteBlock(section.slides, remember);
    return view;
}

SlidesRemoteView slidesRemoteBlock(const SlidesBlock& slides, const RememberIntent& remember) {
    remember(QStringLiteral("slides/on"), slides.remote.turnOn);
    remember(QStringLiteral("slides/off"), slides.remote.turnOff);
    SlidesRemoteView view;
    view.title = QString::fromStdString(slides.remote.title);
    view.subtitle = QString::fromStdString(slides.remote.subtitle);
    view.on = slides.remote.on && slides.banner.has_value();
    if (slides.banner) {
        view.headline = QString::fromStdString(slides.banner->headline);
        view.bannerSymbol = q(slides.banner->style.symbol);
        view.bannerFill = q(slides.banner->style.fill);
        if (slides.banner->warning) {
            view.warning = QString::fromStdString(slides.banner->warning->text);
            view.warningSymbol = QString::fromStdString(slides.banner->warning->symbol);
            view.warningInk = q(slides.banner->warning->colour);
        }
        if (slides.banner->note) view.note = QString::fromStdString(*slides.banner->note);
    }
    if (slides.permission) {
        rememberButton(remember, QStringLiteral("slides/permission"), slides.permission->button);
        view.hasPermissionRow = true;
        view.permissionButton = {.key = QStringLiteral("slides/permission"),
                                 .title = QString::fromStdString(slides.permission->button.title),
                                 .primary = slides.permission->button.style == ButtonStyle::primary};
        view.permissionText = QString::fromStdString(slides.permission->text);
    }
    if (slides.bringForward) {
        remember(QStringLiteral("slides/bringForward/on"), slides.bringForward->turnOn);
        remember(QStringLiteral("slides/bringForward/off"), slides.bringForward->turnOff);
        view.bringForwardTitle = QString::fromStdString(slides.bringForward->title);
        view.bringForwardSubtitle = QString::fromStdString(slides.bringForward->subtitle);
        view.bringForwardOn = slides.bringForward->on;
    }
    if (slides.permissions) {
        rememberButton(remember, QStringLiteral("slides/permissions"), *slides.permissions);
        view.permissionsTitle = QString::fromStdString(slides.permissions->title);
    }
    return view;
}

}  // namespace vel::ui
