// The desktop's reduce-motion setting, from a settings portal written after
// its published interface on a private session bus, or from GTK's settings
// file where no portal answers.

#include "platform/linux/dbus/DesktopMotion.h"

#include <QDBusVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/QtTestLoop.h"
#include "support/SessionBusTest.h"
#include "support/TempDir.h"

namespace vel {
namespace {

using test::runLoopUntil;

// org.freedesktop.portal.Settings as xdg-desktop-portal serves it: Read
// answers a variant holding the value's own variant; an unknown key is an
// error.
struct FakeSettingsPortal {
    explicit FakeSettingsPortal(const QString& address)
        : service(address, DesktopMotion::portalService, DesktopMotion::portalPath, DesktopMotion::portalInterface) {
        service.handlers["Read"] = [this](const QDBusMessage& call) {
            const auto found =
                values.find({call.arguments().value(0).toString(), call.arguments().value(1).toString()});
            if (found == values.end())
                return std::optional(call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                           QStringLiteral("Requested setting not found")));
            return std::optional(
                call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(found->second))))));
        };
    }
    void change(const QString& space, const QString& key, const QVariant& value) {
        values[{space, key}] = value;
        service.emitSignal("SettingChanged", {space, key, QVariant::fromValue(QDBusVariant(value))});
    }

    test::FakeBusService service;
    std::map<std::pair<QString, QString>, QVariant> values;
};

struct DesktopMotionTest : test::SessionBusTest {
    std::unique_ptr<DesktopMotion> follow(QDBusConnection bus) {
        auto motion = std::make_unique<DesktopMotion>(std::move(bus), folder / "settings.ini");
        motion->onChange.listen([this](bool reduce) { heard.push_back(reduce); });
        return motion;
    }

    test::TempDir folder;
    std::vector<bool> heard;
};

TEST_F(DesktopMotionTest, ThePortalsSettingIsReadAndFollowed) {
    FakeSettingsPortal portal(address);
    portal.values[{"org.gnome.desktop.interface", "enable-animations"}] = false;
    ASSERT_TRUE(portal.service.start());
    // The file says otherwise: the portal speaks for the desktop.
    test::writeFile(folder / "settings.ini", "[Settings]\ngtk-enable-animations=true\n");
    const auto motion = follow(client->bus());
    ASSERT_TRUE(runLoopUntil([&] { return motion->reduce().has_value(); }, 10));
    EXPECT_EQ(heard, std::vector<bool>{true}) << "animations off on the desktop means less motion here";

    portal.change("org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 2; }, 10));
    EXPECT_FALSE(heard.back());
    // The appearance setting, where the portal has it, asks for less motion
    // whatever the animations switch says.
    portal.change("org.freedesktop.appearance", "reduced-motion", QVariant::fromValue(1u));
    ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 3; }, 10));
    EXPECT_TRUE(heard.back());
    portal.change("org.freedesktop.appearance", "reduced-motion", QVariant::fromValue(0u));
    ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 4; }, 10));
    EXPECT_FALSE(heard.back());
}

TEST_F(DesktopMotionTest, WithoutAPortalGtksSettingsFileDecides) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool reduce;
    };
    const Case cases[] = {
        {"animations off", "[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations = false\n", true},
        {"animations off, written as 0", "[Settings]\ngtk-enable-animations=0\n", true},
        {"animations on", "[Settings]\ngtk-enable-animations=true\n", false},
        {"the key in another group", "[Other]\ngtk-enable-animations=false\n", false},
        {"no file", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        std::filesystem::remove(folder / "settings.ini");
        if (c.file) test::writeFile(folder / "settings.ini", *c.file);
        // No portal on this bus: its calls fail at once.
        const auto motion = follow(client->bus());
        ASSERT_TRUE(runLoopUntil([&] { return motion->reduce().has_value(); }, 10));
        EXPECT_EQ(heard, std::vector<bool>{c.reduce});
        // Without any bus, the file alone, at once.
        heard.clear();
        const auto offline = follow(QDBusConnection(QStringLiteral("no such bus")));
        EXPECT_EQ(offline->reduce(), c.reduce);
    }
}

}  // namespace
}  // namespace vel
