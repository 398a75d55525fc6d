#include "platform/linux/permissions/LinuxPermissionCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>

#include <filesystem>
#include <memory>
#include <string>

#include "base/SerialQueue.h"
#include "platform/linux/qt/QtMainQueue.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::XServer;

constexpr double limit = 30;

// A program of the test's own that runs under another name, as the
// presentation program's process would.
class Renamed : public test::ChildProcess {
public:
    Renamed(const fs::path& folder, const std::string& name) {
        const fs::path copy = folder / name;
        fs::copy_file("/bin/sleep", copy);
        fs::permissions(copy, fs::perms(0755));
        start({copy.string(), "600"}, {.output = Stream::inherited, .errors = Stream::inherited});
    }
};

class PermissionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = XServer::missing()) GTEST_SKIP() << *why;
        if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (::access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) GTEST_SKIP() << "at-spi2-core is not installed";
        ASSERT_TRUE(x.start()) << x.failure;
        test::qtApp();
        sessionAddress = bus.start();
        ASSERT_FALSE(sessionAddress.empty());
        // The accessibility bus launcher keeps its switch in GSettings; with
        // no settings service on the private bus, the default backend would
        // turn every change straight back. It starts on the first call.
        QDBusMessage environment = QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment");
        qDBusRegisterMetaType<QMap<QString, QString>>();
        environment << QVariant::fromValue(QMap<QString, QString>{{"GSETTINGS_BACKEND", "memory"}});
        const QDBusMessage reply = connection().call(environment, QDBus::Block, 20000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const std::string root = fs::canonical(dir.path()).string();
        options.program = root + "/build/bin/Vellora";
        options.builtVersion = "1.0";
        options.display = x.name;
        options.sessionBus = sessionAddress;
        options.copies.folders = {root + "/data/applications"};
        options.copies.self = options.program;
        options.copies.places = installed_copies::Places::system(root, root + "/home", root + "/data");
        fs::create_directories(root + "/build/bin");
        test::writeFile(options.program, "this copy");
    }

    void make() { check = std::make_unique<LinuxPermissionCheck>(queue, work, options); }
    void start() {
        check->start([this] { ++changes; });
    }
    bool waitFor(const std::function<bool(const PermissionFacts&)>& holds) {
        return test::runLoopUntil([&] { return holds(check->facts()); }, limit);
    }

    // The desktop's accessibility switch, as a settings panel flips it.
    void setAccessibility(bool on) {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
        call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
             << QVariant::fromValue(QDBusVariant(on));
        const QDBusMessage reply = connection().call(call, QDBus::Block, 30000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QDBusConnection connection() {
        return QDBusConnection::connectToBus(QString::fromStdString(sessionAddress), connectionName);
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(connectionName); }

    XServer x;
    test::PrivateBus bus{test::PrivateBus::Type::session, {"/usr/share/dbus-1/services/org.a11y.Bus.service"}};
    const QString connectionName = QStringLiteral("vel-permissions-test");
    std::string sessionAddress;
    test::TempDir dir;
    QtMainQueue queue;
    std::shared_ptr<ThreadSerialQueue> work = std::make_shared<ThreadSerialQueue>("Vellora.permissions");
    LinuxPermissionCheck::Options options;
    std::unique_ptr<LinuxPermissionCheck> check;
    int changes = 0;
};

TEST_F(PermissionCheckTest, AccessibilityFollowsTheDesktopSwitchAndScreenRecordingTheDisplay) {
    setAccessibility(false);
    make();
    start();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.screenRecording; }));
    EXPECT_FALSE(check->facts().accessibility);

    setAccessibility(true);
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) { return f.accessibility; }));
    const int seen = changes;
    EXPECT_GT(seen, 0);

    setAccessibility(false);
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) { return !f.accessibility; }));
    EXPECT_GT(changes, seen);
    EXPECT_TRUE(check->facts().screenRecording);
}

TEST_F(PermissionCheckTest, WithoutADisplayNeitherPermissionHolds) {
    setAccessibility(true);
    // A display no server answers on: no XTest to press keys, no screen.
    options.display = ":" + std::to_string(7000 + ::getpid() % 1000);
    make();
    start();
    // The copy's facts and the first lookup's automation both arrive.
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return !f.automation.empty() && !f.copy.kind.empty(); }));
    EXPECT_FALSE(check->facts().accessibility);
    EXPECT_FALSE(check->facts().screenRecording);

    // In a Wayland session the display's screen does not count either.
    options.display = x.name;
    options.wayland = true;
    make();
    start();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.accessibility; }));
    EXPECT_FALSE(check->facts().screenRecording);
}

TEST_F(PermissionCheckTest, InAWaylandSessionScreenRecordingIsThePresentersChoiceInThePortal) {
    setAccessibility(true);
    options.wayland = true;
    bool chosen = false;
    options.screenChosen = [&chosen] { return chosen; };
    make();
    start();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.accessibility; }));
    EXPECT_TRUE(check->facts().screenRecordingByPortal);
    EXPECT_FALSE(check->facts().screenRecording);
    chosen = true;
    check->refresh();
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) { return f.screenRecording; }));

    // An X11 session reads its display, whatever a portal says.
    options.wayland = false;
    chosen = false;
    make();
    start();
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) { return f.screenRecording; }));
    EXPECT_FALSE(check->facts().screenRecordingByPortal);
}

TEST_F(PermissionCheckTest, APresentationProgramIsAllowedWhileItRuns) {
    options.targets = {{"LibreOffice Impress", {"soffice.bin"}}};
    make();
    start();
    EXPECT_EQ(check->facts().targets, (std::vector<std::string>{"LibreOffice Impress"}));
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) {
        return f.automation ==
               std::map<std::string, AutomationStatus>{{"LibreOffice Impress", AutomationStatus::notRunning}};
    }));
    Renamed impress(dir.path(), "soffice.bin");
    ASSERT_TRUE(impress.running());
    EXPECT_TRUE(waitFor(
        [](const PermissionFacts& f) { return f.automation.at("LibreOffice Impress") == AutomationStatus::allowed; }));
    impress.stop();
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) {
        return f.automation.at("LibreOffice Impress") == AutomationStatus::notRunning;
    }));
}

TEST_F(PermissionCheckTest, OtherCopiesAndThisCopysFacts) {
    const std::string root = fs::canonical(dir.path()).string();
    const std::string other = root + "/opt/Vellora/Vellora";
    fs::create_directories(root + "/opt/Vellora");
    test::writeFile(other, "another copy");
    fs::create_directories(root + "/home/src/build");
    test::writeFile(root + "/home/src/build/Vellora", "a build");
    fs::create_directories(root + "/data/applications");
    test::writeFile(root + "/data/applications/a.desktop", "[Desktop Entry]\nType=Application\nExec=" + other + "\n");
    test::writeFile(root + "/data/applications/b.desktop",
                    "[Desktop Entry]\nType=Application\nExec=" + root + "/home/src/build/Vellora\n");
    test::writeFile(root + "/data/applications/c.desktop",
                    "[Desktop Entry]\nType=Application\nExec=" + options.program + " %U\n");
    test::writeFile(root + "/build/bin/bundle.json",
                    R"({"identifier":"local.brindle.Vellora","version":"2.1","build":7})");
    make();
    // The copy's path is there at once; the rest a moment later.
    EXPECT_EQ(check->facts().copy.path, options.program);
    start();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.buildCopies == 1 && !f.copy.version.empty(); }));
    EXPECT_EQ(check->facts().others, (std::vector<std::string>{other}));
    EXPECT_EQ(check->facts().copy.version, "2.1 (7)");
    EXPECT_EQ(check->facts().copy.signer, "Not signed");
    EXPECT_EQ(check->facts().copy.team, "");
    EXPECT_EQ(check->facts().copy.kind, "Unsigned or ad-hoc build");

    // A copy removed while the tab shows goes from the list.
    fs::remove(other);
    EXPECT_TRUE(waitFor([](const PermissionFacts& f) { return f.others.empty(); }));
    EXPECT_EQ(check->facts().buildCopies, 1);
}

TEST_F(PermissionCheckTest, StoppedItCallsNobodyAndGoneItReceivesNothing) {
    make();
    start();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.screenRecording; }));
    check->stop();
    const int seen = changes;
    // A lookup asked for after stopping still lands in the facts, quietly.
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/opt/V");
    test::writeFile(root + "/opt/V/Vellora", "another copy");
    fs::create_directories(root + "/data/applications");
    test::writeFile(root + "/data/applications/v.desktop",
                    "[Desktop Entry]\nType=Application\nExec=" + root + "/opt/V/Vellora\n");
    check->refresh();
    ASSERT_TRUE(waitFor([](const PermissionFacts& f) { return f.others.size() == 1; }));
    EXPECT_EQ(changes, seen);

    // A lookup under way when the checker goes is dropped, not delivered to
    // freed memory (AddressSanitizer watches this): the marker queued behind
    // it comes back after its result would have.
    check->refresh();
    check.reset();
    bool marker = false;
    work->async([this, &marker] { queue.post([&marker] { marker = true; }); });
    EXPECT_TRUE(test::runLoopUntil([&] { return marker; }, limit));
}

}  // namespace
}  // namespace vel
