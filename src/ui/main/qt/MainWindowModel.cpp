#include "ui/main/qt/MainWindowModel.h"

#include <QTimer>
#include <QUrl>

#include "app/Toolbar.h"
#include "ui/kit/qml/QtText.h"
#include "ui/main/ConnectedDevices.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PresentingSection.h"
#include "ui/main/RequestsBar.h"
#include "ui/main/StatusStrip.h"
#include "ui/main/ToolsSection.h"
#include "ui/main/UpdateBanner.h"
#include "ui/main/UsbBluetoothBlocks.h"
#include "ui/main/qt/ConnectCardModel.h"

namespace vel::ui {

namespace {

QString columnName(ColumnItem item) {
    switch (item) {
        case ColumnItem::updateBanner:
            return QStringLiteral("updateBanner");
        case ColumnItem::serverFailure:
            return QStringLiteral("serverFailure");
        case ColumnItem::toolChoice:
            return QStringLiteral("toolChoice");
        case ColumnItem::statusStrip:
            return QStringLiteral("statusStrip");
        case ColumnItem::connect:
            return QStringLiteral("connect");
        case ColumnItem::connectedDevices:
            return QStringLiteral("connectedDevices");
        case ColumnItem::tools:
            return QStringLiteral("tools");
        case ColumnItem::presenting:
            return QStringLiteral("presenting");
    }
    return {};
}

QString menuKey(std::size_t menu, std::size_t item) {
    return QStringLiteral("menu/%1/%2").arg(menu).arg(item);
}

}  // namespace

MainWindowModel::MainWindowModel(std::function<HubSnapshot()> source, HubActions& actions,
                                 ShortcutTipStore storeShortcutTip, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      actions_(actions),
      storeShortcutTip_(std::move(storeShortcutTip)),
      timer_(new QTimer(this)),
      requests_({"id", "title", "channel", "code", "codeAccessibleLabel", "notEncrypted", "alwaysAllow",
                 "showsAlwaysAllow", "showsBrowserNote", "showsNotificationNote", "jumpTitle", "jumpAccessibleLabel"}),
      devices_({"id", "symbol", "name", "channel", "remembered", "removable"}) {
    clock_.start();
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        // A coarse timer may fire a little early; the gap is the model's
        // promise, so an early wake-up waits for the rest of it.
        if (const qint64 left = gapLeft(); left > 0) {
            timer_->start(static_cast<int>(left));
            return;
        }
        pending_ = false;
        rebuild();
    });
    // The menus' items never change, only their states: the view builds
    // them once.
    const std::vector<Menu> bar = mainMenus(HubSnapshot{});
    for (std::size_t m = 0; m < bar.size(); ++m) {
        QVariantList items;
        for (std::size_t i = 0; i < bar[m].items.size(); ++i) {
            const MenuItem& item = bar[m].items[i];
            items << QVariant::fromValue(MenuItemView{.key = menuKey(m, i),
                                                      .title = QString::fromStdString(item.title),
                                                      .shortcut = QString::fromStdString(keyLabel(item.shortcut)),
                                                      .separator = item.separator});
        }
        menus_ << QVariant::fromValue(MenuView{.title = QString::fromStdString(bar[m].title),
                                               .items = items,
                                               .mnemonic = static_cast<int>(bar[m].mnemonic)});
    }
    rebuild();
}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::hubChanged() {
    if (pending_) return;
    pending_ = true;
    // The hub says it will change before it does: the rebuild waits for a
    // later turn of the loop, and for the rest of the minimum gap.
    timer_->start(static_cast<int>(std::max<qint64>(0, gapLeft())));
}

qint64 MainWindowModel::gapLeft() const {
    return rebuilds_ == 0 ? 0 : minRebuildMs - (clock_.elapsed() - lastRebuildMs_);
}

void MainWindowModel::setWindowWidth(qreal width) {
    if (qFuzzyCompare(width, windowWidth_)) return;
    windowWidth_ = width;
    emit windowWidthChanged();
    hubChanged();
}

void MainWindowModel::setHeaderMeasures(qreal undoLabelled, qreal clearLabelled, qreal undoSymbolOnly,
                                        qreal clearSymbolOnly, qreal drawWithMouse) {
    const HeaderMeasures measured{undoLabelled, clearLabelled, undoSymbolOnly, clearSymbolOnly, drawWithMouse};
    const auto same = [](const HeaderMeasures& a, const HeaderMeasures& b) {
        return a.undoLabelled == b.undoLabelled && a.clearLabelled == b.clearLabelled &&
               a.undoSymbolOnly == b.undoSymbolOnly && a.clearSymbolOnly == b.clearSymbolOnly &&
               a.drawWithMouse == b.drawWithMouse;
    };
    if (same(measured, headerMeasures_)) return;
    headerMeasures_ = measured;
    hubChanged();
}

void MainWindowModel::rebuild() {
    lastRebuildMs_ = clock_.elapsed();
    ++rebuilds_;
    // Copies share their data until written, so keeping them costs little.
    const HeaderView oldHeader = header_;
    const ConnectView oldConnect = connect_;
    const QVariantMap oldMenuStates = menuStates_;
    const FooterView oldFooter = footer_;
    const UpdateBannerView oldBanner = updateBanner_;
    const ShortcutsListView oldShortcuts = shortcutsList_;
    const StatusStripView oldStrip = statusStrip_;
    const PresentingView oldPresenting = presenting_;
    const ToolsView oldTools = tools_;
    const QVariantList oldColumn = column_;
    const bool oldRequestsShown = requestsShown_, oldRequestsScroll = requestsScroll_;
    const QString oldRequestsCount = requestsCount_;
    const HubSnapshot hub = source_();
    intents_.clear();

    const WindowFrame frame = makeWindowFrame(hub);
    column_.clear();
    for (ColumnItem item : frame.column()) column_ << columnName(item);
    remember(QStringLiteral("serverFailure/tryAgain"), server_failure::tryAgain);

    updateBanner_ = {};
    if (const auto banner = makeUpdateBanner(hub, frame.updateBannerDevices)) {
        QVariantList buttons;
        for (std::size_t i = 0; i < banner->buttons.size(); ++i) {
            const Button& b = banner->buttons[i];
            const QString key = QStringLiteral("update/%1").arg(i);
            if (b.intent) remember(key, *b.intent);
            buttons << QVariant::fromValue(KeyedButtonView{
                .key = key, .title = QString::fromStdString(b.title), .primary = b.style == ButtonStyle::primary});
        }
        static constexpr const char* cards[] = {"update", "progress", "upToDate", "failure"};
        updateBanner_ = {.shown = true,
                         .card = QString::fromLatin1(cards[static_cast<int>(banner->card)]),
                         .fill = q(banner->fill),
                         .fillOpacity = banner->fillOpacity,
                         .title = QString::fromStdString(banner->title),
                         .notes = QString::fromStdString(banner->notes),
                         .restartLine = QString::fromStdString(banner->restartLine),
                         .spinner = banner->spinner,
                         .buttons = buttons};
    }

    const Header head = makeHeader(hub, HeaderState{windowWidth_, headerMeasures_});
    const auto headerButton = [&](std::size_t i) {
        const HeaderButton& b = head.buttons[i];
        const QString key = QStringLiteral("header/%1").arg(i);
        remember(key, b.press);
        return HeaderButtonView{.key = key,
                                .title = q(b.title),
                                .symbol = q(b.symbol),
                                .tooltip = q(b.tooltip),
                                .primary = b.primary,
                                .enabled = b.enabled,
                                .symbolOnly = b.symbolOnly};
    };
    header_ = {.logoWidth = head.logoWidth,
               .undo = headerButton(0),
               .clear = headerButton(1),
               .drawWithMouse = headerButton(2)};

    const RequestsBar bar = makeRequestsBar(hub);
    requestsShown_ = bar.shown();
    requestsScroll_ = bar.scroll == RequestsScroll::fixedHeight;
    requestsCount_ = QString::fromStdString(bar.count);
    QList<QVariantMap> cards;
    for (const RequestCard& card : bar.cards) {
        const QString id = QString::fromStdString(card.id);
        remember(QStringLiteral("request/allow/") + id, card.allow);
        remember(QStringLiteral("request/deny/") + id, card.deny);
        if (card.toggleAlwaysAllow) remember(QStringLiteral("request/always/") + id, *card.toggleAlwaysAllow);
        cards << QVariantMap{{"id", id},
                             {"title", QString::fromStdString(card.title)},
                             {"channel", QString::fromStdString(card.channel)},
                             {"code", QString::fromStdString(card.code)},
                             {"codeAccessibleLabel", QString::fromStdString(card.codeAccessibleLabel)},
                             {"notEncrypted", card.notEncrypted},
                             {"alwaysAllow", card.alwaysAllow},
                             {"showsAlwaysAllow", card.toggleAlwaysAllow.has_value()},
                             {"showsBrowserNote", card.showsBrowserNote},
                             {"showsNotificationNote", card.showsNotificationNote},
                             {"jumpTitle", QString::fromStdString(card.jumpTitle)},
                             {"jumpAccessibleLabel", QString::fromStdString(card.jumpAccessibleLabel)}};
    }
    requests_.setRows(cards);

    const ConnectedDevices connected = makeConnectedDevices(hub);
    QList<QVariantMap> rows;
    for (const DeviceRow& row : connected.rows) {
        const QString id = QString::fromStdString(row.id);
        // Only the buttons the row shows.
        if (row.remembered) remember(QStringLiteral("device/forget/") + id, row.forget);
        if (row.removable) remember(QStringLiteral("device/remove/") + id, row.remove);
        rows << QVariantMap{{"id", id},
                            {"symbol", q(row.symbol)},
                            {"name", QString::fromStdString(row.name)},
                            {"channel", QString::fromStdString(row.channel)},
                            {"remembered", row.remembered},
                            {"removable", row.removable}};
    }
    devices_.setRows(rows);

    connect_ = connectCardView(makeConnectSection(hub, connectState_),
                               [this](QString key, Intent intent) { remember(key, intent); });

    const StatusStrip strip = makeStatusStrip(hub, StatusStripState{});
    remember(QStringLiteral("strip/visibility"), strip.toggleVisibility);
    StatusStripView stripView{.readyTitle = q(strip.ready.title),
                              .readySymbol = q(strip.ready.symbol),
                              .readyFill = q(strip.ready.fill),
                              .readyInk = q(strip.ready.ink),
                              .visibilityTitle = q(strip.visibilityTitle),
                              .drawingsVisible = strip.drawingsVisible};
    if (strip.slides) {
        stripView.hasSlides = true;
        stripView.slidesTitle = QString::fromStdString(strip.slides->title);
        stripView.slidesSymbol = q(strip.slides->style.symbol);
        stripView.slidesFill = q(strip.slides->style.fill);
        stripView.slidesInk = q(strip.slides->style.ink);
    }
    if (strip.whiteboard) {
        remember(QStringLiteral("strip/closeWhiteboard"), strip.whiteboard->close);
        stripView.hasWhiteboard = true;
        stripView.whiteboardTitle = q(strip.whiteboard->title);
        stripView.whiteboardSymbol = q(strip.whiteboard->symbol);
        stripView.whiteboardHint = q(strip.whiteboard->hint);
        stripView.whiteboardClose = q(strip.whiteboard->closeTitle);
    }
    if (strip.screenPicker) {
        const ScreenPicker& picker = *strip.screenPicker;
        // The options' values are their places in the list, so the view's
        // first-match selection is the model's.
        stripView.hasScreenPicker = true;
        stripView.screenTitle = q(picker.title);
        for (std::size_t i = 0; i < picker.options.size(); ++i) {
            remember(QStringLiteral("strip/screen/%1").arg(i), picker.choose(i));
            stripView.screenOptions << QVariant::fromValue(ChoiceOptionView{
                .value = static_cast<int>(i), .title = QString::fromStdString(picker.options[i].title)});
        }
        stripView.screenSelected = picker.selected ? static_cast<int>(*picker.selected) : -1;
    }
    if (strip.zoom) {
        remember(QStringLiteral("strip/resetZoom"), strip.zoom->reset);
        stripView.hasZoom = true;
        stripView.zoomTitle = QString::fromStdString(strip.zoom->title);
        stripView.zoomSymbol = q(strip.zoom->symbol);
        stripView.zoomReset = q(strip.zoom->resetTitle);
    }
    statusStrip_ = stripView;

    const PresentingSection presentingSection = makePresentingSection(hub);
    remember(QStringLiteral("live/on"), presentingSection.liveView.turnOn);
    remember(QStringLiteral("live/off"), presentingSection.liveView.turnOff);
    PresentingView presentingView{.title = q(presentingSection.card.title),
                                  .subtitle = q(presentingSection.card.subtitle),
                                  .symbol = q(presentingSection.card.symbol),
                                  .colour = q(presentingSection.card.colour),
                                  .liveTitle = QString::fromStdString(presentingSection.liveView.title),
                                  .liveSubtitle = QString::fromStdString(presentingSection.liveView.subtitle),
                                  .liveOn = presentingSection.liveView.on};
    const auto rememberButton = [this](const QString& key, const Button& button) {
        if (button.intent) remember(key, *button.intent);
    };
    if (const std::optional<ScreenRecordingHelp>& help = presentingSection.help) {
        rememberButton(QStringLiteral("live/openSettings"), help->openSettings);
        rememberButton(QStringLiteral("live/quitAndReopen"), help->quitAndReopen);
        presentingView.hasHelp = true;
        presentingView.help = {.message = QString::fromStdString(help->message),
                               .openSettingsTitle = QString::fromStdString(help->openSettings.title),
                               .hint = QString::fromStdString(help->hint),
                               .quitTitle = QString::fromStdString(help->quitAndReopen.title),
                               .settingsNote = QString::fromStdString(help->settingsNote.value_or(""))};
    }
    if (presentingSection.status) {
        presentingView.hasStatus = true;
        presentingView.statusText = QString::fromStdString(presentingSection.status->text);
        presentingView.statusSymbol = QString::fromStdString(presentingSection.status->symbol);
        presentingView.statusColour = q(presentingSection.status->colour);
    }
    if (presentingSection.issue) presentingView.issue = QString::fromStdString(*presentingSection.issue);
    const SlidesBlock& slides = presentingSection.slides;
    remember(QStringLiteral("slides/on"), slides.remote.turnOn);
    remember(QStringLiteral("slides/off"), slides.remote.turnOff);
    SlidesRemoteView& slidesView = presentingView.slides;
    slidesView.title = QString::fromStdString(slides.remote.title);
    slidesView.subtitle = QString::fromStdString(slides.remote.subtitle);
    slidesView.on = slides.remote.on && slides.banner.has_value();
    if (slides.banner) {
        slidesView.headline = QString::fromStdString(slides.banner->headline);
        slidesView.bannerSymbol = q(slides.banner->style.symbol);
        slidesView.bannerFill = q(slides.banner->style.fill);
        if (slides.banner->warning) {
            slidesView.warning = QString::fromStdString(slides.banner->warning->text);
            slidesView.warningSymbol = QString::fromStdString(slides.banner->warning->symbol);
            slidesView.warningInk = q(slides.banner->warning->colour);
        }
        if (slides.banner->note) slidesView.note = QString::fromStdString(*slides.banner->note);
    }
    if (slides.permission) {
        rememberButton(QStringLiteral("slides/permission"), slides.permission->button);
        slidesView.hasPermissionRow = true;
        slidesView.permissionButton = {.key = QStringLiteral("slides/permission"),
                                       .title = QString::fromStdString(slides.permission->button.title),
                                       .primary = slides.permission->button.style == ButtonStyle::primary};
        slidesView.permissionText = QString::fromStdString(slides.permission->text);
    }
    if (slides.bringForward) {
        remember(QStringLiteral("slides/bringForward/on"), slides.bringForward->turnOn);
        remember(QStringLiteral("slides/bringForward/off"), slides.bringForward->turnOff);
        slidesView.bringForwardTitle = QString::fromStdString(slides.bringForward->title);
        slidesView.bringForwardSubtitle = QString::fromStdString(slides.bringForward->subtitle);
        slidesView.bringForwardOn = slides.bringForward->on;
    }
    if (slides.permissions) {
        rememberButton(QStringLiteral("slides/permissions"), *slides.permissions);
        slidesView.permissionsTitle = QString::fromStdString(slides.permissions->title);
    }
    presenting_ = presentingView;

    const ToolsSection toolsSection = makeToolsSection(hub);
    ToolsView toolsView{.title = q(toolsSection.card.title),
                        .subtitle = q(toolsSection.card.subtitle),
                        .symbol = q(toolsSection.card.symbol),
                        .colour = q(toolsSection.card.colour),
                        .pickCaption = QString::fromStdString(toolsSection.pickCaption),
                        .followText = QString::fromStdString(toolsSection.followText),
                        .changeOrderTitle = QString::fromStdString(toolsSection.changeOrder.title)};
    for (const ProfileChip& chip : toolsSection.profiles) {
        const QString key = QStringLiteral("tools/profile/") + QString::fromStdString(chip.id);
        remember(key, chip.intent);
        toolsView.profiles << QVariant::fromValue(ProfileChipView{.key = key,
                                                                  .title = QString::fromStdString(chip.title),
                                                                  .symbol = QString::fromStdString(chip.symbol),
                                                                  .chosen = chip.chosen,
                                                                  .tooltip = QString::fromStdString(chip.tooltip),
                                                                  .fill = q(chip.fill),
                                                                  .ink = q(chip.ink),
                                                                  .outline = q(chip.outline),
                                                                  .outlineOpacity = chip.outlineOpacity});
    }
    for (const ToolChip& chip : toolsSection.tools) {
        const QString key = QStringLiteral("tools/tool/") + QString::fromStdString(chip.id);
        if (chip.intent) remember(key, *chip.intent);
        toolsView.tools << QVariant::fromValue(
            ToolChipView{.key = key,
                         .title = QString::fromStdString(chip.shortTitle),
                         .symbol = QString::fromStdString(chip.symbol),
                         .shown = chip.shown,
                         .accessibleLabel = QString::fromStdString(chip.accessibleLabel),
                         .accessibleValue = QString::fromStdString(chip.accessibleValue),
                         .tooltip = QString::fromStdString(chip.tooltip),
                         .stateSymbol = q(chip.stateSymbol),
                         .stateColour = q(chip.stateColour),
                         .fill = q(chip.fill),
                         .ink = q(chip.ink),
                         .outline = q(chip.outline),
                         .outlineWidth = chip.outlineWidth});
    }
    if (toolsSection.changeOrder.intent)
        remember(QStringLiteral("tools/changeOrder"), *toolsSection.changeOrder.intent);
    tools_ = toolsView;

    menuItems_.clear();
    menuStates_.clear();
    const std::vector<Menu> menus = mainMenus(hub);
    for (std::size_t m = 0; m < menus.size(); ++m)
        for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
            const MenuItem& item = menus[m].items[i];
            if (item.separator) continue;
            const QString key = menuKey(m, i);
            menuItems_.insert_or_assign(key, item);
            menuStates_.insert(key, QVariant::fromValue(MenuStateView{.enabled = item.enabled,
                                                                      .checkable = item.checked.has_value(),
                                                                      .checked = item.checked.value_or(false)}));
        }

    const Footer foot = makeFooter(hub, footerState_);
    footer_ = {.statusSymbol = q(foot.statusSymbol),
               .statusColour = q(foot.statusColour),
               .message = QString::fromStdString(foot.message),
               .shortcutsOn = foot.shortcutsOn,
               .tipCap = foot.tip ? q(foot.tip->cap) : QString(),
               .tipKeys = foot.tip ? q(foot.tip->keys) : QString(),
               .tipTitle = foot.shortcutsOn && foot.tip ? q(foot.tip->title) : q(footer::shortcutsOffText),
               .tipAccessibleLabel = QString::fromStdString(foot.tipAccessibleLabel),
               .moreTitle = q(footer::moreShortcutsTitle),
               .popoverOpen = foot.popoverOpen};

    const ShortcutsList list = makeShortcutsList(hub);
    ShortcutsListView listView{.heading = q(shortcuts_list::heading),
                               .subheading = q(list.subheading),
                               .rowsOpacity = list.rowsOpacity,
                               .imageRowTitle = q(shortcuts_list::imageRowTitle),
                               .imageButtonTitle = QString::fromStdString(list.imageButtonTitle),
                               .imageMenuSeparator = list.imageMenuSeparator,
                               .addImageTitle = q(shortcuts_list::addImageTitle),
                               .switchTitle = q(shortcuts_list::switchTitle),
                               .shortcutsOn = list.shortcutsOn,
                               .note = q(shortcuts_list::note)};
    for (const ModifierLegendItem& m : list.legend)
        listView.legend << QVariant::fromValue(
            ModifierLegendView{.symbol = q(m.symbol), .name = q(m.name), .accessibleLabel = q(m.accessibleLabel)});
    for (const Shortcut* row : list.rows)
        if (row)
            listView.rows << QVariant::fromValue(
                ShortcutRowView{.cap = q(row->cap), .keys = q(row->keys), .title = q(row->title)});
    for (std::size_t i = 0; i < list.imageMenu.size(); ++i) {
        const QString key = QStringLiteral("shortcuts/image/%1").arg(i);
        remember(key, list.imageMenu[i].choose);
        listView.imageMenu << QVariant::fromValue(
            KeyedButtonView{.key = key, .title = QString::fromStdString(list.imageMenu[i].title)});
    }
    remember(QStringLiteral("shortcuts/addImage"), list.addImage);
    remember(QStringLiteral("shortcuts/toggle"), list.toggleShortcuts);
    shortcutsList_ = listView;

    if (header_ != oldHeader) emit headerChanged();
    if (column_ != oldColumn) emit columnChanged();
    if (requestsShown_ != oldRequestsShown) emit requestsShownChanged();
    if (requestsScroll_ != oldRequestsScroll || requestsCount_ != oldRequestsCount) emit requestsScrollChanged();
    if (connect_ != oldConnect) emit connectChanged();
    if (footer_ != oldFooter) emit footerChanged();
    if (updateBanner_ != oldBanner) emit updateBannerChanged();
    if (shortcutsList_ != oldShortcuts) emit shortcutsListChanged();
    if (statusStrip_ != oldStrip) emit statusStripChanged();
    if (presenting_ != oldPresenting) emit presentingChanged();
    if (tools_ != oldTools) emit toolsChanged();
    if (menuStates_ != oldMenuStates) emit menuStatesChanged();
    emit changed();
}

ServerFailureView MainWindowModel::serverFailure() const {
    return {.text = q(server_failure::text),
            .symbol = q(server_failure::symbol),
            .tryAgainTitle = q(server_failure::tryAgainTitle)};
}

RequestTextsView MainWindowModel::requestTexts() const {
    return {.codeLead = q(requests::codeLead),
            .plainWarning = q(requests::plainWarning),
            .alwaysAllow = q(requests::alwaysAllowTitle),
            .allow = q(requests::allowTitle),
            .deny = q(requests::denyTitle),
            .browserNote = q(requests::browserNote),
            .notificationNote = q(requests::notificationNote),
            .scrollHeight = requests::scrollHeight};
}

DevicesCardView MainWindowModel::devicesCard() const {
    const SectionCard& card = connected_devices::card;
    return {.title = q(card.title),
            .symbol = q(card.symbol),
            .emptyText = q(connected_devices::emptyText),
            .emptySymbol = q(connected_devices::emptySymbol),
            .forgetTitle = q(connected_devices::forgetTitle),
            .forgetTooltip = q(connected_devices::forgetTooltip),
            .removeTitle = q(connected_devices::removeTitle),
            .removeTooltip = q(connected_devices::removeTooltip)};
}

int MainWindowModel::gridColumns(qreal width, int kind) const {
    return adaptiveColumns(width, kind == 0 ? tools_grid::profileMinimum : tools_grid::toolMinimum,
                           tools_grid::spacing);
}

QVariantList MainWindowModel::useCases() const {
    QVariantList out;
    for (const UseCase& u : toolbar::useCases()) {
        QStringList tools;
        for (std::string_view t : u.tools) tools << q(t);
        out << QVariantMap{
            {"id", q(u.id)}, {"title", q(u.title)}, {"detail", q(u.detail)}, {"tools", tools}, {"symbol", q(u.symbol)}};
    }
    return out;
}

void MainWindowModel::chooseUseCases(const QStringList& ids) {
    intent::ChooseUseCases choice;
    for (const QString& id : ids) choice.ids.insert(id.toStdString());
    later([this, choice] {
        dispatch(actions_, choice);
        hubChanged();
    });
}

void MainWindowModel::restoreShortcutTip(std::int64_t counter) {
    footerState_.shortcutTip = counter;
    rebuild();
}

void MainWindowModel::footerShown() {
    footerState_.shortcutTip = nextShortcutTip(footerState_.shortcutTip);
    if (storeShortcutTip_) storeShortcutTip_(footerState_.shortcutTip);
    rebuild();
}

void MainWindowModel::later(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool MainWindowModel::act(const QString& key) {
    if (actOnConnectState(key)) return true;
    if (const auto item = menuItems_.find(key); item != menuItems_.end()) {
        // Copied: the handler may change the hub, and a rebuild the map. An
        // item the hub has disabled does nothing, as a closed menu's would.
        const MenuItem chosen = item->second;
        if (!chosen.enabled) return false;
        later([this, chosen] {
            onMenuChosen(chosen);
            hubChanged();
        });
        return true;
    }
    // The shortcuts popover is the window's own state.
    if (key == QLatin1String("footer/showShortcuts") || key == QLatin1String("footer/hideShortcuts")) {
        later([this, show = key == QLatin1String("footer/showShortcuts")] {
            footerState_.showShortcuts = show;
            rebuild();
        });
        return true;
    }
    const auto found = intents_.find(key);
    if (found == intents_.end()) return false;
    // The intent is copied: dispatch may change the hub, and a rebuild the map.
    std::optional<CopyTarget> copied;
    if (key == QLatin1String(connect_keys::copyLink)) copied = CopyTarget::connectionLink;
    if (key == QLatin1String(connect_keys::copyPlainLink)) copied = CopyTarget::plainLink;
    later([this, intent = found->second, copied] {
        if (copied) copyFeedback(*copied);
        dispatch(actions_, intent);
        hubChanged();
    });
    return true;
}

bool MainWindowModel::actOnConnectState(const QString& key) {
    // Only the segments the card shows now: a method key does nothing while
    // another tab is up.
    const auto segmentValue = [&key](const SegmentedView& control) -> std::optional<std::string> {
        for (const QVariant& row : control.segments) {
            const auto segment = row.value<SegmentView>();
            if (segment.key == key) return segment.value.toStdString();
        }
        return std::nullopt;
    };
    std::function<ConnectState(const ConnectState&)> change;
    if (const auto tab = segmentValue(connect_.tabs)) {
        change = [tab = *tab](const ConnectState& state) { return chooseConnectTab(state, tab); };
    } else if (const auto method = segmentValue(connect_.methods)) {
        change = [method = *method](const ConnectState& state) { return chooseDeviceMethod(state, method); };
    } else if (key == QLatin1String(connect_keys::troubleshooting) && connect_.hasTroubleshooting) {
        change = toggleTroubleshooting;
    } else if (key == QLatin1String(connect_keys::showLink)) {
        change = toggleShowLink;
    } else {
        return false;
    }
    later([this, change] {
        connectState_ = change(connectState_);
        rebuild();
    });
    return true;
}

void MainWindowModel::copyFeedback(CopyTarget target) {
    connectState_ = copyPressed(connectState_, target);
    QTimer::singleShot(copyFeedbackMs, this, [this, target] {
        connectState_ = copyFeedbackEnded(connectState_, target);
        hubChanged();
    });
}

void MainWindowModel::setUsbCode(const QString& text) {
    // Only while the field is on screen.
    if (!connect_.hasUsb) return;
    later([this, edit = usbCodeEdited(text.toStdString())] {
        dispatch(actions_, edit);
        hubChanged();
    });
}

void MainWindowModel::connectShown() {
    const ConnectState next = connectAppeared(connectState_, source_());
    if (next == connectState_) return;
    connectState_ = next;
    rebuild();
}

void MainWindowModel::setReduceMotion(bool on) {
    if (connectState_.reduceMotion == on) return;
    connectState_.reduceMotion = on;
    hubChanged();
}

}  // namespace vel::ui
