#include "ui/main/RequestsBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHubActions.h"
#include "TestPeople.h"

namespace vel::ui {
namespace {

TEST(RequestCardTest, AnEncryptedDeviceShowsWhoAsksItsChannelAndTheCodeSpelledForScreenReaders) {
    HubSnapshot hub;
    hub.waitingPeople = {test::person("p1", "Ana", "iPhone", Channel::network, "1A2B-3C4D-5E6F")};
    const RequestsBar bar = makeRequestsBar(hub);
    ASSERT_EQ(bar.cards.size(), 1u);
    const RequestCard& card = bar.cards[0];
    EXPECT_EQ(card.title, "Ana wants to draw");
    EXPECT_EQ(card.channel, "iPhone · Wi-Fi");
    ASSERT_TRUE(card.showsCode());
    EXPECT_EQ(card.code, "1A2B-3C4D-5E6F") << "shown exactly as the participant carries it";
    EXPECT_EQ(card.codeAccessibleLabel, "Code 1 A 2 B - 3 C 4 D - 5 E 6 F") << "14 characters, hyphens included";
    EXPECT_FALSE(card.notEncrypted);
    EXPECT_TRUE(card.alwaysAllow) << "a new request starts ticked";
    EXPECT_FALSE(card.showsBrowserNote);
}

struct ChannelCase {
    const char* name;
    const char* device;
    Channel transport;
    const char* channel;
    bool browserNote;
};

class RequestChannelTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(RequestChannelTest, TheChannelLineAndTheTypedNamesNoteFollowTheDeviceAndItsTransport) {
    HubSnapshot hub;
    hub.waitingPeople = {test::person("p1", "Ana", GetParam().device, GetParam().transport)};
    const RequestCard card = makeRequestsBar(hub).cards.at(0);
    EXPECT_EQ(card.channel, GetParam().channel);
    EXPECT_EQ(card.showsBrowserNote, GetParam().browserNote);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RequestChannelTest,
    ::testing::Values(
        ChannelCase{"wifi", "iPad", Channel::network, "iPad · Wi-Fi", false},
        ChannelCase{"bluetooth", "iPhone", Channel::bluetooth, "iPhone · Bluetooth", false},
        ChannelCase{"usb", "iPad", Channel::usb, "iPad · USB", false},
        ChannelCase{"canvas", "Chrome browser", Channel::local, "Vellora Canvas", true},
        ChannelCase{"plainBrowser", "Safari browser on iPhone", Channel::network, "Safari browser on iPhone", true},
        ChannelCase{"upperCase", "Chrome BROWSER", Channel::network, "Chrome BROWSER", true},
        ChannelCase{"mixedCase", "Edge BrOwSeR", Channel::network, "Edge BrOwSeR", true},
        // Non-ASCII text takes the full case folding: the long s folds to "s".
        ChannelCase{"foldedNonAscii", "Navigateur BROWſER é", Channel::network, "Navigateur BROWſER é", true},
        ChannelCase{"nonAsciiWithout", "Navigateur Web é", Channel::network, "Navigateur Web é · Wi-Fi", false},
        ChannelCase{"brokenWord", "brow ser", Channel::usb, "brow ser · USB", false},
        ChannelCase{"emptyDevice", "", Channel::bluetooth, " · Bluetooth", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestCardTest, ADeviceWithoutACodeShowsNeitherTheLeadNorACode) {
    HubSnapshot hub;
    hub.waitingPeople = {test::person("p1", "Ana", "iPad", Channel::usb)};
    const RequestCard card = makeRequestsBar(hub).cards.at(0);
    EXPECT_FALSE(card.showsCode());
    EXPECT_EQ(card.codeAccessibleLabel, "");
}

TEST(RequestCardTest, CodesAreSpelledByTheCharactersPeopleSeeNotByBytes) {
    struct Row {
        std::string code;
        std::string spelled;
    };
    const std::vector<Row> rows = {
        {"AB", "Code A B"},
        // e with a combining acute accent is one character.
        {"e\xCC\x81"
         "1",
         "Code e\xCC\x81 1"},
        // A family emoji joined with zero-width joiners is one character.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7-7",
         "Code \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 - 7"},
        {"\xD9\xA1\xD9\xA2", "Code \xD9\xA1 \xD9\xA2"},
    };
    for (const Row& row : rows) {
        HubSnapshot hub;
        hub.waitingPeople = {test::person("p1", "Ana", "iPhone", Channel::bluetooth, row.code)};
        EXPECT_EQ(makeRequestsBar(hub).cards.at(0).codeAccessibleLabel, row.spelled) << row.code;
    }
}

TEST(RequestCardTest, AllowRemembersUnlessTheBoxWasUntickedAndTheBoxEditsTheHubsChoice) {
    HubSnapshot hub;
    hub.waitingPeople = {test::phone("p1"), test::phone("p2")};
    hub.alwaysAllowOff = {"p2"};
    const RequestsBar bar = makeRequestsBar(hub);

    const RequestCard& ticked = bar.cards.at(0);
    EXPECT_TRUE(ticked.alwaysAllow);
    EXPECT_EQ(test::callsOf(ticked.allow), (std::vector<std::string>{"approveController(p1, true)"}));
    ASSERT_TRUE(ticked.toggleAlwaysAllow);
    EXPECT_EQ(test::callsOf(*ticked.toggleAlwaysAllow), (std::vector<std::string>{"setAlwaysAllow(p1, false)"}));

    const RequestCard& unticked = bar.cards.at(1);
    EXPECT_FALSE(unticked.alwaysAllow);
    EXPECT_EQ(test::callsOf(unticked.allow), (std::vector<std::string>{"approveController(p2, false)"}));
    ASSERT_TRUE(unticked.toggleAlwaysAllow);
    EXPECT_EQ(test::callsOf(*unticked.toggleAlwaysAllow), (std::vector<std::string>{"setAlwaysAllow(p2, true)"}));

    EXPECT_EQ(test::callsOf(ticked.deny), (std::vector<std::string>{"removeController(p1)"}));
}

TEST(RequestCardTest, AnUnencryptedGuestGetsTheWarningInsteadOfTheBox) {
    HubSnapshot hub;
    hub.waitingPeople = {test::person("g1", "Guest", "Firefox browser", Channel::network)};
    hub.plainGuests = {"g1"};
    const RequestCard card = makeRequestsBar(hub).cards.at(0);
    EXPECT_TRUE(card.notEncrypted);
    EXPECT_FALSE(card.toggleAlwaysAllow);
    EXPECT_TRUE(card.showsBrowserNote);
    // The hub never remembers a plain guest, whatever the card sends.
    EXPECT_EQ(test::callsOf(card.allow), (std::vector<std::string>{"approveController(g1, true)"}));
}

TEST(RequestCardTest, TheNotificationNoteShowsOnlyInTheFirstRequestsOfAHubThatNotifies) {
    struct Row {
        bool first, services, notifies, shown;
    };
    for (const Row row : {Row{true, true, true, true}, Row{false, true, true, false}, Row{true, false, true, false},
                          Row{true, true, false, false}}) {
        HubSnapshot hub;
        hub.waitingPeople = {test::phone("p1"), test::phone("p2")};
        hub.firstRequestThisSession = row.first;
        hub.servicesOn = row.services;
        hub.notificationsAvailable = row.notifies;
        for (const RequestCard& card : makeRequestsBar(hub).cards) {
            EXPECT_EQ(card.showsNotificationNote, row.shown) << row.first << row.services << row.notifies;
        }
    }
}

TEST(RequestsBarTest, OneCardTakesItsHeightAndMoreScrollInTheHubsOrder) {
    HubSnapshot hub;
    EXPECT_FALSE(makeRequestsBar(hub).shown());

    hub.waitingPeople = {test::phone("b")};
    EXPECT_EQ(makeRequestsBar(hub).scroll, RequestsScroll::natural);
    EXPECT_EQ(makeRequestsBar(hub).count, "") << "one card needs no count";

    hub.waitingPeople = {test::phone("b", "Bo"), test::phone("a", "Al"), test::phone("c", "Cy")};
    const RequestsBar bar = makeRequestsBar(hub);
    EXPECT_EQ(bar.scroll, RequestsScroll::fixedHeight);
    ASSERT_EQ(bar.cards.size(), 3u);
    EXPECT_EQ(bar.cards[0].id, "b");
    EXPECT_EQ(bar.cards[1].id, "a");
    EXPECT_EQ(bar.cards[2].id, "c");
    // Only the first card fits the strip: the count says more wait, and each
    // card can be reached by its device's name.
    EXPECT_EQ(bar.count, "3 devices want to draw");
    EXPECT_EQ(bar.cards[1].jumpTitle, "Al");
    EXPECT_EQ(bar.cards[1].jumpAccessibleLabel, "Show the request from Al");

    // A long name is cut by the characters people see, never inside one.
    hub.waitingPeople[0].name = "Ana's iPad with a long name";
    hub.waitingPeople[1].name = std::string(19, 'e') + "\U0001F469\u200D\U0001F4BB" + "x";
    const RequestsBar cut = makeRequestsBar(hub);
    EXPECT_EQ(cut.cards[0].jumpTitle, "Ana's iPad with a l\u2026");
    EXPECT_EQ(cut.cards[0].jumpAccessibleLabel, "Show the request from Ana's iPad with a long name");
    EXPECT_EQ(cut.cards[1].jumpTitle, std::string(19, 'e') + "\u2026");
}

}  // namespace
}  // namespace vel::ui
