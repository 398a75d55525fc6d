// The real Vellora.Main window laid out at its narrowest with devices whose
// names are long or odd (200 characters, right-to-left text and overrides,
// emoji sequences, stacked combining marks, no spaces at all), waiting and
// connected: every request keeps its answers inside the window, names are cut
// with an ellipsis on one line, and nothing grows wider than the window. Each
// section's parts that come and go reach the screen without a QML warning (a
// field the view misreads warns), and a header button keeps keyboard focus
// while the hub changes under it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../RecordingHubActions.h"
#include "../TestPeople.h"
#include "../qt/PressedInTheView.h"
#include "support/OffscreenGui.h"
#include "support/QtTestLoop.h"
#include "ui/main/Footer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/qt/MainWindowHost.h"
#include "ui/main/qt/MainWindowModel.h"

namespace vel::ui {
namespace {

using namespace test;

QGuiApplication& guiApp() {
    return vel::test::offscreenGuiApp();
}

bool turnUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

void eachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    visit(item);
    for (QQuickItem* child : item->childItems()) eachItem(child, visit);
}

std::string describe(QQuickItem* item) {
    std::string out = item->metaObject()->className();
    const QVariant text = item->property("text");
    if (text.isValid()) out += " \"" + text.toString().left(40).toStdString() + "\"";
    return out;
}

// Whether the item and every item above it are shown.
bool shown(QQuickItem* item) {
    return item->isVisible() && item->opacity() > 0;
}

// The window for `model`, shown and drawn once.
QQuickWindow* shownWindow(QQmlApplicationEngine& engine, MainWindowModel& model) {
    QQuickWindow* window = loadMainWindow(engine, model, nullptr);
    if (!window) return nullptr;
    window->show();
    window->requestActivate();
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    if (!turnUntil([&] { return drawn; })) return nullptr;
    return window;
}

// The texts of the controls and labels on screen.
std::vector<std::string> shownTexts(QQuickWindow* window) {
    std::vector<std::string> out;
    eachItem(window->contentItem(), [&](QQuickItem* item) {
        const QVariant text = item->property("text");
        if (shown(item) && text.isValid() && !text.toString().isEmpty()) out.push_back(text.toString().toStdString());
    });
    return out;
}

// The QML warnings among `all`.
std::vector<std::string> qmlWarningsIn(const std::vector<std::string>& all) {
    std::vector<std::string> out;
    for (const std::string& warning : all)
        if (warning.find("qrc:") != std::string::npos || warning.find("qml") != std::string::npos)
            out.push_back(warning);
    return out;
}

const std::string longName(200, 'W');
const std::vector<std::string> oddNames = {
    longName,
    // A sentence that wraps nowhere.
    "Ana's iPad with a name that goes on and on and on past the end of every card in this window, far too long",
    // Right-to-left: Hebrew and Arabic, a right-to-left mark and an override that never ends.
    "\u05d0\u05d1\u05d2\u05d3 \u0645\u0631\u062d\u0628\u0627 \u200f\u202e" + std::string(60, 'x'),
    // Emoji with joiners, skin tones and flags.
    "\U0001F469\u200D\U0001F4BB\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7" + std::string(40, 'e'),
    // A letter buried under combining marks.
    "Z" +
        [] {
            std::string marks;
            for (int i = 0; i < 40; ++i) marks += "\u0301\u0316\u0358";
            return marks;
        }() +
        " Zed",
    "<b>Bo</b> & a name with markup <img src=x>",
};

TEST(MainWindowLayoutTest, OddDeviceNamesKeepTheWindowsLayout) {
    guiApp();
    HubSnapshot hub;
    hub.toolbarChosen = true;
    hub.localNetworkExplained = true;
    int n = 0;
    for (const std::string& name : oddNames) {
        hub.waitingPeople.push_back(person("w" + std::to_string(n), name, name, Channel::network, "1A2B-3C4D-5E6F"));
        hub.connectedPeople.push_back(person("c" + std::to_string(n), name, name, Channel::network));
        ++n;
    }
    hub.rememberedDevices = {remembered("c0")};

    RecordingHubActions actions;
    MainWindowModel model([&] { return hub; }, actions);
    vel::test::QtWarnings warnings;
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, model, nullptr);
    ASSERT_NE(window, nullptr);
    window->resize(660, 680);
    window->show();
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    ASSERT_TRUE(turnUntil([&] { return drawn && window->width() == 660; })) << "the window never drew";
    // Let the model's rebuild for the new width land and the layout settle.
    const int before = model.rebuilds();
    turnUntil([&] { return model.rebuilds() > before; });
    drawn = false;
    window->requestUpdate();
    turnUntil([&] { return drawn; });

    const double width = window->width();
    std::vector<std::string> tooWide, namesNotCut, buttonsOutside;
    int answers = 0;
    int nameLabels = 0;
    eachItem(window->contentItem(), [&](QQuickItem* item) {
        if (!shown(item)) return;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (box.width() > width + 0.5) tooWide.push_back(describe(item));

        const QString text = item->property("text").toString();
        const QString className = item->metaObject()->className();
        if (className.startsWith(QLatin1String("VelButton")) &&
            (text == QLatin1String("Allow") || text == QLatin1String("Don’t Allow") ||
             text == QLatin1String("Don't Allow"))) {
            ++answers;
            if (box.width() <= 0 || box.left() < -0.5 || box.right() > width + 0.5)
                buttonsOutside.push_back(describe(item));
        }
        if (text.toStdString().starts_with(longName) && item->property("truncated").isValid()) {
            ++nameLabels;
            if (!item->property("truncated").toBool() || box.right() > width + 0.5)
                namesNotCut.push_back(describe(item));
        }
    });
    EXPECT_EQ(answers, 2 * static_cast<int>(oddNames.size())) << "every request shows Allow and Don't Allow";
    EXPECT_GE(nameLabels, 2) << "the long name shows in its request and in its device row";
    EXPECT_TRUE(tooWide.empty()) << ::testing::PrintToString(tooWide);
    EXPECT_TRUE(buttonsOutside.empty()) << ::testing::PrintToString(buttonsOutside);
    EXPECT_TRUE(namesNotCut.empty()) << ::testing::PrintToString(namesNotCut);

    const std::vector<std::string> qmlWarnings = qmlWarningsIn(warnings.take());
    EXPECT_TRUE(qmlWarnings.empty()) << ::testing::PrintToString(qmlWarnings);
    window->close();
}

HubSnapshot chosen() {
    HubSnapshot hub;
    hub.toolbarChosen = true;
    hub.localNetworkExplained = true;
    return hub;
}

// Marks stacked on a name reach far above and below its line. Drawn with
// every letter under as many marks as a name keeps, the window differs from
// the same names without marks only inside the lines that show the names:
// nothing covers the count of requests, the logo, or another request's name
// and code.
TEST(MainWindowLayoutTest, MarksOnANameStayInsideItsLineAndChip) {
    guiApp();
    auto window = [](bool marked) {
        HubSnapshot hub = chosen();
        const std::vector<std::string> bases = {"Ana", "Bo", "Cy"};
        for (std::size_t i = 0; i < bases.size(); ++i) {
            std::string name;
            for (char letter : bases[i]) {
                name += letter;
                if (!marked) continue;
                for (int k = 0; k < 4; ++k) name += "\u0301";
                for (int k = 0; k < 4; ++k) name += "\u0316";
            }
            hub.waitingPeople.push_back(
                person("w" + std::to_string(i), name, name, Channel::network, "1A2B-3C4D-5E6F"));
            hub.connectedPeople.push_back(person("c" + std::to_string(i), name, name, Channel::network));
        }
        return hub;
    };
    struct Drawn {
        QImage image;
        // Where the lines that show a device's name lie.
        std::vector<QRectF> nameLines;
    };
    auto draw = [&](bool marked) {
        const HubSnapshot hub = window(marked);
        RecordingHubActions actions;
        MainWindowModel model([&] { return hub; }, actions);
        QQmlApplicationEngine engine;
        QQuickWindow* shown = loadMainWindow(engine, model, nullptr);
        Drawn out;
        if (!shown) return out;
        shown->resize(660, 680);
        shown->show();
        bool drawn = false;
        QObject::connect(shown, &QQuickWindow::frameSwapped, shown, [&] { drawn = true; });
        turnUntil([&] { return drawn && shown->width() == 660; });
        const int before = model.rebuilds();
        turnUntil([&] { return model.rebuilds() > before; });
        drawn = false;
        shown->requestUpdate();
        turnUntil([&] { return drawn; });
        eachItem(shown->contentItem(), [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            const QString text = item->property("text").toString();
            const bool named = std::any_of(hub.waitingPeople.begin(), hub.waitingPeople.end(), [&](const auto& p) {
                return text.contains(QString::fromStdString(p.name));
            });
            if (!named) return;
            out.nameLines.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        });
        out.image = shown->grabWindow().convertToFormat(QImage::Format_ARGB32);
        shown->close();
        return out;
    };
    const Drawn plain = draw(false);
    const Drawn marked = draw(true);
    ASSERT_FALSE(plain.image.isNull());
    ASSERT_EQ(plain.image.size(), marked.image.size());
    ASSERT_GE(marked.nameLines.size(), 9u) << "each name in its chip, its request and its device row";

    const double ratio = marked.image.devicePixelRatio();
    int outside = 0;
    int inside = 0;
    QRectF firstOutside;
    for (int y = 0; y < marked.image.height(); ++y) {
        for (int x = 0; x < marked.image.width(); ++x) {
            if (plain.image.pixel(x, y) == marked.image.pixel(x, y)) continue;
            const QPointF at(x / ratio, y / ratio);
            const bool onALine = std::any_of(marked.nameLines.begin(), marked.nameLines.end(),
                                             [&](const QRectF& r) { return r.adjusted(-1, -1, 1, 1).contains(at); });
            if (onALine) {
                ++inside;
            } else if (outside++ == 0) {
                firstOutside = QRectF(at, QSizeF(1, 1));
            }
        }
    }
    EXPECT_GT(inside, 0) << "the marks are drawn at all";
    EXPECT_EQ(outside, 0) << "marks painted outside a name's line, first at " << firstOutside.x() << ","
                          << firstOutside.y();
}

struct SectionsCase {
    const char* name;
    HubSnapshot hub;
    // Controls pressed first, by key.
    std::vector<const char*> keys;
    // Texts that must be on screen.
    std::vector<std::string> texts;
};

TEST(MainWindowLayoutTest, EachSectionsPartsThatComeAndGoReachTheScreenWithoutAWarning) {
    guiApp();
    std::vector<SectionsCase> cases;
    cases.push_back({"a plain hub",
                     chosen(),
                     {},
                     {"Undo", "Clear", "Draw with mouse", "Ready to draw", "Show drawings", "Presenting", "Live view",
                      "Slides remote", "Change Order\u2026"}});
    {
        HubSnapshot hub = chosen();
        hub.board = "white";
        hub.zoomScale = 2;
        hub.screens = {{1, "Built-in · Panel (1512 × 982)", {}, {}}, {2, "External · PROJECTOR (1920 × 1080)", {}, {}}};
        hub.targetID = 2;
        hub.previewEnabled = true;
        hub.liveView = LiveViewStatus{.phase = LiveViewStatus::Phase::running};
        hub.slidesEnabled = true;
        hub.slidesPhase = SlidesPort::Phase::live;
        hub.slidesHeadline = "Slides remote is live";
        hub.slidesShortTitle = "Slides live";
        cases.push_back({"everything the strip and the presenting card can show",
                         hub,
                         {},
                         {"Whiteboard is on", "Close Whiteboard", "Zoomed 200%", "Reset Zoom", "Drawing on",
                          "Slides live", "Slides remote is live", "Live view is on"}});
    }
    {
        HubSnapshot hub = chosen();
        hub.update.kind = UpdatePhase::Kind::available;
        hub.update.version = "1.5";
        hub.update.build = 61;
        hub.update.notes = "Pens draw smoother lines.";
        hub.versionLabel = "1.4 (57)";
        cases.push_back({"an update to install", hub, {}, {"Pens draw smoother lines."}});
    }
    {
        HubSnapshot hub = chosen();
        hub.serverFailed = true;
        cases.push_back({"the server failed", hub, {}, {std::string(server_failure::text), "Try Again"}});
    }
    {
        HubSnapshot hub = chosen();
        hub.shortcutsEnabled = true;
        cases.push_back({"the shortcuts popover open",
                         hub,
                         {"footer/showShortcuts"},
                         {std::string(shortcuts_list::heading), std::string(shortcuts_list::switchTitle)}});
    }
    {
        HubSnapshot hub = chosen();
        hub.toolbarChosen = false;
        cases.push_back({"the first tool choice", hub, {}, {"Show Every Tool", "Use These Tools"}});
    }
    {
        // The any-browser code is the only code on the tab: what keeps guests
        // from reaching it is said right there.
        HubSnapshot hub = chosen();
        hub.encryptedPageNeedsOrigin = true;
        hub.plainGuestsEnabled = true;
        hub.plainURL = "http://10.0.0.5:49217/plain/?t=0123456789abcdef0123456789abcdef";
        hub.networkKinds = {{"10.0.0.5", InterfaceKind::ethernet}};
        hub.firewall = FirewallFindings{FirewallFindings::Firewall::ufw, false, true};
        // No tile: this window has no code images to draw one with.
        hub.plainQR = false;
        cases.push_back({"the Browser tab with only the code for any browser",
                         hub,
                         {"connect/tab/browser"},
                         {"Any browser \u00b7 not encrypted",
                          "Devices must be on the same network as this computer: Ethernet, 10.0.0.5.",
                          "This computer is connected by cable (Ethernet). Phones on Wi-Fi may be on a different "
                          "network and can't reach it. Join the computer to Wi-Fi too, or use a USB cable.",
                          firewallWarning(hub.firewall), "Open Network Settings\u2026"}});
    }
    for (const SectionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HubSnapshot hub = c.hub;
        RecordingHubActions actions;
        MainWindowModel model([&] { return hub; }, actions);
        for (const char* key : c.keys) EXPECT_TRUE(test::press(model, QString::fromLatin1(key))) << key;
        vel::test::QtWarnings warnings;
        QQmlApplicationEngine engine;
        QQuickWindow* window = shownWindow(engine, model);
        ASSERT_NE(window, nullptr);
        const std::vector<std::string> texts = shownTexts(window);
        for (const std::string& wanted : c.texts)
            EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end())
                << "\"" << wanted << "\" is not on screen";
        const std::vector<std::string> qmlWarnings = qmlWarningsIn(warnings.take());
        EXPECT_TRUE(qmlWarnings.empty()) << ::testing::PrintToString(qmlWarnings);
        window->close();
    }
}

// A keyboard or screen-reader user on a header button stays there while the
// header's states change.
TEST(MainWindowLayoutTest, AHeaderButtonKeepsTheFocusWhenTheFirstStrokeArrives) {
    guiApp();
    for (const char* title : {"Undo", "Draw with mouse"}) {
        SCOPED_TRACE(title);
        HubSnapshot hub = chosen();
        RecordingHubActions actions;
        MainWindowModel model([&] { return hub; }, actions);
        QQmlApplicationEngine engine;
        QQuickWindow* window = shownWindow(engine, model);
        ASSERT_NE(window, nullptr);
        // The header's button, not its unseen measuring copies (disabled).
        QPointer<QQuickItem> button;
        eachItem(window->contentItem(), [&](QQuickItem* item) {
            if (shown(item) && item->isEnabled() && item->inherits("QQuickAbstractButton") &&
                item->property("text").toString() == QString::fromUtf8(title))
                button = item;
        });
        ASSERT_TRUE(button);
        button->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(turnUntil([&] { return button->hasActiveFocus(); }));

        hub.hasStrokes = true;
        model.rebuild();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(button) << "the button was replaced";
        EXPECT_TRUE(button->hasActiveFocus());
        EXPECT_EQ(window->activeFocusItem(), button.data());
        EXPECT_TRUE(shown(button));
        window->close();
    }
}

// Tab and Shift+Tab reach every control of the window; each one the focus
// lands on inside the scrolling column or the requests is scrolled into view.
TEST(MainWindowLayoutTest, EveryControlTheKeyboardReachesIsScrolledIntoView) {
    guiApp();
    HubSnapshot hub = chosen();
    for (const char* name : {"Ann", "Bo", "Cy"})
        hub.waitingPeople.push_back(person(name, name, name, Channel::network, "1A2B-3C4D-5E6F"));
    RecordingHubActions actions;
    MainWindowModel model([&] { return hub; }, actions);
    QQmlApplicationEngine engine;
    QQuickWindow* window = shownWindow(engine, model);
    ASSERT_NE(window, nullptr);
    // The scrolling areas: the column and the requests.
    std::vector<QQuickItem*> areas;
    eachItem(window->contentItem(), [&](QQuickItem* item) {
        if (item->inherits("QQuickFlickable") && item->property("contentItem").value<QQuickItem*>())
            areas.push_back(item);
    });
    ASSERT_GE(areas.size(), 2u);
    const auto areaOf = [&](QQuickItem* item) -> QQuickItem* {
        for (QQuickItem* p = item; p; p = p->parentItem())
            for (QQuickItem* area : areas)
                if (p == area->property("contentItem").value<QQuickItem*>()) return area;
        return nullptr;
    };
    int reached = 0;
    double furthest = 0;
    for (const Qt::KeyboardModifiers direction : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        for (int press = 0; press < 80; ++press) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, direction);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, direction);
            QCoreApplication::sendEvent(window, &down);
            QCoreApplication::sendEvent(window, &up);
            QCoreApplication::processEvents();
            QQuickItem* focused = window->activeFocusItem();
            QQuickItem* area = focused ? areaOf(focused) : nullptr;
            if (!area) continue;
            ++reached;
            furthest = std::max(furthest, area->property("contentY").toDouble());
            const double top = focused->mapToItem(area, QPointF(0, 0)).y();
            EXPECT_TRUE(top >= 0 && top + focused->height() <= area->height())
                << describe(focused) << " focused at " << top << " in an area " << area->height() << " high";
        }
    }
    EXPECT_GT(reached, 0);
    EXPECT_GT(furthest, 0) << "nothing needed scrolling";
    window->close();
}

}  // namespace
}  // namespace vel::ui
