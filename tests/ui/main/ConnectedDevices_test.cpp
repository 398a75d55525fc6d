#include "ui/main/ConnectedDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHubActions.h"
#include "TestPeople.h"

namespace vel::ui {
namespace {

TEST(ConnectedDevicesTest, WithNoDeviceTheCardSaysSo) {
    const ConnectedDevices section = makeConnectedDevices(HubSnapshot{});
    EXPECT_TRUE(section.empty());
    EXPECT_EQ(connected_devices::emptyText, "No devices connected");
    EXPECT_FALSE(connected_devices::card.showsSubtitle());
}

struct RowCase {
    const char* name;
    ControllerParticipant person;
    bool remembered;
    const char* symbol;
    const char* channel;
    bool removable;
};

class DeviceRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(DeviceRowTest, EachRowShowsItsChannelItsTrustAndOnlyTheButtonsThatApply) {
    HubSnapshot hub;
    hub.connectedPeople = {GetParam().person};
    if (GetParam().remembered)
        hub.rememberedDevices = {test::remembered("other"), test::remembered(GetParam().person.id)};
    const ConnectedDevices section = makeConnectedDevices(hub);
    ASSERT_EQ(section.rows.size(), 1u);
    const DeviceRow& row = section.rows[0];
    EXPECT_EQ(row.symbol, GetParam().symbol);
    EXPECT_EQ(row.name, GetParam().person.name);
    EXPECT_EQ(row.channel, GetParam().channel);
    EXPECT_EQ(row.remembered, GetParam().remembered) << "Forget shows only for remembered devices";
    EXPECT_EQ(row.removable, GetParam().removable);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceRowTest,
    ::testing::Values(RowCase{"rememberedWifi", test::phone("p1"), true, "wifi", "iPhone · Wi-Fi · Always allowed",
                              true},
                      RowCase{"wifi", test::phone("p1"), false, "wifi", "iPhone · Wi-Fi", true},
                      RowCase{"usb", test::person("tablet-4", "Pad", "iPad", Channel::usb), false, "cable.connector",
                              "iPad · USB", true},
                      RowCase{"bluetooth", test::person("b1", "Bea", "iPhone", Channel::bluetooth), true,
                              "antenna.radiowaves.left.and.right", "iPhone · Bluetooth · Always allowed", true},
                      RowCase{"canvas", test::canvasWindow(), false, "desktopcomputer", "Vellora Canvas", false},
                      RowCase{"rememberedCanvas", test::canvasWindow(), true, "desktopcomputer",
                              "Vellora Canvas · Always allowed", false},
                      RowCase{"plainGuest", test::person("g1", "Guest", "Firefox browser", Channel::network), false,
                              "wifi", "Firefox browser", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectedDevicesTest, RowsFollowTheHubsOrderAndTheirButtonsActOnTheirDevice) {
    HubSnapshot hub;
    hub.connectedPeople = {test::phone("z"), test::canvasWindow(), test::phone("a")};
    const ConnectedDevices section = makeConnectedDevices(hub);
    ASSERT_EQ(section.rows.size(), 3u);
    EXPECT_EQ(section.rows[0].id, "z");
    EXPECT_EQ(section.rows[1].id, "mac-local");
    EXPECT_EQ(section.rows[2].id, "a");
    EXPECT_EQ(test::callsOf(section.rows[0].forget), (std::vector<std::string>{"forgetDevice(z)"}));
    EXPECT_EQ(test::callsOf(section.rows[2].remove), (std::vector<std::string>{"removeController(a)"}));
}

}  // namespace
}  // namespace vel::ui
