#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "drawing/CommandKinds.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::FakeInkOverlay;
using test::HubFixture;

using test::credentialC;

InkCommand command(std::int64_t id, std::string kind) {
    return test::ink::command(std::move(kind), id);
}

// A text mark named after its event id, so the model shows which events ran
// and in which order.
InkCommand marked(std::int64_t id) {
    InkCommand c = command(id, "textUpsert");
    InkStroke text;
    text.id = "t" + std::to_string(id);
    text.color = "#111111";
    text.text = "x";
    text.fontSize = 20;
    text.points = {InkPoint{0.5, 0.5, 1}};
    c.stroke = text;
    return c;
}

InkCommand begin(std::int64_t id, const std::string& strokeID, const std::string& tool = "pen",
                 std::size_t points = 2) {
    std::vector<InkPoint> along;
    for (std::size_t i = 0; i < points; ++i) along.push_back(InkPoint{0.1, 0.1 + 0.0001 * double(i), 0.5});
    return test::ink::begin(test::ink::stroke(strokeID, tool, "#FF3B30", 4, std::move(along)), id);
}

InkCommand points(std::int64_t id, const std::string& strokeID, std::size_t count = 3) {
    return test::ink::points(strokeID, std::vector<InkPoint>(count, InkPoint{0.4, 0.6, 0.7}), id);
}

InkCommand end(std::int64_t id, const std::string& strokeID) {
    return test::ink::end(strokeID, id);
}

std::vector<InkCommand> markedBatch(const std::vector<std::int64_t>& ids) {
    std::vector<InkCommand> batch;
    for (std::int64_t id : ids) batch.push_back(marked(id));
    return batch;
}

class IntakeTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<Hub> hub;

    void SetUp() override {
        overlay = std::make_shared<FakeInkOverlay>();
        HubServices s = services();
        s.overlay = overlay;
        hub = Hub::create(std::move(s));
    }

    void admit(const std::string& id, Channel channel = Channel::network) {
        ASSERT_EQ(hub->participants().registerDevice(id, credentialC, "Device", "iPhone", channel, Trust::alwaysAllowed,
                                                     "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
    }
    // A browser that joined through the any-browser link, let in.
    void admitPlainGuest(const std::string& id) {
        ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*hub, id, credentialC)), "pending");
        hub->participants().approve(id, clock.now());
        ASSERT_TRUE(hub->plainGuestsController().plainGuests().contains(id));
    }

    // Ids of the text marks in the drawing, oldest first.
    std::vector<std::int64_t> appliedMarks() const {
        std::vector<std::int64_t> ids;
        for (const InkStroke& stroke : hub->model().strokes()) {
            if (stroke.tool == "text") ids.push_back(std::stoll(stroke.id.substr(1)));
        }
        return ids;
    }

    std::optional<std::int64_t> ack(const std::string& client) const {
        auto it = hub->deviceApi().lastIDs().find(client);
        if (it == hub->deviceApi().lastIDs().end()) return std::nullopt;
        return it->second;
    }
};

// ---- Ids ----------------------------------------------------------------------

TEST_F(IntakeTest, OnlyIdsAboveTheLastAcknowledgedOneAreApplied) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    struct Step {
        std::vector<std::int64_t> batch;
        std::vector<std::int64_t> applied;  // by this batch, in order
        std::int64_t ack;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"first batch, then resent, then out of order",
         {{{1, 2, 3}, {1, 2, 3}, 3}, {{1, 2, 3}, {}, 3}, {{5, 4, 6}, {5, 6}, 6}}},
        {"equal ids inside one batch", {{{1, 1, 2, 2}, {1, 2}, 2}}},
        {"gaps are fine", {{{10, 20}, {10, 20}, 20}, {{15, 21}, {21}, 21}}},
        {"a restart below the old maximum waits until it passes it", {{{50}, {50}, 50}, {{1, 2, 51}, {51}, 51}}},
        {"zero and negative ids of a new client", {{{0, -4}, {}, 0}, {{1}, {1}, 1}}},
        {"empty batch of a new client", {{{}, {}, 0}}},
        {"the largest id ends the numbering", {{{top}, {top}, top}, {{1, top}, {}, top}}},
    };
    for (const Case& c : cases) {
        SetUp();
        admit("phone");
        std::vector<std::int64_t> expected;
        for (const Step& step : c.steps) {
            hub->deviceApi().applyRemote(markedBatch(step.batch), "phone", Channel::network);
            expected.insert(expected.end(), step.applied.begin(), step.applied.end());
            EXPECT_EQ(appliedMarks(), expected) << c.name;
            EXPECT_EQ(ack("phone"), step.ack) << c.name;
        }
    }
}

TEST_F(IntakeTest, TheCoreApplyNeitherAcknowledgesSkippedIdsNorCreatesEntriesForThem) {
    admit("owner", Channel::local);
    hub->deviceApi().apply(markedBatch({0, -1}), "owner");
    EXPECT_FALSE(ack("owner").has_value());
    hub->deviceApi().apply(markedBatch({3, 2}), "owner");
    EXPECT_EQ(appliedMarks(), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ack("owner"), 3);
}

TEST_F(IntakeTest, ClientsAreCountedApart) {
    admit("a");
    admit("b");
    auto tagged = [](std::int64_t id, const std::string& tag) {
        InkCommand c = marked(id);
        c.stroke->id = tag + std::to_string(id);
        return c;
    };
    hub->deviceApi().applyRemote({tagged(1, "a"), tagged(2, "a")}, "a", Channel::network);
    hub->deviceApi().applyRemote({tagged(1, "b"), tagged(5, "b")}, "b", Channel::network);
    hub->deviceApi().applyRemote({tagged(2, "a"), tagged(3, "a")}, "a", Channel::network);
    std::vector<std::string> ids;
    for (const InkStroke& stroke : hub->model().strokes()) ids.push_back(stroke.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2", "b1", "b5", "a3"}));
    EXPECT_EQ(ack("a"), 3);
    EXPECT_EQ(ack("b"), 5);
}

// ---- Who may send ---------------------------------------------------------------

TEST_F(IntakeTest, NothingFromAClientThePresenterHasNotLetInIsAppliedOrRemembered) {
    struct Case {
        const char* name;
        std::function<void(Hub&, double)> prepare;
        std::string sender;
    };
    auto join = [](Hub& hub, const std::string& id, Trust trust, double now) {
        hub.participants().registerDevice(id, credentialC, "Device", "iPhone", Channel::network, trust, "",
                                          Rejoin::fresh, now);
    };
    const std::vector<Case> cases = {
        {"never joined", [](Hub&, double) {}, "stranger"},
        {"waiting for approval", [&](Hub& h, double now) { join(h, "waiting", Trust::askPresenter, now); }, "waiting"},
        {"declined by the presenter",
         [&](Hub& h, double now) {
             join(h, "declined", Trust::askPresenter, now);
             h.participants().remove("declined");
         },
         "declined"},
        {"left",
         [&](Hub& h, double now) {
             join(h, "left", Trust::alwaysAllowed, now);
             h.participants().leave("left", credentialC);
         },
         "left"},
        {"forgotten",
         [&](Hub& h, double now) {
             join(h, "forgotten", Trust::alwaysAllowed, now);
             h.participants().forget("forgotten");
         },
         "forgotten"},
        // Another spelling of the same text would otherwise grow entries of
        // its own for every variant a device cares to send.
        {"another spelling of an approved id",
         [&](Hub& h, double now) { join(h, "caf\xC3\xA9", Trust::alwaysAllowed, now); }, "cafe\xCC\x81"},
        {"the computer's own client", [](Hub&, double) {}, "local"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare(*hub, clock.now());
        std::vector<InkCommand> batch = markedBatch({1, 2});
        batch.push_back(begin(3, "s"));
        for (Channel channel : {Channel::network, Channel::bluetooth}) {
            hub->deviceApi().applyRemote(batch, c.sender, channel);
        }
        hub->deviceApi().apply(batch, c.sender);
        EXPECT_TRUE(appliedMarks().empty()) << c.name;
        EXPECT_TRUE(hub->model().drafts().empty()) << c.name;
        EXPECT_TRUE(hub->deviceApi().lastIDs().empty()) << c.name;
        EXPECT_TRUE(hub->deviceApi().inputTimes().empty()) << c.name;
        EXPECT_TRUE(overlay->played.empty()) << c.name;
    }
}

TEST_F(IntakeTest, EachChannelDropsTheKindsItMayNotSendButAcknowledgesThem) {
    enum class Sender { wifi, bluetooth, plainGuest };
    struct Case {
        Sender sender;
        const char* kind;
        bool applied;
    };
    const std::vector<Case> cases = {
        {Sender::wifi, "previewQuality", true},       {Sender::bluetooth, "previewQuality", false},
        {Sender::plainGuest, "previewQuality", true}, {Sender::wifi, "importImage", true},
        {Sender::bluetooth, "importImage", false},    {Sender::plainGuest, "importImage", false},
        {Sender::wifi, "imagePosition", true},        {Sender::bluetooth, "imagePosition", true},
        {Sender::plainGuest, "imagePosition", false}, {Sender::plainGuest, "textUpsert", true},
        {Sender::plainGuest, "hideImage", false},     {Sender::wifi, "hideImage", true},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.sender == Sender::plainGuest) {
            admitPlainGuest("dev");
        } else {
            admit("dev", c.sender == Sender::bluetooth ? Channel::bluetooth : Channel::network);
        }
        hub->model().showImage("img");
        const std::string noticeBefore = test::noticeSeenBy(*hub, "dev");

        InkCommand event = command(7, c.kind);
        if (event.kind == "previewQuality") event.name = "detail";
        if (event.kind == "importImage") event.imageData = "not an image";
        if (event.kind == "imagePosition") {
            event.x = 0.2;
            event.y = 0.3;
        }
        if (event.kind == "textUpsert") event = marked(7);
        // Something every channel may send, after it, shows the batch went on.
        std::vector<InkCommand> batch = {event, marked(8)};
        hub->deviceApi().applyRemote(batch, "dev",
                                     c.sender == Sender::bluetooth ? Channel::bluetooth : Channel::network);

        bool changed = false;
        if (event.kind == "previewQuality") changed = hub->liveViewController().previewQuality.get() == "detail";
        if (event.kind == "importImage") changed = test::noticeSeenBy(*hub, "dev") != noticeBefore;
        if (event.kind == "imagePosition") changed = hub->model().image() && hub->model().image()->x == 0.2;
        if (event.kind == "textUpsert") changed = appliedMarks() == std::vector<std::int64_t>{7, 8};
        if (event.kind == "hideImage") changed = !hub->model().image().has_value();
        EXPECT_EQ(changed, c.applied) << c.kind << " from sender " << static_cast<int>(c.sender);
        EXPECT_EQ(appliedMarks().back(), 8) << c.kind;
        EXPECT_EQ(ack("dev"), 8) << c.kind;
    }
}

// Every kind a device may send, on every channel, goes as its traits say. A
// stroke "s" (or laser "l") is in progress; the kind comes bare, in a batch of
// its own. It reached the router when the device's input time came back or
// the stroke in progress went with it.
TEST_F(IntakeTest, EveryKindIsTreatedAsItsTraitsSayOnEveryChannel) {
    enum class Sender { wifi, bluetooth, plainGuest };
    for (const CommandKind& kind : commandkinds::all) {
        for (Sender sender : {Sender::wifi, Sender::bluetooth, Sender::plainGuest}) {
            for (const char* tool : {"pen", "laser"}) {
                SetUp();
                SCOPED_TRACE(std::string(kind.name) + " from sender " + std::to_string(static_cast<int>(sender)) +
                             " over a " + tool);
                const Channel channel = sender == Sender::bluetooth ? Channel::bluetooth : Channel::network;
                if (sender == Sender::plainGuest) {
                    admitPlainGuest("dev");
                } else {
                    admit("dev", channel);
                }
                const std::string strokeID = tool == std::string("pen") ? "s" : "l";
                hub->deviceApi().applyRemote({begin(1, strokeID, tool)}, "dev", channel);
                ASSERT_TRUE(hub->model().drafts().contains("dev"));
                hub->deviceApi().stopWatchingInput();
                overlay->played.clear();
                overlay->lasers.clear();
                clock.advance(ParticipantRegistry::drawingWindow + 1);

                InkCommand event = command(2, std::string(kind.name));
                event.strokeID = strokeID;
                hub->deviceApi().applyRemote({event}, "dev", channel);

                const bool reached =
                    hub->deviceApi().inputTimes().contains("dev") || !hub->model().drafts().contains("dev");
                bool allowed = true;
                if (sender == Sender::bluetooth) allowed = !kind.has(CommandTrait::wideOnly);
                if (sender == Sender::plainGuest) allowed = kind.has(CommandTrait::plainAllowed);
                EXPECT_EQ(reached, allowed);
                EXPECT_EQ(ack("dev"), 2) << "dropped or not, the event is acknowledged";
                if (!allowed) continue;

                const ControllerParticipant* entry = hub->participants().find("dev");
                ASSERT_TRUE(entry);
                EXPECT_EQ(entry->drawingUntil > clock.now(), kind.has(CommandTrait::drawingMark));
                const bool stillDrawing = hub->model().drafts().contains("dev");
                // The stroke ended or still in progress; one that went any
                // other way has nothing left to reveal.
                const bool strokeLeft =
                    stillDrawing || (!hub->model().strokes().empty() && hub->model().strokes().back().id == strokeID);
                EXPECT_EQ(!overlay->played.empty(), kind.has(CommandTrait::playback) && strokeLeft);
                EXPECT_EQ(!overlay->lasers.empty(),
                          kind.has(CommandTrait::laser) && stillDrawing && tool == std::string("laser"));
            }
        }
    }
}

TEST_F(IntakeTest, AWholeBatchOfForbiddenKindsIsStillAcknowledged) {
    admitPlainGuest("guest");
    hub->deviceApi().applyRemote({command(4, "saveImage"), command(9, "deleteImage"), command(6, "loadProject")},
                                 "guest", Channel::network);
    EXPECT_EQ(ack("guest"), 9);
    // A later resend of the same ids is no longer new, though a guest may
    // send text marks.
    hub->deviceApi().applyRemote(markedBatch({9}), "guest", Channel::network);
    EXPECT_TRUE(appliedMarks().empty());
}

// ---- Playback, laser, drawing mark, input time ---------------------------------

TEST_F(IntakeTest, ARemotePenStrokeReachesThePlaybackOncePerBatchInItsLatestForm) {
    admit("phone");
    std::vector<InkCommand> batch = {begin(1, "s1")};
    for (int i = 0; i < 40; ++i) batch.push_back(points(2 + i, "s1"));
    batch.push_back(end(100, "s1"));
    hub->deviceApi().applyRemote(batch, "phone", Channel::network);

    ASSERT_EQ(overlay->played.size(), 1u);
    // Shown once, with the batch's ink already handed over.
    EXPECT_EQ(overlay->shownAfter, std::vector<std::size_t>{1});
    ASSERT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(overlay->played[0].id, "s1");
    EXPECT_EQ(overlay->played[0].points.size(), hub->model().strokes()[0].points.size());

    // A stroke still in progress goes over as it stands, once per batch.
    overlay->played.clear();
    hub->deviceApi().applyRemote({begin(101, "s2"), points(102, "s2"), points(103, "s2")}, "phone", Channel::network);
    hub->deviceApi().applyRemote({points(104, "s2")}, "phone", Channel::network);
    ASSERT_EQ(overlay->played.size(), 2u);
    EXPECT_EQ(overlay->played[0].points.size(), 8u);
    EXPECT_EQ(overlay->played[1].points.size(), 11u);
    EXPECT_TRUE(hub->model().drafts().count("phone"));
}

TEST_F(IntakeTest, TwoStrokesInOneBatchGoOverOnceEachAndACancelledOneNotAtAll) {
    admit("phone");
    hub->deviceApi().applyRemote({begin(1, "a"), points(2, "a"), end(3, "a"), begin(4, "b"), points(5, "b"),
                                  begin(6, "c"), command(7, "cancel")},
                                 "phone", Channel::network);
    std::vector<std::string> ids;
    for (const InkStroke& stroke : overlay->played) ids.push_back(stroke.id);
    // "b" was replaced by "c", which was cancelled: neither is on the canvas.
    std::vector<std::string> onCanvas;
    for (const InkStroke& stroke : hub->model().strokes()) onCanvas.push_back(stroke.id);
    for (const std::string& id : ids) {
        EXPECT_NE(std::find(onCanvas.begin(), onCanvas.end(), id), onCanvas.end()) << id;
    }
    EXPECT_NE(std::find(ids.begin(), ids.end(), "a"), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "a"), 1);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "c"), ids.end());
}

TEST_F(IntakeTest, TheComputersOwnCanvasWindowIsNeverReplayedButStillMarksInput) {
    admit("owner", Channel::local);
    hub->deviceApi().apply({begin(1, "o", "laser"), points(2, "o")}, "owner");
    EXPECT_TRUE(overlay->played.empty());
    EXPECT_EQ(overlay->lasers.size(), 2u);
    EXPECT_EQ(hub->deviceApi().inputTimes().at("owner"), clock.now());
    EXPECT_GT(hub->participants().find("owner")->drawingUntil, clock.now());
}

TEST_F(IntakeTest, KindsDecideLaserTrailsAndTheDrawingMark) {
    struct Case {
        const char* name;
        std::vector<InkCommand> batch;
        std::size_t laserMoves;
        bool drawing;
    };
    InkCommand erase = command(2, "erase");
    erase.strokeID = "nothing";
    InkCommand spotlight = command(2, "spotlight");
    spotlight.enabled = true;
    const std::vector<Case> cases = {
        {"laser begin and points move the trail", {begin(1, "l", "laser"), points(2, "l")}, 2, true},
        {"laser end leaves it", {begin(1, "l", "laser"), end(2, "l")}, 1, true},
        {"a pen never moves it", {begin(1, "p"), points(2, "p")}, 0, true},
        {"undo is not drawing", {command(1, "undo"), command(2, "redo")}, 0, false},
        {"erasing is drawing", {command(1, "undo"), erase}, 0, true},
        {"steering the spotlight is drawing", {command(1, "undo"), spotlight}, 0, true},
        {"ending alone is not drawing", {end(1, "p")}, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        admit("dev");
        hub->deviceApi().applyRemote(c.batch, "dev", Channel::network);
        EXPECT_EQ(overlay->lasers.size(), c.laserMoves) << c.name;
        for (const InkStroke& stroke : overlay->lasers) EXPECT_EQ(stroke.tool, "laser") << c.name;
        EXPECT_EQ(hub->participants().find("dev")->drawingUntil > clock.now(), c.drawing) << c.name;
    }
}

TEST_F(IntakeTest, InputTimeFollowsTheStrokeInProgress) {
    admit("phone");
    hub->deviceApi().applyRemote({begin(1, "s")}, "phone", Channel::network);
    const double started = clock.now();
    EXPECT_EQ(hub->deviceApi().inputTimes().at("phone"), started);

    clock.advance(0.4);
    hub->deviceApi().applyRemote({points(2, "s")}, "phone", Channel::network);
    EXPECT_EQ(hub->deviceApi().inputTimes().at("phone"), clock.now());
    EXPECT_GT(clock.now(), started);

    // Any kind refreshes it while the stroke lasts.
    clock.advance(0.2);
    hub->deviceApi().applyRemote({command(3, "ping")}, "phone", Channel::network);
    EXPECT_EQ(hub->deviceApi().inputTimes().at("phone"), clock.now());
    EXPECT_GT(clock.now(), started + 0.5);

    hub->deviceApi().applyRemote({end(4, "s")}, "phone", Channel::network);
    EXPECT_FALSE(hub->deviceApi().inputTimes().count("phone"));
}

TEST_F(IntakeTest, AStrokeWhoseDeviceStillAsksIsKeptAndOneWhoseDeviceWentQuietIsEnded) {
    struct Case {
        const char* name;
        // Seconds after the stroke began at which the device asks for the state.
        std::vector<double> asks;
        // When the connections are refreshed, and whether the stroke is still open then.
        double at;
        bool open;
    };
    const std::vector<Case> cases = {
        {"quiet for more than four seconds", {}, 4.5, false},
        {"asked three seconds in, four and a half seconds in", {3}, 4.5, true},
        {"asked three seconds in, quiet for four more", {3}, 7.5, false},
        {"asking all along, half a minute after its last point", {3, 6, 9, 12, 15, 18, 21, 24, 27, 30}, 30.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        admit("phone");
        const double began = clock.now();
        hub->deviceApi().applyRemote({begin(1, "s")}, "phone", Channel::network);
        StateRequest ask;
        ask.client = "phone";
        ask.credential = credentialC;
        for (double at : c.asks) {
            clock.setNow(began + at);
            hub->deviceApi().endStoppedInput(clock.now());
            ASSERT_EQ(hub->deviceApi().state(networkChannel, ask).status, 200);
        }
        clock.setNow(began + c.at);
        hub->deviceApi().endStoppedInput(clock.now());
        EXPECT_EQ(hub->model().drafts().contains("phone"), c.open);
        // A stroke kept open takes its end and is drawn whole.
        hub->deviceApi().applyRemote({points(2, "s"), end(3, "s")}, "phone", Channel::network);
        EXPECT_EQ(hub->model().strokes().size(), c.open ? 1u : 0u);
    }
}

// ---- Bounded bookkeeping ---------------------------------------------------------

TEST_F(IntakeTest, BookkeepingOfDevicesThatLeftOrWereForgottenIsSweptWithTheirStrokes) {
    admit("stays");
    admit("leaves");
    admit("forgotten");
    hub->deviceApi().applyRemote({begin(1, "x")}, "leaves", Channel::network);
    hub->deviceApi().applyRemote({begin(1, "y")}, "forgotten", Channel::network);
    hub->deviceApi().applyRemote(markedBatch({1}), "stays", Channel::network);
    ASSERT_EQ(hub->deviceApi().lastIDs().size(), 3u);
    ASSERT_EQ(hub->deviceApi().inputTimes().size(), 2u);
    // The presenter's mouse draws on the model itself, watched by no input time.
    hub->model().apply(begin(1, "m"), "mac-mouse");

    ASSERT_TRUE(hub->participants().leave("leaves", credentialC));
    hub->participants().forget("forgotten");

    // Within the second nothing is swept yet; afterwards any batch sweeps.
    hub->deviceApi().applyRemote(markedBatch({2}), "stays", Channel::network);
    clock.advance(1);
    hub->deviceApi().applyRemote(markedBatch({3}), "stays", Channel::network);

    EXPECT_EQ(hub->deviceApi().lastIDs(), (std::map<std::string, std::int64_t>{{"stays", 3}}));
    EXPECT_TRUE(hub->deviceApi().inputTimes().empty());
    EXPECT_TRUE(hub->model().drafts().count("mac-mouse"));
    EXPECT_FALSE(hub->model().drafts().count("leaves"));
    EXPECT_FALSE(hub->model().drafts().count("forgotten"));
}

TEST_F(IntakeTest, ManyDevicesComingAndGoingLeaveAtMostOneEntryEach) {
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 20; ++i) {
            const std::string id = "dev-" + std::to_string(round) + "-" + std::to_string(i);
            admit(id);
            hub->deviceApi().applyRemote({begin(1, "s")}, id, Channel::network);
            hub->participants().forget(id);
        }
        clock.advance(1);
    }
    hub->deviceApi().sweepIntake(DeviceApi::Sweep::now);
    EXPECT_TRUE(hub->deviceApi().lastIDs().empty());
    EXPECT_TRUE(hub->deviceApi().inputTimes().empty());
    EXPECT_TRUE(hub->model().drafts().empty());
}

// ---- Whatever a batch holds -------------------------------------------------------

// Events decoded from JSON with each field drawn from values of every type,
// as a device may send them; only what decodes reaches the hub, as in the
// routes.
Json anyValue(std::mt19937& random, int depth = 0) {
    switch (random() % (depth > 2 ? 7 : 9)) {
        case 0:
            return nullptr;
        case 1:
            return random() % 2 == 0;
        case 2:
            return static_cast<std::int64_t>(random()) - (1ll << 31);
        case 3:
            return std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(random() % 3);
        case 4:
            return static_cast<double>(random()) / 1e3 - 1e6;
        case 5:
            return std::string(random() % 90, static_cast<char>('a' + random() % 26));
        case 6:
            return std::vector<std::string>{"pen", "laser", "text", "", "#FF3B30"}[random() % 5];
        case 7: {
            Json list = Json::array();
            for (unsigned i = random() % 6; i > 0; --i) list.push_back(anyValue(random, depth + 1));
            return list;
        }
        default: {
            Json object = Json::object();
            for (const char* key : {"x", "y", "pressure", "id", "tool", "color", "width", "points", "text"}) {
                if (random() % 2) object[key] = anyValue(random, depth + 1);
            }
            return object;
        }
    }
}

double anyNumber(std::mt19937& random) {
    switch (random() % 5) {
        case 0:
            return static_cast<double>(random() % 1000) / 500.0 - 0.5;
        case 1:
            return std::numeric_limits<double>::max() * (random() % 2 ? 1 : -1);
        case 2:
            return std::numeric_limits<double>::denorm_min();
        case 3:
            return 0;
        default:
            return static_cast<double>(random()) - 2e9;
    }
}

// A value of the type the field has, with contents a device may get wrong.
Json typedValue(std::mt19937& random, std::string_view field) {
    if (field == "enabled") return random() % 2 == 0;
    if (field == "points") {
        Json list = Json::array();
        for (unsigned i = random() % 50; i > 0; --i) {
            list.push_back(Json{{"x", anyNumber(random)}, {"y", anyNumber(random)}, {"pressure", anyNumber(random)}});
        }
        return list;
    }
    if (field == "stroke") {
        Json stroke =
            Json{{"id", std::string(random() % 100, 's')},
                 {"tool", std::vector<std::string>{"pen", "laser", "step", "text", "arrow", "x"}[random() % 6]},
                 {"color", random() % 4 ? "#FF3B30" : "red"},
                 {"width", anyNumber(random)},
                 {"points", typedValue(random, "points")}};
        if (random() % 2) stroke["text"] = std::string(random() % 3000, 'w');
        if (random() % 2) stroke["fontSize"] = anyNumber(random);
        return stroke;
    }
    if (field == "value" || field == "x" || field == "y" || field == "rotation" || field == "areaWidth" ||
        field == "areaHeight") {
        return anyNumber(random);
    }
    if (field == "strokeID") return random() % 2 ? std::string(random() % 100, 's') : std::string("s");
    return std::string(random() % 120, static_cast<char>(random() % 2 ? 'a' : '\xc3'));
}

TEST_F(IntakeTest, BatchesHoldingAnythingNeverHurtTheHub) {
    const std::vector<std::string> kinds = {"begin",
                                            "points",
                                            "end",
                                            "cancel",
                                            "undo",
                                            "redo",
                                            "clear",
                                            "textUpsert",
                                            "textPosition",
                                            "spotlight",
                                            "visibility",
                                            "slideNext",
                                            "slidePrevious",
                                            "preview",
                                            "previewQuality",
                                            "screenZoom",
                                            "erase",
                                            "board",
                                            "timer",
                                            "timerMove",
                                            "timeout",
                                            "importImage",
                                            "showImage",
                                            "saveImage",
                                            "saveProject",
                                            "loadProject",
                                            "deleteImage",
                                            "renameImage",
                                            "deleteProject",
                                            "renameProject",
                                            "selectDisplay",
                                            "copyScreenshot",
                                            "imagePosition",
                                            "imageZoom",
                                            "imageTransform",
                                            "hideImage",
                                            "",
                                            "unknown",
                                            "BEGIN"};
    const std::vector<const char*> fields = {"stroke", "points",  "strokeID",  "enabled",   "value",     "x",
                                             "y",      "imageID", "name",      "imageData", "displayID", "rotation",
                                             "shape",  "effect",  "areaWidth", "areaHeight"};
    std::mt19937 random(20261214);
    admit("wifi");
    admit("ble", Channel::bluetooth);
    admitPlainGuest("guest");
    admit("owner", Channel::local);

    std::size_t decoded = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<InkCommand> batch;
        const std::size_t size = 1 + random() % 256;
        for (std::size_t i = 0; i < size; ++i) {
            Json event = Json::object();
            event["id"] = random() % 16 == 0 ? anyValue(random) : Json(static_cast<std::int64_t>(random() % 400) - 20);
            event["kind"] = random() % 32 == 0 ? anyValue(random) : Json(kinds[random() % kinds.size()]);
            for (const char* field : fields) {
                if (random() % 3 != 0) continue;
                event[field] = random() % 8 == 0 ? anyValue(random) : typedValue(random, field);
            }
            if (auto command = readInkCommand(event)) batch.push_back(std::move(*command));
        }
        decoded += batch.size();
        const std::string client = std::vector<std::string>{"wifi", "ble", "guest", "owner"}[round % 4];
        if (client == "owner") {
            hub->deviceApi().apply(batch, client);
        } else {
            hub->deviceApi().applyRemote(batch, client, client == "ble" ? Channel::bluetooth : Channel::network);
        }
        const auto parsed = json::parse(hub->deviceApi().documents().remoteDocument("", -1).text());
        ASSERT_TRUE(parsed.has_value()) << "round " << round;
        clock.advance(0.3);
    }
    EXPECT_GT(decoded, 1000u);
    EXPECT_LE(hub->deviceApi().lastIDs().size(), 4u);
    EXPECT_LE(hub->model().strokes().size(), DrawingModel::maxStrokes);
}

TEST_F(IntakeTest, TheLargestBatchAnHttpBodyCanCarryIsTakenInOnePass) {
    admit("phone");
    // About 7 MB of JSON: a begin with 30,000 points, 254 point events of
    // 900 points each, and the end.
    std::vector<InkCommand> batch = {begin(1, "big", "pen", 30000)};
    for (int i = 0; i < 254; ++i) batch.push_back(points(2 + i, "big", 900));
    batch.push_back(end(300, "big"));
    hub->deviceApi().applyRemote(batch, "phone", Channel::network);

    ASSERT_EQ(hub->model().strokes().size(), 1u);
    EXPECT_EQ(overlay->played.size(), 1u);
    EXPECT_EQ(ack("phone"), 300);
    EXPECT_LE(hub->model().strokes()[0].points.size(), DrawingModel::draftPointStop + DrawingModel::pointsExamined);
    EXPECT_TRUE(json::parse(hub->deviceApi().documents().remoteDocument("", -1).text()).has_value());
}

}  // namespace
}  // namespace vel
