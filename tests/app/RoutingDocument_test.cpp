// The device API's state replies are written from the drawing's stored text
// and the hub's keys rather than from one JSON value. These tests hold that
// text to what the value would have said: one value per key, the same
// meaning, a whole document even when a value cannot be written as JSON, and
// the whole drawing through the channel up to the size it can seal.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/LibraryController.h"
#include "app/LiveViewController.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "connections/http/HTTPTarget.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANKeys.h"
#include "support/DrawnStrokes.h"
#include "support/FakeImageLibrary.h"
#include "support/HostileText.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"

namespace vel {
namespace {

using test::HubFixture;
using test::text;

using test::credentialA;
using test::staleCode;

// The names of an object's own members as the text has them, repeats kept: a
// parser keeps only one of each and would hide a second.
std::vector<std::string> topLevelKeys(std::string_view document) {
    std::vector<std::string> keys;
    int depth = 0;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const std::size_t start = i;
            for (++i; i < document.size() && document[i] != '"'; ++i) {
                if (document[i] == '\\') ++i;
            }
            std::size_t next = i + 1;
            while (next < document.size() && std::isspace(static_cast<unsigned char>(document[next]))) ++next;
            if (depth == 1 && next < document.size() && document[next] == ':') {
                const std::optional<Json> name = json::parse(document.substr(start, i - start + 1));
                keys.push_back(name && name->is_string() ? name->get<std::string>() : "<bad key>");
            }
        }
    }
    return keys;
}

std::vector<std::string> repeated(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> out;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] == keys[i - 1] && (out.empty() || out.back() != keys[i])) out.push_back(keys[i]);
    }
    return out;
}

// A slides remote whose texts are as long and odd as text gets: a status of
// a letter under thousands of combining marks and a program name of many
// scripts.
std::shared_ptr<test::FakeSlides> oddSlides() {
    auto slides = std::make_shared<test::FakeSlides>();
    slides->enabled = true;
    slides->status = test::hostile::stackedMarks(4000);
    slides->app = "Google Slides \u202e\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80";
    return slides;
}

class RoutingDocumentTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<Hub> hub;
    std::unique_ptr<LANClient> device;
    std::string token;

    void start(std::shared_ptr<SlidesPort> slides = nullptr, std::shared_ptr<ScreenSource> screens = nullptr,
               std::shared_ptr<ImageLibraryPort> library = nullptr) {
        HubServices s = services();
        if (slides) s.slides = std::move(slides);
        if (screens) s.screens = std::move(screens);
        if (library) s.openLibrary = [library] { return library; };
        hub = Hub::create(std::move(s));
        hub->pairingController().setNearbyEnabled(true);
        // A device paired, approved and joined through the channel, as a
        // phone does it.
        device = std::make_unique<LANClient>(hub->secureLAN().publicKey());
        const Json pair{{"method", "POST"},
                        {"path", "/api/pair"},
                        {"credential", credentialA},
                        {"body", {{"client", "phone"}, {"name", "Ada"}}}};
        channel(pair);
        hub->connectionsController().approveController("phone");
        token = json::parse(channel(pair).value_or("{}"))->at("body").value("token", "");
        ASSERT_EQ(token, hub->accessToken());
        channel(api("POST", "/api/join", {{"client", "phone"}, {"credential", credentialA}, {"name", "Ada"}}));
    }

    Json api(const std::string& method, const std::string& path, Json body = nullptr) {
        Json inner{{"method", method}, {"path", path}, {"token", token}, {"credential", credentialA}};
        if (!body.is_null()) inner["body"] = std::move(body);
        return inner;
    }

    // The inner reply exactly as the hub sealed it; nullopt when the channel
    // refused the request (then `refusal` holds the outer answer).
    std::optional<std::string> channel(const Json& inner, HTTPResponse* refusal = nullptr) {
        HTTPRequest request;
        request.method = "POST";
        request.path = "/api/secure";
        request.body = toBytes(device->seal(inner));
        HTTPResponse response = hub->handle(request);
        if (response.status != 200) {
            if (refusal) *refusal = response;
            return std::nullopt;
        }
        const LANEnvelope envelope = LANEnvelope::decode(text(response.data));
        EXPECT_EQ(envelope.sequence, device->sequence());
        return LANKeys::open(envelope, device->keys().host, LANDirection::host);
    }

    // A loopback request of the computer's own canvas window.
    HTTPResponse owner(const std::string& method, const std::string& path, const Json& body = nullptr) {
        if (!hub->localWindowController().localControllerActive())
            hub->localWindowController().beginLocalControllerSession();
        HTTPRequest request;
        HTTPTarget target = HTTPTarget::parse(path);
        request.method = method;
        request.path = std::move(target.path);
        request.query = std::move(target.query);
        request.loopback = true;
        request.headers["host"] = "127.0.0.1:49217";
        request.headers["x-vellora-owner"] = hub->localWindowController().ownerKey();
        request.headers["x-vellora-token"] = hub->accessToken();
        request.headers["x-vellora-controller"] = credentialA;
        if (!body.is_null()) request.body = toBytes(body.dump());
        return hub->handle(request);
    }

    Json stroke(std::int64_t id, const std::string& strokeID) {
        return Json::array({{{"id", id},
                             {"kind", "begin"},
                             {"stroke",
                              {{"id", strokeID},
                               {"tool", "pen"},
                               {"color", "#ff0000"},
                               {"width", 4},
                               {"points", {{{"x", 0.25}, {"y", 0.5}}, {{"x", 0.3}, {"y", 0.55}}}}}}}});
    }

    void addStrokes(int count, int points, std::mt19937_64& random, int& serial) {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < count; ++i) {
            const std::string id = "stroke-" + std::to_string(serial++);
            std::vector<InkPoint> scattered;
            for (int p = 0; p < points; ++p) scattered.push_back({unit(random), unit(random), unit(random)});
            hub->model().apply(test::ink::begin(test::ink::stroke(id, "pen", "#FF5A54", 4, std::move(scattered))),
                               "presenter");
            hub->model().apply(test::ink::end(id), "presenter");
        }
    }
};

TEST_F(RoutingDocumentTest, EveryStateReplyNamesEachKeyOnceAndSaysWhatTheDocumentTreeSays) {
    start();
    std::int64_t nextID = 1;
    struct Case {
        const char* name;
        // The reply's body text and the document the tree builders give for
        // the same moment.
        std::function<std::pair<std::string, Json>()> run;
    };
    const std::vector<Case> cases = {
        {"events through the channel",
         [&] {
             const std::int64_t id = nextID++;
             const std::string reply = channel(api("POST", "/api/events",
                                                   {{"client", "phone"},
                                                    {"events", stroke(id, "s" + std::to_string(id))},
                                                    {"instance", hub->instance}}))
                                           .value_or("{}");
             Json expected = hub->deviceApi().documents().remoteState("", -1);
             expected["ack"] = id;
             expected["hostName"] = hub->pairingController().nearbyName.get();
             expected["notice"] = "";  // the link's browsers are not told the library's caption
             hub->deviceApi().documents().guestFeatures(expected, "phone");
             return std::pair{reply, Json{{"status", 200}, {"body", expected}}};
         }},
        {"state through the channel",
         [&] {
             const std::string path =
                 "/api/state?client=phone&knownPreview=" + std::to_string(hub->liveViewController().previewRevision());
             const std::string reply = channel(api("GET", path)).value_or("{}");
             Json expected = hub->deviceApi().documents().remoteState("", hub->liveViewController().previewRevision());
             expected["notice"] = "";
             hub->deviceApi().documents().guestFeatures(expected, "phone");
             return std::pair{reply, Json{{"status", 200}, {"body", expected}}};
         }},
        {"events made for another run of the hub",
         [&] {
             const std::string reply =
                 channel(api("POST", "/api/events",
                             {{"client", "phone"}, {"events", stroke(nextID, "old")}, {"instance", "another run"}}))
                     .value_or("{}");
             Json expected = hub->deviceApi().documents().remoteState("", -1);
             expected["ack"] = 0;
             expected["resetInput"] = true;
             expected["notice"] = "";
             return std::pair{reply, Json{{"status", 200}, {"body", expected}}};
         }},
        {"state of the Mac's own canvas",
         [&] {
             owner("POST", "/api/join", {{"client", "mac"}, {"credential", credentialA}});
             const HTTPResponse response = owner("GET", "/api/state?client=mac");
             Json expected = hub->deviceApi().documents().stateObject("", -1);
             expected["admission"] = "approved";
             return std::pair{text(response.data), expected};
         }},
        {"events of the Mac's own canvas",
         [&] {
             const HTTPResponse response =
                 owner("POST", "/api/events", {{"client", "mac"}, {"events", stroke(1, "own")}});
             Json expected = hub->deviceApi().documents().stateObject("", -1);
             expected["ack"] = 1;
             expected["admission"] = "approved";
             expected["hostName"] = hub->pairingController().nearbyName.get();
             return std::pair{text(response.data), expected};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [reply, expected] = c.run();
        const std::optional<Json> parsed = json::parse(reply);
        ASSERT_TRUE(parsed && parsed->is_object()) << reply.substr(0, 200);
        EXPECT_EQ(*parsed, expected);
        // In the channel's reply the document is the body.
        std::string_view document = reply;
        if (parsed->contains("body")) {
            const std::size_t at = reply.find("\"body\":");
            ASSERT_NE(at, std::string::npos);
            document = std::string_view(reply).substr(at + 7);
        }
        EXPECT_EQ(repeated(topLevelKeys(document)), std::vector<std::string>{});
        EXPECT_TRUE(parsed->contains("status") ? (*parsed)["body"].contains("strokes") : parsed->contains("strokes"));
    }
}

TEST_F(RoutingDocumentTest, AValueJsonCannotCarryCostsOnlyThatValueNotTheDocument) {
    struct Case {
        const char* name;
        std::shared_ptr<SlidesPort> slides;
        std::shared_ptr<ScreenSource> screens;
        std::function<void(const Json& document)> check;
    };
    auto oddScreen = std::make_shared<test::FakeScreens>();
    oddScreen->list = {Screen{7, "Bildschirm \xff\xfe", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
    const std::vector<Case> cases = {
        {"slides texts as long and odd as text gets", oddSlides(), nullptr,
         [](const Json& document) {
             ASSERT_TRUE(document.contains("slides"));
             EXPECT_EQ(document["slides"].value("status", ""), test::hostile::stackedMarks(4000));
             EXPECT_TRUE(document["slides"].value("app", "").starts_with("Google Slides "));
         }},
        {"a screen name that is not UTF-8", nullptr, oddScreen,
         [](const Json& document) {
             ASSERT_TRUE(document["display"].is_string());
             EXPECT_TRUE(document["display"].get<std::string>().starts_with("Bildschirm "));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.slides, c.screens);
        const std::optional<std::string> reply = channel(api(
            "POST", "/api/events", {{"client", "phone"}, {"events", stroke(1, "s1")}, {"instance", hub->instance}}));
        ASSERT_TRUE(reply);
        const std::optional<Json> inner = json::parse(*reply);
        ASSERT_TRUE(inner);
        EXPECT_EQ((*inner)["status"], 200);
        const Json& document = (*inner)["body"];
        EXPECT_EQ(document.value("admission", ""), "approved");
        EXPECT_EQ(document.value("ack", -1), 1);
        EXPECT_EQ(document.value("instance", ""), hub->instance);
        ASSERT_TRUE(document.contains("drafts"));
        c.check(document);

        owner("POST", "/api/join", {{"client", "mac"}, {"credential", credentialA}});
        const HTTPResponse own = owner("GET", "/api/state?client=mac");
        const std::optional<Json> ownDocument = json::parse(text(own.data));
        ASSERT_TRUE(ownDocument);
        EXPECT_EQ(ownDocument->value("admission", ""), "approved");
        EXPECT_TRUE(ownDocument->contains("strokes"));
        c.check(*ownDocument);
    }
}

TEST_F(RoutingDocumentTest, TheChannelCarriesTheWholeDrawingUpToItsLimitAndInputBeyondIsRefused) {
    start();
    const Json state = api("GET", "/api/state?client=phone");
    // The exact text the channel is given to seal for this request.
    auto sealedSize = [&] { return hub->innerReplyText(state).size(); };
    std::mt19937_64 random(3);
    int serial = 0;

    // A full canvas but for one stroke, then that stroke still being drawn,
    // grown until the drawing reaches its limit.
    addStrokes(static_cast<int>(DrawingModel::maxStrokes) - 1, 200, random, serial);
    auto draw = [&](const char* kind, std::vector<InkPoint> points) {
        InkCommand command;
        command.kind = kind;
        if (command.kind == "begin") {
            InkStroke s;
            s.id = "growing";
            s.tool = "pen";
            s.color = "#FF5A54";
            s.width = 4;
            s.points = std::move(points);
            command.stroke = std::move(s);
        } else {
            command.strokeID = "growing";
            command.points = std::move(points);
        }
        hub->model().apply(command, "presenter");
    };
    std::uniform_real_distribution<double> unit(0, 1);
    auto randomPoints = [&](std::size_t count) {
        std::vector<InkPoint> points(count);
        for (InkPoint& p : points) p = {unit(random), unit(random), unit(random)};
        return points;
    };
    draw("begin", randomPoints(1));
    auto drawn = [&] { return hub->model().drafts().at("presenter").points.size(); };
    while (hub->libraryNotice.get() != Notice::of(Notice::Kind::drawingFull)) {
        const std::size_t before = drawn();
        draw("points", randomPoints(DrawingModel::pointsExamined));
        ASSERT_GT(drawn(), before) << "points were refused without the presenter being told";
        ASSERT_LE(sealedSize(), LANKeys::maximum);
    }
    EXPECT_LE(test::writtenStrokeSize(hub->model()), DrawingModel::strokeTextLimit);

    const std::size_t size = sealedSize();
    const std::optional<std::string> reply = channel(state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), size);
    const std::optional<Json> inner = json::parse(*reply);
    ASSERT_TRUE(inner);
    EXPECT_EQ((*inner)["status"], 200);
    const Json& document = (*inner)["body"];
    // The stroke being drawn follows the finished ones, with every point the
    // model took.
    ASSERT_TRUE(document["strokes"].is_array());
    ASSERT_EQ(document["strokes"].size(), hub->model().strokes().size() + 1);
    EXPECT_EQ(document["strokes"][hub->model().strokes().size() - 1].value("id", ""), hub->model().strokes().back().id);
    EXPECT_EQ(document["strokes"].back().value("id", ""), "growing");
    EXPECT_EQ(document["strokes"].back()["points"].size(), drawn());
    EXPECT_EQ(document["drafts"], Json::array({"growing"}));
    EXPECT_EQ(document["notice"], noticeText(Notice::of(Notice::Kind::drawingFull)));

    // More points change nothing, and the device is still answered.
    const std::size_t full = drawn();
    draw("points", randomPoints(10));
    EXPECT_EQ(drawn(), full);
    const std::optional<std::string> again = channel(state);
    ASSERT_TRUE(again);
    EXPECT_EQ(json::parse(*again).value_or(Json())["status"], 200);
}

// A library that holds one project, as "loadProject" reads it.
std::shared_ptr<test::FakeImageLibrary> oneProjectLibrary(SavedProject project) {
    auto library = std::make_shared<test::FakeImageLibrary>();
    library->keep(std::move(project), "Big", "big");
    return library;
}

TEST_F(RoutingDocumentTest, ALargeDrawingNeverCutsADeviceOffHoweverItWasMade) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    auto penStroke = [&](const std::string& id, int points) {
        Json list = Json::array();
        for (int p = 0; p < points; ++p)
            list.push_back({{"x", unit(random)}, {"y", unit(random)}, {"pressure", unit(random)}});
        return Json{{"id", id}, {"tool", "pen"}, {"color", "#FF5A54"}, {"width", 4}, {"points", std::move(list)}};
    };
    // Strokes of 300 points as a phone sends them: "begin" with all of them,
    // then "end", many strokes to a batch.
    std::int64_t nextID = 1;
    auto batch = [&](int first, int count) {
        Json events = Json::array();
        for (int i = first; i < first + count; ++i) {
            const std::string id = "s" + std::to_string(i);
            events.push_back({{"id", nextID++}, {"kind", "begin"}, {"stroke", penStroke(id, 300)}});
            events.push_back({{"id", nextID++}, {"kind", "end"}, {"strokeID", id}});
        }
        return events;
    };
    auto phoneDraws = [&](const Json& events) {
        HTTPResponse refusal;
        const std::optional<std::string> reply =
            channel(api("POST", "/api/events", {{"client", "phone"}, {"events", events}}), &refusal);
        EXPECT_TRUE(reply) << "refused with " << refusal.status << " " << text(refusal.data);
        if (reply) {
            EXPECT_EQ(json::parse(*reply).value_or(Json())["status"], 200);
        }
    };

    struct Case {
        const char* name;
        std::function<void()> build;
        Notice::Kind notice;
    };
    const Case cases[] = {
        {"a device over the encrypted channel",
         [&] {
             for (int first = 0; first < 230; first += 100) phoneDraws(batch(first, std::min(100, 230 - first)));
         },
         Notice::Kind::drawingFull},
        {"a browser without encryption",
         [&] {
             hub->plainGuestsController().setPlainGuests(true);
             auto plain = [&](const std::string& route, const Json& body) {
                 HTTPRequest r;
                 r.method = "POST";
                 r.path = "/plain" + route;
                 r.query["t"] = hub->plainGuestsController().plainToken();
                 r.headers["host"] = "192.168.1.20:49217";
                 r.headers["x-vellora-controller"] = credentialA;
                 r.body = toBytes(body.dump());
                 return hub->handle(r);
             };
             plain("/api/join", {{"client", "guest"}, {"credential", credentialA}, {"name", "Guest"}});
             hub->participants().approve("guest", clock.now());
             for (int first = 0; first < 230; first += 100) {
                 const HTTPResponse answer =
                     plain("/api/events", {{"client", "guest"}, {"events", batch(first, std::min(100, 230 - first))}});
                 EXPECT_EQ(answer.status, 200);
             }
         },
         Notice::Kind::drawingFull},
        {"a restored project",
         [&] {
             SavedProject project;
             project.version = 1;
             for (int i = 0; i < 300; ++i) {
                 project.strokes.push_back(readInkCommands(batch(i, 1))->front().stroke.value());
             }
             // A hub whose library holds the project, and its device.
             start(nullptr, nullptr, oneProjectLibrary(std::move(project)));
             InkCommand load;
             load.kind = "loadProject";
             load.imageID = "big";
             hub->commandRouter().handleCommand(load, std::string(wire::client::local));
         },
         Notice::Kind::projectTrimmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.build();
        // The presenter reads it; a restore from the computer is no news to
        // the devices.
        EXPECT_EQ(hub->toast.get(), Notice::of(c.notice));
        EXPECT_LE(test::writtenStrokeSize(hub->model()), DrawingModel::strokeTextLimit);
        const std::size_t strokes = hub->model().strokes().size();
        EXPECT_GT(strokes, 100u);

        // A device that only watches is answered with the whole drawing.
        HTTPResponse refusal;
        const std::optional<std::string> reply = channel(api("GET", "/api/state?client=phone"), &refusal);
        ASSERT_TRUE(reply) << "refused with " << refusal.status << " " << text(refusal.data);
        const Json inner = json::parse(*reply).value_or(Json());
        EXPECT_EQ(inner["status"], 200);
        EXPECT_EQ(inner["body"]["strokes"].size(), strokes);

        // More strokes are answered and acknowledged; what does not fit is
        // not drawn.
        phoneDraws(batch(1000, 3));
        EXPECT_LT(hub->model().strokes().size(), strokes + 3);
        EXPECT_TRUE(hub->model().drafts().empty());
        EXPECT_LE(test::writtenStrokeSize(hub->model()), DrawingModel::strokeTextLimit);
        EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::drawingFull));
        EXPECT_EQ(test::acknowledgedID(*hub, "phone"), nextID - 1);
    }
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// The committed strokes as our page keeps them, taken from each reply as the
// page takes it: whole, or rebuilt from the edits and the form it holds.
struct HeldStrokes {
    std::string name;
    Json committed = Json::array();

    // The whole strokes member the reply stands for; nullopt when its edits
    // start from a form this page does not hold or reach outside it.
    std::optional<Json> take(const Json& document) {
        const Json& strokes = document.at("strokes");
        const std::size_t drafts = document.at("drafts").size();
        const bool edited = document.contains("strokesSince");
        Json rebuilt = Json::array();
        std::size_t inProgress = 0;
        if (edited) {
            const Json& since = document["strokesSince"];
            if (since.value("from", "") != name) return std::nullopt;
            for (const Json& edit : since.at("edits")) {
                if (edit.is_object()) {
                    rebuilt.push_back(edit);
                    continue;
                }
                const auto first = edit.at(0).get<std::size_t>();
                const auto count = edit.at(1).get<std::size_t>();
                if (count == 0 || first + count > committed.size()) return std::nullopt;
                for (std::size_t i = first; i < first + count; ++i) rebuilt.push_back(committed[i]);
            }
        } else {
            inProgress = strokes.size() - drafts;
            for (std::size_t i = 0; i < inProgress; ++i) rebuilt.push_back(strokes[i]);
        }
        committed = rebuilt;
        name = document.value("strokesName", "");
        for (std::size_t i = inProgress; i < strokes.size(); ++i) rebuilt.push_back(strokes[i]);
        return rebuilt;
    }
};

std::string asked(const std::string& path, const std::string& known) {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "knownStrokes=" + known;
}

TEST_F(RoutingDocumentTest, APageThatSaysWhatItHoldsIsSentWhatChangedAndEndsWithTheWholeStrokes) {
    start();
    std::mt19937_64 random(55);
    int serial = 0;
    addStrokes(40, 60, random, serial);
    std::int64_t nextID = 1;
    HeldStrokes page;
    auto presenter = [&](InkCommand command) { hub->model().apply(command, "presenter"); };
    enum class Ask { poll, batch };
    struct Step {
        const char* name;
        std::function<void()> change;
        Ask ask;
    };
    const std::vector<Step> steps = {
        {"first contact", [] {}, Ask::poll},
        {"a stroke added", [&] { addStrokes(1, 60, random, serial); }, Ask::batch},
        {"strokes in progress",
         [&] {
             presenter(test::ink::begin(test::ink::stroke("open", "pen", "#000000", 3, {InkPoint{0.5, 0.5, 1}})));
             hub->model().apply(
                 test::ink::begin(test::ink::stroke("theirs", "pen", "#000000", 3, {InkPoint{0.2, 0.5, 1}})), "other");
         },
         Ask::poll},
        {"one ends", [&] { presenter(test::ink::end("open")); }, Ask::batch},
        {"a stroke in the middle erased", [&] { presenter(test::ink::erase("stroke-7")); }, Ask::poll},
        {"undone: it is back in its place", [&] { presenter(test::ink::command("undo")); }, Ask::batch},
        {"two undone",
         [&] {
             presenter(test::ink::command("undo"));
             presenter(test::ink::command("undo"));
         },
         Ask::poll},
        {"redone", [&] { presenter(test::ink::command("redo")); }, Ask::batch},
        {"cleared", [&] { presenter(test::ink::command("clear")); }, Ask::poll},
        {"the clear undone: every stroke back", [&] { presenter(test::ink::command("undo")); }, Ask::batch},
        {"nothing changed", [] {}, Ask::poll},
        {"nothing changed, again by a batch", [] {}, Ask::batch},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        std::string reply;
        if (step.ask == Ask::poll) {
            reply = channel(api("GET", asked("/api/state?client=phone", page.name))).value_or("{}");
        } else {
            const std::int64_t id = nextID++;
            reply = channel(api("POST", "/api/events",
                                {{"client", "phone"},
                                 {"events", stroke(id, "own-" + std::to_string(id))},
                                 {"instance", hub->instance},
                                 {"knownStrokes", page.name}}))
                        .value_or("{}");
            // The page's own stroke is still in progress: it is in the
            // reply's strokes, not among the committed.
        }
        const Json document = json::parse(reply).value_or(Json::object()).value("body", Json::object());
        const Json whole = hub->deviceApi().documents().remoteState("", -1);
        const bool first = std::string(step.name) == "first contact";
        EXPECT_EQ(document.contains("strokesSince"), !first);
        const std::optional<Json> strokes = page.take(document);
        ASSERT_TRUE(strokes);
        EXPECT_EQ(*strokes, whole.at("strokes"));
        EXPECT_FALSE(page.name.empty());
        // Every other member as a page that does not ask is sent it.
        Json rest = document;
        for (const char* key : {"strokes", "strokesSince", "strokesName", "ack", "hostName"}) rest.erase(key);
        Json expected = json::parse(channel(api("GET", "/api/state?client=phone")).value_or("{}"))
                            .value_or(Json::object())
                            .value("body", Json::object());
        for (const char* key : {"strokes", "strokesName", "ack", "hostName"}) expected.erase(key);
        EXPECT_EQ(rest, expected);
        // Beside 40 strokes of 60 points, a reply that carries one of them.
        if (!first && whole.at("strokes").size() >= 40 &&
            std::string(step.name).find("clear undone") == std::string::npos) {
            EXPECT_LT(reply.size() * 4, json::dump(whole).size());
        }
    }
}

TEST_F(RoutingDocumentTest, APageWhoseFormTheHubCannotAnswerFromIsSentTheWholeStrokes) {
    start();
    std::mt19937_64 random(56);
    int serial = 0;
    addStrokes(3, 10, random, serial);
    auto poll = [&](const std::optional<std::string>& known) {
        const std::string path = known ? asked("/api/state?client=phone", *known) : "/api/state?client=phone";
        return json::parse(channel(api("GET", path)).value_or("{}")).value_or(Json::object()).value("body", Json());
    };
    const std::string held = poll("").value("strokesName", "");
    ASSERT_EQ(held.size(), 16u);
    // More changes than the hub keeps forms of, each sent to a page.
    for (std::size_t i = 0; i <= StrokeDeltas::remembered; ++i) {
        addStrokes(1, 10, random, serial);
        EXPECT_TRUE(poll("").contains("strokesName"));
    }
    struct Case {
        const char* name;
        std::optional<std::string> known;
    };
    const std::vector<Case> cases = {
        {"a form forgotten since", held},
        {"a name this hub never gave", "0123456789abcdef"},
        {"not a name", "../strokes"},
        {"nothing held", ""},
        {"a device that never says", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json document = poll(c.known);
        EXPECT_FALSE(document.contains("strokesSince"));
        EXPECT_EQ(document.at("strokes"), hub->deviceApi().documents().remoteState("", -1).at("strokes"));
        EXPECT_EQ(document.contains("strokesName"), c.known.has_value());
    }
}

TEST_F(RoutingDocumentTest, ABrowserOnThePlainLinkIsToldItsDocumentIsUnchangedOrSentWhatChanged) {
    start();
    std::mt19937_64 random(57);
    int serial = 0;
    addStrokes(20, 40, random, serial);
    ASSERT_EQ(test::admissionOf(test::joinThroughPlainLink(*hub, "guest", test::credentialB)), "pending");
    hub->participants().approve("guest", clock.now());
    HeldStrokes page;
    std::string document;
    auto poll = [&] {
        HTTPRequest r;
        r.method = "GET";
        r.path = "/plain/api/state";
        r.loopback = false;
        r.headers["host"] = "192.168.1.20:49217";
        r.headers["x-vellora-controller"] = test::credentialB;
        r.query = {{"t", hub->plainGuestsController().plainToken()},
                   {"client", "guest"},
                   {"knownPreview", std::to_string(hub->liveViewController().previewRevision())},
                   {"knownDocument", document},
                   {"knownStrokes", page.name}};
        HTTPResponse response = hub->handle(r);
        document = response.headers["x-vellora-document"];
        return test::bodyOf(response);
    };
    const Json whole = poll();
    EXPECT_FALSE(whole.contains("strokesSince"));
    ASSERT_TRUE(page.take(whole));
    EXPECT_EQ(poll().value("unchanged", false), true);

    addStrokes(1, 40, random, serial);
    const Json changed = poll();
    ASSERT_TRUE(changed.contains("strokesSince"));
    const std::optional<Json> strokes = page.take(changed);
    ASSERT_TRUE(strokes);
    EXPECT_EQ(*strokes, hub->deviceApi().documents().remoteState("", -1).at("strokes"));
    EXPECT_EQ(changed.at("strokesSince").at("edits").size(), 2u);
    EXPECT_EQ(poll().value("unchanged", false), true);
}

}  // namespace
}  // namespace vel
