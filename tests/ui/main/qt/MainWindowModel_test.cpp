// The main window's Qt model: hub changes coalesced into one later rebuild
// that sees the changed hub, list rows keyed by id so that rows that stay keep
// their delegates, and controls' keys carried out as their intents.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QTimer>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../RecordingHubActions.h"
#include "../TestPeople.h"
#include "PressedInTheView.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/Crypto.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/QtTestLoop.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/main/qt/KeyedListModel.h"
#include "ui/main/qt/MainWindowModel.h"

namespace vel::ui {
namespace {

using test::press;
using test::RecordingHubActions;

TEST(MainWindowModelTest, ABurstOfHubChangesIsOneRebuildThatSeesTheChangedHub) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    int reads = 0;
    MainWindowModel model(
        [&] {
            ++reads;
            return hub;
        },
        actions);
    ASSERT_EQ(reads, 1);

    // The hub announces each change before making it: nothing is read yet.
    for (int i = 0; i < 50; ++i) {
        model.hubChanged();
        hub.waitingPeople.push_back(test::phone("p" + std::to_string(i)));
    }
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(vel::test::runLoopUntil([&] { return reads > 1; }, 10));
    EXPECT_EQ(reads, 2);
    auto* requests = qobject_cast<KeyedListModel*>(model.requests());
    EXPECT_EQ(requests->count(), 50);
    EXPECT_TRUE(model.requestsShown());
    EXPECT_TRUE(model.requestsScroll());
}

TEST(MainWindowModelTest, ARebuildSignalsOnlyTheSectionsThatChanged) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    MainWindowModel model([&] { return hub; }, actions);
    const std::vector<std::pair<const char*, void (MainWindowModel::*)()>> sections = {
        {"header", &MainWindowModel::headerChanged},
        {"column", &MainWindowModel::columnChanged},
        {"requestsShown", &MainWindowModel::requestsShownChanged},
        {"requestsScroll", &MainWindowModel::requestsScrollChanged},
        {"connect", &MainWindowModel::connectChanged},
        {"footer", &MainWindowModel::footerChanged},
        {"updateBanner", &MainWindowModel::updateBannerChanged},
        {"shortcutsList", &MainWindowModel::shortcutsListChanged},
        {"statusStrip", &MainWindowModel::statusStripChanged},
        {"presenting", &MainWindowModel::presentingChanged},
        {"tools", &MainWindowModel::toolsChanged},
        {"menuStates", &MainWindowModel::menuStatesChanged}};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& [name, signal] : sections) spies.push_back(std::make_unique<QSignalSpy>(&model, signal));
    const auto signalled = [&] {
        std::set<std::string> names;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (spies[i]->count() > 0) names.insert(sections[i].first);
            spies[i]->clear();
        }
        return names;
    };
    QSignalSpy rebuilt(&model, &MainWindowModel::changed);

    // What a drawing device changes (nothing the window shows) repaints nothing.
    model.rebuild();
    EXPECT_EQ(signalled(), std::set<std::string>{});
    EXPECT_EQ(rebuilt.count(), 1);

    // Hiding the drawings changes the strip's switch and the View menu's
    // check, and leaves the cards alone.
    hub.drawingsVisible = false;
    model.rebuild();
    const std::set<std::string> hidden = signalled();
    EXPECT_TRUE(hidden.count("statusStrip"));
    EXPECT_TRUE(hidden.count("menuStates"));
    EXPECT_FALSE(hidden.count("connect"));
    EXPECT_FALSE(hidden.count("tools"));
    EXPECT_FALSE(hidden.count("presenting"));

    // A device that asks brings the requests bar.
    hub.waitingPeople.push_back(test::phone("p1"));
    model.rebuild();
    EXPECT_TRUE(signalled().count("requestsShown"));
}

TEST(MainWindowModelTest, SixteenDevicesDrawingRebuildAtMostOncePerLoopTurnAndTwentyTimesASecond) {
    vel::test::qtApp();
    vel::test::HubFixture fixture;
    const std::shared_ptr<Hub> hub = fixture.makeHub();
    fixture.settle();
    const Channel channel = Channel::network;
    std::vector<std::pair<std::string, std::string>> devices;
    for (int i = 0; i < 16; ++i) {
        const std::string id = "phone-" + std::to_string(i);
        const std::string credential = crypto::hexLower(crypto::randomBytes(32));
        ASSERT_EQ(hub->participants().registerDevice(id, credential, "Phone " + std::to_string(i), "iPhone", channel,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, fixture.clock.now()),
                  AdmissionStatus::approved);
        devices.emplace_back(id, credential);
    }

    // Each loop turn is one pass of the dispatcher, counted here; each
    // rebuild notes its turn and the time on the model's own clock.
    int turn = 0;
    struct Rebuild {
        int turn;
        qint64 ms;
    };
    std::vector<Rebuild> rebuilds;
    RecordingHubActions actions;
    MainWindowModel* watched = nullptr;
    MainWindowModel model(
        [&] {
            if (watched) rebuilds.push_back({turn, watched->clockMs()});
            return snapshotOf(*hub);
        },
        actions);
    watched = &model;
    int changes = 0;
    const auto token = hub->willChange.subscribe([&] {
        ++changes;
        model.hubChanged();
    });

    // Once the strokes have begun, more points change nothing the window
    // shows: each signal below would have the view evaluate and paint again.
    std::vector<std::pair<std::string, int>> fired;
    const auto count = [&fired](std::string what) {
        return [&fired, what] {
            for (auto& [name, n] : fired)
                if (name == what) return void(++n);
            fired.emplace_back(what, 1);
        };
    };
    bool watching = false;
    const auto watch = [&](auto* sender, auto signal, const std::string& name) {
        QObject::connect(sender, signal, &model, [&watching, note = count(name)] {
            if (watching) note();
        });
    };
    watch(&model, &MainWindowModel::headerChanged, "header");
    watch(&model, &MainWindowModel::columnChanged, "column");
    watch(&model, &MainWindowModel::requestsShownChanged, "requestsShown");
    watch(&model, &MainWindowModel::requestsScrollChanged, "requestsScroll");
    watch(&model, &MainWindowModel::connectChanged, "connect");
    watch(&model, &MainWindowModel::footerChanged, "footer");
    watch(&model, &MainWindowModel::updateBannerChanged, "updateBanner");
    watch(&model, &MainWindowModel::shortcutsListChanged, "shortcutsList");
    watch(&model, &MainWindowModel::statusStripChanged, "statusStrip");
    watch(&model, &MainWindowModel::presentingChanged, "presenting");
    watch(&model, &MainWindowModel::toolsChanged, "tools");
    watch(&model, &MainWindowModel::windowWidthChanged, "windowWidth");
    watch(&model, &MainWindowModel::menuStatesChanged, "menuStates");
    for (const auto& [list, name] : {std::pair{model.devices(), "devices"}, std::pair{model.requests(), "requests"}}) {
        auto* rows = qobject_cast<QAbstractItemModel*>(list);
        ASSERT_NE(rows, nullptr);
        const std::string prefix = std::string(name) + " ";
        watch(rows, &QAbstractItemModel::dataChanged, prefix + "dataChanged");
        watch(rows, &QAbstractItemModel::modelReset, prefix + "modelReset");
        watch(rows, &QAbstractItemModel::rowsInserted, prefix + "rowsInserted");
        watch(rows, &QAbstractItemModel::rowsRemoved, prefix + "rowsRemoved");
    }

    // Every device sends a batch of points each time the storm blows.
    int blows = 0;
    int changesInBlows = 0;
    QTimer storm;
    storm.setInterval(1);
    QObject::connect(&storm, &QTimer::timeout, [&] {
        const int before = changes;
        for (const auto& [id, credential] : devices) {
            EventsRequest request;
            request.client = id;
            request.credential = credential;
            request.events = {blows == 0 ? vel::test::penBegin(id + "-stroke")
                                         : vel::test::ink::points(id + "-stroke",
                                                                  {InkPoint{0.1 + 0.0001 * blows, 0.2, 0.5},
                                                                   InkPoint{0.2, 0.1 + 0.0001 * blows, 0.5}},
                                                                  blows + 2)};
            hub->deviceApi().events(networkChannel, request);
        }
        fixture.settle();
        changesInBlows += changes - before;
        ++blows;
    });
    storm.start();
    const int wanted = 12;
    QElapsedTimer limit;
    limit.start();
    while (static_cast<int>(rebuilds.size()) < wanted && limit.elapsed() < 60'000) {
        ++turn;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // From the second rebuild of the storm on, every stroke was begun.
        watching = rebuilds.size() >= 2;
    }
    storm.stop();
    hub->willChange.unsubscribe(token);

    ASSERT_GE(static_cast<int>(rebuilds.size()), wanted) << "the storm starved the rebuilds";
    EXPECT_GE(changesInBlows, 16 * blows) << "each turn of the storm changes the hub many times";
    EXPECT_GT(blows, static_cast<int>(rebuilds.size())) << "rebuilds came as often as the hub changed";
    for (std::size_t i = 1; i < rebuilds.size(); ++i) {
        SCOPED_TRACE("rebuild " + std::to_string(i));
        EXPECT_GT(rebuilds[i].turn, rebuilds[i - 1].turn) << "two rebuilds in one loop turn";
        EXPECT_GE(rebuilds[i].ms - rebuilds[i - 1].ms, MainWindowModel::minRebuildMs) << "more than 20 a second";
    }
    EXPECT_EQ(model.rebuilds(), static_cast<int>(rebuilds.size()) + 1) << "the first rebuild was made unwatched";
    for (const auto& [what, n] : fired) ADD_FAILURE() << what << " signalled " << n << " times while only points came";
}

TEST(MainWindowModelTest, AControlsKeyCarriesOutItsIntentWhileTheControlIsThere) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    hub.waitingPeople = {test::phone("p1", "Ana")};
    hub.connectedPeople = {test::phone("p2", "Bo")};
    MainWindowModel model([&] { return hub; }, actions);

    EXPECT_TRUE(press(model, "request/allow/p1"));
    EXPECT_TRUE(press(model, "request/deny/p1"));
    EXPECT_TRUE(press(model, "device/remove/p2"));
    EXPECT_FALSE(press(model, "request/allow/p2")) << "p2 is not waiting";
    EXPECT_FALSE(press(model, "device/forget/p2")) << "p2 is not remembered: its row has no Forget";
    const std::vector<std::string> expected{"approveController(p1, true)", "removeController(p1)",
                                            "removeController(p2)"};
    std::vector<std::string> done;
    for (const std::string& call : actions.calls)
        if (call.find("announceChange") == std::string::npos) done.push_back(call);
    EXPECT_EQ(done, expected);

    hub.waitingPeople.clear();
    model.rebuild();
    EXPECT_FALSE(press(model, "request/allow/p1")) << "the card is gone, and so is its button";
}

// The view presses from inside a control's handler, while its window still
// delivers the click: nothing a control does (a window opened, this one's
// controls rebuilt) may happen before that handler is over.
TEST(MainWindowModelTest, WhatAControlDoesWaitsForTheNextTurnOfTheLoop) {
    vel::test::qtApp();
    HubSnapshot hub;
    hub.toolbarChosen = true;
    hub.localNetworkExplained = true;
    struct Case {
        const char* key;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {{"tools/changeOrder", {"showSettings(tools)"}},
                                     {"header/2", {"openController()"}},
                                     {"connect/tab/browser", {}},
                                     {"footer/showShortcuts", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        RecordingHubActions actions;
        MainWindowModel model([&] { return hub; }, actions);
        QSignalSpy rebuilt(&model, &MainWindowModel::changed);
        ASSERT_TRUE(model.act(c.key));
        EXPECT_TRUE(actions.calls.empty());
        EXPECT_EQ(rebuilt.count(), 0);
        ASSERT_TRUE(vel::test::runLoopUntil([&] { return rebuilt.count() > 0; }, 10));
        std::vector<std::string> done;
        for (const std::string& call : actions.calls)
            if (call.find("announceChange") == std::string::npos) done.push_back(call);
        EXPECT_EQ(done, c.calls);
    }
}

TEST(MainWindowModelTest, MenuBarItemsGoToTheProgramWithTheHubsStatesAndDisabledOnesDoNothing) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    MainWindowModel model([&] { return hub; }, actions);
    std::vector<MenuAction> chosen;
    model.onMenuChosen.listen([&](const MenuItem& item) { chosen.push_back(item.action); });

    // The View menu: Show Drawings, Whiteboard, Live View, Reset Zoom, -, Copy Screenshot.
    const QVariantList menus = model.menus();
    ASSERT_EQ(menus.size(), 5);
    const auto view = menus[2].value<MenuView>();
    EXPECT_EQ(view.title, "View");
    std::vector<MenuItemView> items;
    for (const QVariant& item : view.items) items.push_back(item.value<MenuItemView>());
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].shortcut, "Ctrl+Alt+Super+D");
    EXPECT_TRUE(items[4].separator);
    const QString show = items[0].key;
    const QString reset = items[3].key;
    const auto state = [&](const QString& key) { return model.menuStates()[key].value<MenuStateView>(); };

    EXPECT_TRUE(state(show).checked);
    EXPECT_FALSE(state(reset).enabled);
    EXPECT_FALSE(press(model, reset)) << "nothing to reset at the plain scale";
    EXPECT_TRUE(press(model, show));
    EXPECT_FALSE(press(model, items[4].key)) << "a separator is no item";

    hub.drawingsVisible = false;
    hub.zoomScale = 2;
    model.rebuild();
    EXPECT_FALSE(state(show).checked);
    EXPECT_TRUE(state(reset).enabled);
    EXPECT_TRUE(press(model, reset));
    EXPECT_EQ(chosen, (std::vector<MenuAction>{MenuAction::toggleDrawings, MenuAction::resetZoom}));
}

TEST(MainWindowModelTest, ChoosingAScreenInThePickerDrawsOnItAndDropsTheZoomsOwnerFirst) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    hub.screens = {{7, "Built-in · Panel (1512 × 982)", {}, {}}, {9, "External · PROJECTOR (1920 × 1080)", {}, {}}};
    hub.targetID = 9;
    MainWindowModel model([&] { return hub; }, actions);
    const StatusStripView strip = model.statusStrip();
    EXPECT_TRUE(strip.hasScreenPicker);
    EXPECT_EQ(strip.screenTitle, "Drawing on");
    EXPECT_EQ(strip.screenSelected, 1);
    ASSERT_EQ(strip.screenOptions.size(), 2);
    EXPECT_EQ(strip.screenOptions[0].value<ChoiceOptionView>().title, "Built-in · Panel (1512 × 982)");

    EXPECT_TRUE(press(model, "strip/screen/0"));
    std::vector<std::string> done;
    for (const std::string& call : actions.calls)
        if (call.find("announceChange") == std::string::npos) done.push_back(call);
    EXPECT_EQ(done, (std::vector<std::string>{"setTargetID(7)", "clearZoomOwner()", "updateOverlay()"}));

    hub.screens.pop_back();
    model.rebuild();
    EXPECT_FALSE(model.statusStrip().hasScreenPicker) << "one screen: no picker";
    EXPECT_FALSE(press(model, "strip/screen/0"));
}

struct RowsCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before, after;
    int inserted, removed, changed, resets;
};

TEST(MainWindowModelTest, EachAppearanceOfTheFooterTeachesTheNextShortcutAndTheCountIsStored) {
    vel::test::qtApp();
    RecordingHubActions actions;
    HubSnapshot hub;
    hub.shortcutsEnabled = true;
    std::vector<std::int64_t> stored;
    MainWindowModel model([&] { return hub; }, actions, [&](std::int64_t counter) { stored.push_back(counter); });
    const auto tip = [&] { return model.footer().tipTitle.toStdString(); };

    model.restoreShortcutTip(11);
    EXPECT_EQ(tip(), "Copy screenshot with drawings");
    EXPECT_TRUE(stored.empty()) << "reading the count back is not an appearance";
    model.footerShown();
    EXPECT_EQ(stored, std::vector<std::int64_t>{12});
    EXPECT_EQ(tip(), "Show or hide drawings") << "past the last row the tips start again";
    // The hub changing redraws the footer but keeps its tip.
    hub.toast = Notice::of(Notice::Kind::copyFailed);
    model.rebuild();
    EXPECT_EQ(tip(), "Show or hide drawings");
    EXPECT_EQ(stored.size(), 1u);
    model.footerShown();
    EXPECT_EQ(tip(), "Undo");

    // The largest count goes on to the next tip instead of overflowing.
    model.restoreShortcutTip(std::numeric_limits<std::int64_t>::max());
    const std::string before = tip();
    model.footerShown();
    EXPECT_GE(stored.back(), 0);
    EXPECT_NE(tip(), before);
}

TEST(KeyedListModelTest, OnlyTheRowsThatChangedAreTouched) {
    vel::test::qtApp();
    const std::vector<RowsCase> cases = {
        {"same rows", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}}, 0, 0, 0, 0},
        {"one renamed", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "Bee"}}, 0, 0, 1, 0},
        {"one added between", {{"a", "A"}, {"c", "C"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, 1, 0, 0, 0},
        {"one gone", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "A"}, {"c", "C"}}, 0, 1, 0, 0},
        {"order changed", {{"a", "A"}, {"b", "B"}}, {{"b", "B"}, {"a", "A"}}, 0, 0, 0, 1},
    };
    const auto rows = [](const std::vector<std::pair<const char*, const char*>>& list) {
        QList<QVariantMap> out;
        for (const auto& [id, name] : list) out << QVariantMap{{"id", id}, {"name", name}};
        return out;
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedListModel model({"id", "name"});
        model.setRows(rows(c.before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(rows(c.after));
        EXPECT_EQ(inserted.count(), c.inserted);
        EXPECT_EQ(removed.count(), c.removed);
        EXPECT_EQ(changed.count(), c.changed);
        EXPECT_EQ(resets.count(), c.resets);
        ASSERT_EQ(model.count(), static_cast<int>(c.after.size()));
        for (int i = 0; i < model.count(); ++i) {
            EXPECT_EQ(model.data(model.index(i), Qt::UserRole).toString(), c.after[i].first);
            EXPECT_EQ(model.data(model.index(i), Qt::UserRole + 1).toString(), c.after[i].second);
        }
    }
}

}  // namespace
}  // namespace vel::ui
