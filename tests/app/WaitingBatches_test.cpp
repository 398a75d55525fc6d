// A device's batches that wait for its pictures: how many the hub keeps, and
// what becomes of them once nobody waits for their replies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/LibraryController.h"
#include "app/OverlayController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "support/FakeImageLibrary.h"
#include "support/HeldQueue.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::FakeImageLibrary;
using test::HeldQueue;
using test::HubFixture;

const std::string credential(64, 'c');

InkCommand import(std::int64_t id) {
    InkCommand c = test::ink::command("importImage", id);
    c.name = "Picture " + std::to_string(id);
    c.imageData = "/9j/AAAA";
    return c;
}

InkCommand undo(std::int64_t id) {
    return test::ink::command("undo", id);
}

class WaitingBatchesTest : public ::testing::Test, public HubFixture {
protected:
    void SetUp() override {
        HubServices s = services();
        s.desktop.imageQueue = std::make_shared<HeldQueue>();
        s.desktop.deviceImageQueue = pictures;
        s.openLibrary = [lib = library] { return lib; };
        hub = Hub::create(std::move(s));
        for (const char* id : {"phone", "tablet"}) {
            ASSERT_EQ(hub->participants().registerDevice(id, credential, "Pat", "iPhone", Channel::network,
                                                         Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                      AdmissionStatus::approved);
        }
    }

    // A batch as the encrypted channel hands it over; its reply, once it
    // comes, lands in `reply`.
    void send(const std::string& client, std::vector<InkCommand> events, std::optional<DeviceReply>& reply,
              Requester requester = {}) {
        EventsRequest request;
        request.client = client;
        request.credential = credential;
        request.events = std::move(events);
        request.requester = std::move(requester);
        hub->deviceApi().events(networkChannel, request, [&reply](DeviceReply answer) { reply = answer; });
    }

    // Runs the devices' picture work, and what it posts back, until none is left.
    void drain() {
        settle();
        while (pictures->runOne()) settle();
    }

    std::int64_t ack(const DeviceReply& reply) const {
        return reply.document ? reply.document->keys.value("ack", std::int64_t{-1}) : -1;
    }

    std::shared_ptr<FakeImageLibrary> library = std::make_shared<FakeImageLibrary>();
    std::shared_ptr<HeldQueue> pictures = std::make_shared<HeldQueue>();
    std::shared_ptr<Hub> hub;
};

TEST_F(WaitingBatchesTest, ADeviceHasAFewBatchesKeptAndIsToldAtOnceWhyTheNextIsNot) {
    std::vector<std::optional<DeviceReply>> replies(DeviceApi::batchesPerDevice + 1);
    for (std::size_t i = 0; i < replies.size(); ++i)
        send("phone", {import(static_cast<std::int64_t>(i) + 1)}, replies[i]);
    for (std::size_t i = 0; i < DeviceApi::batchesPerDevice; ++i) EXPECT_FALSE(replies[i]) << i;
    const std::optional<DeviceReply>& refused = replies.back();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_EQ(refused->body, (Json{{"error", userText(DeviceRefusal::busy)}}));

    // Another device is served meanwhile.
    std::optional<DeviceReply> other;
    send("tablet", {undo(1)}, other);
    ASSERT_TRUE(other);
    EXPECT_EQ(ack(*other), 1);

    drain();
    for (std::size_t i = 0; i < DeviceApi::batchesPerDevice; ++i) {
        ASSERT_TRUE(replies[i]) << i;
        EXPECT_EQ(ack(*replies[i]), static_cast<std::int64_t>(i) + 1);
    }
    EXPECT_EQ(library->images().size(), DeviceApi::batchesPerDevice);

    // With its batches done the device has room again.
    std::optional<DeviceReply> later;
    send("phone", {undo(9)}, later);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);
}

// A connection cut while its batch waits (the server's lifetime, a phone
// that gave up) takes the batch's work with it: the picture is not decoded
// for nobody, the batches behind it make way, and the device, which never
// heard an acknowledgement, sends the picture again and has it taken then.
TEST_F(WaitingBatchesTest, WorkNobodyWaitsForIsDroppedAndTakenAgainWhenSentAgain) {
    auto first = std::make_shared<int>();
    auto second = std::make_shared<int>();
    std::optional<DeviceReply> firstReply;
    std::optional<DeviceReply> secondReply;
    send("phone", {undo(1), import(2)}, firstReply, Requester(first));
    send("phone", {undo(3)}, secondReply, Requester(second));
    send("phone", {undo(4)}, secondReply, Requester(second));
    ASSERT_EQ(pictures->tasks.size(), 1u);
    first.reset();
    second.reset();

    // The two batches behind, whose requesters are gone, make room for this one.
    auto again = std::make_shared<int>();
    std::optional<DeviceReply> againReply;
    send("phone", {import(2), undo(3)}, againReply, Requester(again));
    EXPECT_FALSE(againReply);

    drain();
    EXPECT_FALSE(firstReply);
    EXPECT_FALSE(secondReply);
    ASSERT_TRUE(againReply);
    EXPECT_EQ(againReply->status, 200);
    EXPECT_EQ(ack(*againReply), 3);
    ASSERT_EQ(library->images().size(), 1u);
    EXPECT_EQ(library->images()[0].name, "Picture 2");
}

// A batch whose picture waits longer than its transport keeps the request
// (other devices' pictures are read first) is answered before the request
// would be cut off, with what was taken so far, the picture included: that
// picture is still read and stored, though the request is answered and gone.
// A batch behind it that never began is answered too and makes way; the
// device sends its events again and they are taken after the picture.
TEST_F(WaitingBatchesTest, ABatchStillWaitingIsAnsweredBeforeItsRequestIsCutOff) {
    const double lifetime = 8;
    auto first = std::make_shared<int>();
    auto second = std::make_shared<int>();
    std::optional<DeviceReply> firstReply;
    std::optional<DeviceReply> secondReply;
    send("phone", {undo(1), import(2)}, firstReply, Requester(first, clock.uptime() + lifetime));
    advance(0.5);
    send("phone", {undo(3)}, secondReply, Requester(second, clock.uptime() + lifetime));
    ASSERT_EQ(pictures->tasks.size(), 1u);

    advance(lifetime - DeviceApi::answerAhead - 0.6);
    EXPECT_FALSE(firstReply);
    advance(0.2);
    ASSERT_TRUE(firstReply);
    EXPECT_EQ(firstReply->status, 200);
    EXPECT_EQ(ack(*firstReply), 2);
    EXPECT_FALSE(secondReply);
    // The server lets go of a request once it has its answer.
    first.reset();
    advance(0.5);
    ASSERT_TRUE(secondReply);
    EXPECT_EQ(secondReply->status, 200);
    EXPECT_EQ(ack(*secondReply), 2);
    second.reset();

    auto again = std::make_shared<int>();
    std::optional<DeviceReply> againReply;
    send("phone", {undo(3)}, againReply, Requester(again, clock.uptime() + lifetime));
    EXPECT_FALSE(againReply);
    drain();
    ASSERT_TRUE(againReply);
    EXPECT_EQ(ack(*againReply), 3);
    ASSERT_EQ(library->images().size(), 1u);
    EXPECT_EQ(library->images()[0].name, "Picture 2");
}

}  // namespace
}  // namespace vel
