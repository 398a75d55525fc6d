#include "ui/main/qt/MainWindowModel.h"

#include <QTimer>
#include <QUrl>

#include "app/Toolbar.h"
#include "ui/kit/qml/QtText.h"
#include "ui/main/UsbBluetoothBlocks.h"
#include "ui/main/qt/ConnectCardModel.h"
#include "ui/main/qt/WindowCards.h"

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
      requests_(requestCardRoles()),
      devices_(deviceCardRoles()) {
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
    const RememberIntent remember = [this](QString key, Intent intent) { this->remember(key, intent); };

    const WindowFrame frame = makeWindowFrame(hub);
    column_.clear();
    for (ColumnItem item : frame.column()) column_ << columnName(item);
    remember(QStringLiteral("serverFailure/tryAgain"), server_failure::tryAgain);
    updateBanner_ = updateBannerCard(makeUpdateBanner(hub, frame.updateBannerDevices), remember);
    header_ = headerCard(makeHeader(hub, HeaderState{windowWidth_, headerMeasures_}), remember);
    const RequestsBar bar = makeRequestsBar(hub);
    requestsShown_ = bar.shown();
    requestsScroll_ = bar.scroll == RequestsScroll::fixedHeight;
    requestsCount_ = QString::fromStdString(bar.count);
    requests_.setRows(requestCardRows(bar, remember));
    devices_.setRows(deviceCardRows(makeConnectedDevices(hub), remember));
    connect_ = connectCardView(makeConnectSection(hub, connectState_), remember);
    statusStrip_ = statusStripCard(makeStatusStrip(hub, StatusStripState{}), remember);
    presenting_ = presentingCard(makePresentingSection(hub), remember);
    tools_ = toolsCard(makeToolsSection(hub), remember);
    rebuildMenuStates(hub);
    footer_ = footerCard(makeFooter(hub, footerState_));
    shortcutsList_ = shortcutsPopover(makeShortcutsList(hub), remember);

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

void MainWindowModel::rebuildMenuStates(const HubSnapshot& hub) {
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
