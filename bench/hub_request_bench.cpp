// The hub's own time for one encrypted event request of a drawing device:
// open the envelope, apply a 20-point batch, build the whole state document
// and seal it. No sockets and no other threads, so the figure is the main
// thread's cost alone, against a canvas of 0, 30 or 300 finished strokes of
// 200 points.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchHub.h"
#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "base/Clock.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "support/InkCommands.h"

namespace {

using namespace vel;

Json pointList(std::mt19937_64& random, int count) {
    std::uniform_real_distribution<double> unit(0, 1);
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"x", unit(random)}, {"y", unit(random)}, {"pressure", 0.5 + 0.5 * unit(random)}});
    }
    return list;
}

struct Room : bench::BenchHub<ManualClock> {
    std::unique_ptr<LANClient> device;
    std::string token;
    std::string credential = std::string(64, 'c');
    std::mt19937_64 random{7};
    std::int64_t nextID = 1;
    int batch = 0;

    explicit Room(int strokes) {
        hub->pairingController().setNearbyEnabled(true);

        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < strokes; ++i) {
            const std::string id = "stroke-" + std::to_string(i);
            std::vector<InkPoint> scattered;
            for (int p = 0; p < 200; ++p) scattered.push_back({unit(random), unit(random), unit(random)});
            hub->model().apply(test::ink::begin(test::ink::stroke(id, "pen", "#FF5A54", 4, std::move(scattered))),
                               "presenter");
            hub->model().apply(test::ink::end(id), "presenter");
        }

        device = std::make_unique<LANClient>(hub->secureLAN().publicKey());
        const Json pair{{"method", "POST"},
                        {"path", "/api/pair"},
                        {"credential", credential},
                        {"body", {{"client", "phone"}, {"name", "Ada"}, {"device", "iPhone"}}}};
        send(device->seal(pair));
        hub->connectionsController().approveController("phone");
        const Json approved = open(send(device->seal(pair)));
        token = approved["body"].value("token", "");
    }

    // As the server hands it the request: the answer as the server would
    // send it, its body possibly in runs shared with other replies.
    static HTTPResponse answer(Hub& hub, const HTTPRequest& request) {
        std::optional<HTTPResponse> answered;
        hub.handle(request, [&answered](HTTPResponse response) { answered = std::move(response); });
        return answered ? std::move(*answered) : HTTPResponse{};
    }
    HTTPResponse send(const std::string& envelope) {
        HTTPRequest request;
        request.method = "POST";
        request.path = "/api/secure";
        request.body = toBytes(envelope);
        return answer(*hub, request);
    }
    Json open(const HTTPResponse& response) {
        const Bytes body = response.body();
        return device->open(std::string(body.begin(), body.end()), device->sequence());
    }

    // The next batch of a device drawing: a stroke of ten batches of 20
    // points, withdrawn at its end so the canvas keeps its size.
    std::string nextEvents() {
        const int step = batch % 10;
        const std::string strokeID = "live-" + std::to_string(batch / 10);
        Json events = Json::array();
        if (step == 0) {
            events.push_back({{"id", nextID++},
                              {"kind", "begin"},
                              {"stroke",
                               {{"id", strokeID},
                                {"tool", "pen"},
                                {"color", "#3478F6"},
                                {"width", 4},
                                {"points", pointList(random, 20)}}}});
        } else {
            events.push_back(
                {{"id", nextID++}, {"kind", "points"}, {"strokeID", strokeID}, {"points", pointList(random, 20)}});
        }
        if (step == 9) events.push_back({{"id", nextID++}, {"kind", "cancel"}});
        ++batch;
        return device->seal(Json{{"method", "POST"},
                                 {"path", "/api/events"},
                                 {"token", token},
                                 {"credential", credential},
                                 {"body", {{"client", "phone"}, {"events", events}}}});
    }
};

void BM_EncryptedEventRequest(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    std::vector<std::string> envelopes;
    std::size_t next = 0;
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        if (next == envelopes.size()) {
            state.PauseTiming();
            envelopes.clear();
            for (int i = 0; i < 32; ++i) envelopes.push_back(room.nextEvents());
            next = 0;
            state.ResumeTiming();
        }
        HTTPResponse response = room.send(envelopes[next++]);
        replyBytes = response.bodySize();
        if (response.status != 200) state.SkipWithError("the channel refused a request");
        benchmark::DoNotOptimize(response.shared.data());
    }
    state.counters["replyBytes"] = static_cast<double>(replyBytes);
}
BENCHMARK(BM_EncryptedEventRequest)->ArgName("strokes")->Arg(0)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

// The device's state request as the channel hands it to the hub once it is
// opened: the inner reply built, nothing sealed. Set beside the encrypted
// state request without guests, the difference is what sealing the drawing
// for this one device costs, which every encrypted device pays for itself.
void BM_InnerStateReply(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    const Json request{
        {"method", "GET"}, {"path", "/api/state?client=phone"}, {"token", room.token}, {"credential", room.credential}};
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        std::optional<TextRuns> reply;
        room.hub->innerReply(request, [&reply](TextRuns text) { reply = std::move(text); });
        if (!reply || reply->size() < 1000) {
            state.SkipWithError("the state request was refused");
            break;
        }
        replyBytes = reply->size();
        benchmark::DoNotOptimize(reply->first.data());
    }
    state.counters["replyBytes"] = static_cast<double>(replyBytes);
}
BENCHMARK(BM_InnerStateReply)->ArgName("strokes")->Arg(70)->Arg(450)->Unit(benchmark::kMicrosecond);

// Any-browser guests poll the state as the page does, each as often as the
// encrypted device; one round is every guest's poll and then the device's
// state request, all on the main thread, so the figure is how long the
// device waits behind the guests. Without guests it is the device's request
// alone. guestBytes is the last guest's answer: a few bytes when the drawing
// it holds is still the drawing.
void BM_EncryptedStateWithGuestsPolling(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    const int guests = static_cast<int>(state.range(1));
    PlainGuestsController& plain = room.hub->plainGuestsController();
    plain.setPlainGuests(true);
    const std::string guestCredential(64, 'e');
    auto guestRequest = [&](std::string method, std::string route) {
        HTTPRequest request;
        request.method = std::move(method);
        request.path = "/plain" + std::move(route);
        request.loopback = false;
        request.headers["host"] = "192.168.1.20:49217";
        request.headers["x-vellora-controller"] = guestCredential;
        request.query["t"] = plain.plainToken();
        return request;
    };
    // Each guest says which Live view frame it has, and names the document
    // it holds once the hub has named one, as the page does.
    const std::string preview = std::to_string(room.hub->liveViewController().previewRevision());
    std::vector<HTTPRequest> polls;
    for (int i = 0; i < guests; ++i) {
        const std::string client = "guest-" + std::to_string(i);
        HTTPRequest join = guestRequest("POST", "/api/join");
        join.body = toBytes(Json{{"client", client}, {"credential", guestCredential}, {"name", client}}.dump());
        room.hub->handle(join);
        room.hub->connectionsController().approveController(client);
        HTTPRequest poll = guestRequest("GET", "/api/state");
        poll.query["client"] = client;
        poll.query["knownPreview"] = preview;
        polls.push_back(std::move(poll));
    }
    std::size_t replyBytes = 0;
    std::size_t guestBytes = 0;
    for (auto _ : state) {
        for (HTTPRequest& poll : polls) {
            HTTPResponse guestReply = Room::answer(*room.hub, poll);
            const auto named = guestReply.headers.find("x-vellora-document");
            const bool unchanged = named != guestReply.headers.end() && poll.query["knownDocument"] == named->second;
            // A refusal is a short admission word, never the drawing.
            if (guestReply.status != 200 || (guestReply.bodySize() < 1000 && !unchanged)) {
                state.SkipWithError("a guest's poll was refused");
                break;
            }
            if (named != guestReply.headers.end()) poll.query["knownDocument"] = named->second;
            guestBytes = guestReply.bodySize();
            benchmark::DoNotOptimize(guestReply.shared.data());
        }
        if (state.error_occurred()) break;
        state.PauseTiming();
        const std::string envelope = room.device->seal(Json{{"method", "GET"},
                                                            {"path", "/api/state?client=phone"},
                                                            {"token", room.token},
                                                            {"credential", room.credential}});
        state.ResumeTiming();
        HTTPResponse response = room.send(envelope);
        if (response.status != 200) state.SkipWithError("the channel refused a request");
        if (replyBytes == 0 && room.open(response).value("status", 0) != 200) {
            state.SkipWithError("the device's state request was refused");
        }
        replyBytes = response.bodySize();
        benchmark::DoNotOptimize(response.shared.data());
    }
    state.counters["replyBytes"] = static_cast<double>(replyBytes);
    state.counters["guestBytes"] = static_cast<double>(guestBytes);
}
// 450 strokes of 200 points are more than the model keeps: the largest
// drawing, a guest's document of 4.7 MB (the encrypted device's sealed reply
// is 6.2 MB); 70 strokes make one of 1.1 MB.
BENCHMARK(BM_EncryptedStateWithGuestsPolling)
    ->ArgNames({"strokes", "guests"})
    ->Args({450, 0})
    ->Args({450, 10})
    ->Args({70, 0})
    ->Args({70, 30})
    ->Unit(benchmark::kMillisecond);

// One any-browser guest's poll, as the page sends it, of a room where 30
// guests poll: the drawing it holds is still the drawing, so its answer is
// a few bytes. The figure is what each such poll costs the main thread.
void BM_GuestPollOfAHeldDocument(benchmark::State& state) {
    Room room(static_cast<int>(state.range(0)));
    PlainGuestsController& plain = room.hub->plainGuestsController();
    plain.setPlainGuests(true);
    const std::string guestCredential(64, 'e');
    std::vector<HTTPRequest> polls;
    for (int i = 0; i < 30; ++i) {
        const std::string client = "guest-" + std::to_string(i);
        HTTPRequest join;
        join.method = "POST";
        join.path = "/plain/api/join";
        join.headers["x-vellora-controller"] = guestCredential;
        join.query["t"] = plain.plainToken();
        join.body = toBytes(Json{{"client", client}, {"credential", guestCredential}, {"name", client}}.dump());
        room.hub->handle(join);
        room.hub->connectionsController().approveController(client);
        HTTPRequest poll;
        poll.method = "GET";
        poll.path = "/plain/api/state";
        poll.headers["x-vellora-controller"] = guestCredential;
        poll.query["t"] = plain.plainToken();
        poll.query["client"] = client;
        poll.query["knownPreview"] = std::to_string(room.hub->liveViewController().previewRevision());
        polls.push_back(std::move(poll));
    }
    for (HTTPRequest& poll : polls) {
        const HTTPResponse first = Room::answer(*room.hub, poll);
        if (auto named = first.headers.find("x-vellora-document"); named != first.headers.end())
            poll.query["knownDocument"] = named->second;
    }
    std::size_t next = 0;
    std::size_t guestBytes = 0;
    for (auto _ : state) {
        HTTPResponse reply = Room::answer(*room.hub, polls[next]);
        next = (next + 1) % polls.size();
        guestBytes = reply.bodySize();
        benchmark::DoNotOptimize(reply.data.data());
    }
    state.counters["guestBytes"] = static_cast<double>(guestBytes);
}
BENCHMARK(BM_GuestPollOfAHeldDocument)->ArgName("strokes")->Arg(70)->Unit(benchmark::kMicrosecond);

}  // namespace
