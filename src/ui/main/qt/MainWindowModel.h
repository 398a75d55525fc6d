#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>

#include "base/Hook.h"
#include "ui/main/ConnectSection.h"
#include "ui/main/Footer.h"
#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Menus.h"
#include "ui/main/qt/ConnectCardView.h"
#include "ui/main/qt/KeyedListModel.h"
#include "ui/main/qt/WindowSections.h"

class QTimer;

namespace vel::ui {

// The main window's sections for QML, each a typed value (WindowSections.h),
// rebuilt from a snapshot of the hub. A
// burst of hub changes costs one rebuild on a later turn of the loop, and
// rebuilds come at most every minRebuildMs. Every control hands its key to
// act(), which carries out the intent the view model gave that control once
// the control's handler is over.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(vel::ui::HeaderView header READ header NOTIFY headerChanged)
    Q_PROPERTY(QVariantList column READ column NOTIFY columnChanged)
    Q_PROPERTY(vel::ui::ServerFailureView serverFailure READ serverFailure CONSTANT)
    Q_PROPERTY(bool requestsShown READ requestsShown NOTIFY requestsShownChanged)
    Q_PROPERTY(bool requestsScroll READ requestsScroll NOTIFY requestsScrollChanged)
    Q_PROPERTY(QString requestsCount READ requestsCount NOTIFY requestsScrollChanged)
    Q_PROPERTY(vel::ui::RequestTextsView requestTexts READ requestTexts CONSTANT)
    Q_PROPERTY(QObject* requests READ requests CONSTANT)
    Q_PROPERTY(vel::ui::DevicesCardView devicesCard READ devicesCard CONSTANT)
    Q_PROPERTY(QObject* devices READ devices CONSTANT)
    Q_PROPERTY(vel::ui::ConnectView connect READ connect NOTIFY connectChanged)
    Q_PROPERTY(vel::ui::FooterView footer READ footer NOTIFY footerChanged)
    Q_PROPERTY(vel::ui::UpdateBannerView updateBanner READ updateBanner NOTIFY updateBannerChanged)
    Q_PROPERTY(vel::ui::ShortcutsListView shortcutsList READ shortcutsList NOTIFY shortcutsListChanged)
    Q_PROPERTY(vel::ui::StatusStripView statusStrip READ statusStrip NOTIFY statusStripChanged)
    Q_PROPERTY(vel::ui::PresentingView presenting READ presenting NOTIFY presentingChanged)
    Q_PROPERTY(vel::ui::ToolsView tools READ tools NOTIFY toolsChanged)
    Q_PROPERTY(QVariantList useCases READ useCases CONSTANT)
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(QVariantList menus READ menus CONSTANT)
    Q_PROPERTY(QVariantMap menuStates READ menuStates NOTIFY menuStatesChanged)
    Q_PROPERTY(int rebuilds READ rebuilds NOTIFY changed)

public:
    static constexpr int minRebuildMs = 50;

    // Keeps the footer's count of appearances where it survives a restart.
    using ShortcutTipStore = std::function<void(std::int64_t)>;

    MainWindowModel(std::function<HubSnapshot()> source, HubActions& actions, ShortcutTipStore storeShortcutTip = {},
                    QObject* parent = nullptr);
    ~MainWindowModel() override;

    // The hub is about to change: schedules one rebuild.
    void hubChanged();
    // Rebuilds now.
    void rebuild();

    const HeaderView& header() const { return header_; }
    QVariantList column() const { return column_; }
    ServerFailureView serverFailure() const;
    bool requestsShown() const { return requestsShown_; }
    bool requestsScroll() const { return requestsScroll_; }
    QString requestsCount() const { return requestsCount_; }
    RequestTextsView requestTexts() const;
    QObject* requests() { return &requests_; }
    DevicesCardView devicesCard() const;
    QObject* devices() { return &devices_; }
    ConnectView connect() const { return connect_; }
    const FooterView& footer() const { return footer_; }
    // Not shown while the updater has nothing to say.
    const UpdateBannerView& updateBanner() const { return updateBanner_; }
    // The "More shortcuts" popover's content.
    const ShortcutsListView& shortcutsList() const { return shortcutsList_; }
    const StatusStripView& statusStrip() const { return statusStrip_; }
    const PresentingView& presenting() const { return presenting_; }
    const ToolsView& tools() const { return tools_; }
    // How many columns of chips at least `minimum` wide fit in `width`; kind
    // 0 is the profiles' grid, 1 the tools'.
    Q_INVOKABLE int gridColumns(qreal width, int kind) const;
    QVariantList useCases() const;
    qreal windowWidth() const { return windowWidth_; }
    void setWindowWidth(qreal width);
    int rebuilds() const { return rebuilds_; }
    // The menu bar: MenuView rows, the same items whatever the hub's state.
    QVariantList menus() const { return menus_; }
    // Each menu item's MenuStateView as of the last rebuild, by its key.
    QVariantMap menuStates() const { return menuStates_; }
    // Carries out a menu item chosen in the menu bar (the application's, not
    // the hub's, so the program listens). None: the items do nothing.
    Hook<MainWindowModel, const MenuItem&> onMenuChosen;
    // The footer's appearances so far, as stored; shows its tip.
    void restoreShortcutTip(std::int64_t counter);
    // The footer came on screen: the next tip, and the counter handed to the
    // store so the tips go on from there after a restart.
    void footerShown();
    // The model's own monotonic clock, in milliseconds since it was made, and
    // when on it the last rebuild began.
    qint64 clockMs() const { return clock_.elapsed(); }
    qint64 lastRebuildMs() const { return lastRebuildMs_; }

    // The header buttons' widths as the view drew them; the header's layout
    // follows from them and the window's width.
    Q_INVOKABLE void setHeaderMeasures(qreal undoLabelled, qreal clearLabelled, qreal undoSymbolOnly,
                                       qreal clearSymbolOnly, qreal drawWithMouse);
    HeaderMeasures headerMeasures() const { return headerMeasures_; }

    // Whether a control has this key now; its intent is carried out on the
    // next turn of the loop. The view calls these from a control's handler,
    // while its window is still delivering the click: an intent that opens a
    // window (with a QML engine of its own) or rebuilds this one's controls
    // then would pull items from under that delivery.
    Q_INVOKABLE bool act(const QString& key);
    // The first-run card's choice: these use cases' tools, or every tool for
    // none. On the next turn, as act().
    Q_INVOKABLE void chooseUseCases(const QStringList& ids);
    // Typing in the Connect card's USB code field. On the next turn, as act().
    Q_INVOKABLE void setUsbCode(const QString& text);
    // The Connect card came on screen.
    Q_INVOKABLE void connectShown();
    // The desktop's reduce-motion setting, which the Connect card's hints follow.
    Q_INVOKABLE void setReduceMotion(bool on);

signals:
    // Once per rebuild. Each section has its own signal below, sent only when
    // that section differs, so a hub that changes only a device's strokes
    // repaints nothing in the window.
    void changed();
    void headerChanged();
    void columnChanged();
    void requestsShownChanged();
    void requestsScrollChanged();
    void connectChanged();
    void footerChanged();
    void updateBannerChanged();
    void shortcutsListChanged();
    void statusStripChanged();
    void presentingChanged();
    void toolsChanged();
    void windowWidthChanged();
    void menuStatesChanged();

private:
    void remember(const QString& key, const Intent& intent) { intents_.insert_or_assign(key, intent); }
    // Runs `work` on the next turn of the loop, unless the model is gone.
    void later(std::function<void()> work);
    // The Connect card's controls that change only its own view state.
    bool actOnConnectState(const QString& key);
    // A copy button shows "Copied" for a while; each press schedules its own end.
    void copyFeedback(CopyTarget target);
    // The menu items' states, and the items behind their keys.
    void rebuildMenuStates(const HubSnapshot& hub);
    // How long the next rebuild still has to wait for the minimum gap.
    qint64 gapLeft() const;

    std::function<HubSnapshot()> source_;
    HubActions& actions_;
    ShortcutTipStore storeShortcutTip_;
    QTimer* timer_;
    QElapsedTimer clock_;
    qint64 lastRebuildMs_ = 0;
    bool pending_ = false;
    int rebuilds_ = 0;
    qreal windowWidth_ = 760;
    // None until the view has measured: the widest layout meanwhile.
    HeaderMeasures headerMeasures_{};

    QVariantList menus_;
    QVariantMap menuStates_;
    std::map<QString, MenuItem> menuItems_;

    ConnectState connectState_;
    FooterState footerState_;
    std::map<QString, Intent> intents_;

    HeaderView header_;
    QVariantList column_;
    bool requestsShown_ = false;
    bool requestsScroll_ = false;
    QString requestsCount_;
    KeyedListModel requests_;
    KeyedListModel devices_;
    ConnectView connect_;
    FooterView footer_;
    UpdateBannerView updateBanner_;
    ShortcutsListView shortcutsList_;
    StatusStripView statusStrip_;
    PresentingView presenting_;
    ToolsView tools_;
};

}  // namespace vel::ui
