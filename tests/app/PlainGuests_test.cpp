#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/PairingController.h"
#include "app/transports/browser/PlainGuestsController.h"
#include "app/transports/local/LocalWindowController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "connections/participants/ParticipantRegistry.h"
#include "support/DrawnStrokes.h"
#include "support/FakeImageLibrary.h"
#include "support/HostileText.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/LiveViewScenes.h"
#include "support/RawHttpClient.h"

namespace vel {
namespace {

using test::show;

using test::admissionOf;
using test::bodyOf;
using test::HubFixture;
using test::text;

constexpr std::string_view offText =
    "This code is switched off. Ask the person presenting to turn on Let any browser draw in Vellora → Connections → "
    "Browser, then scan the code under it.";
constexpr std::string_view staleText =
    "This code is out of date. Scan the newest code under Let any browser draw on the computer.";
constexpr std::string_view trustedStaleText =
    "This code is out of date. Scan the new code in Vellora → Connections on the computer.";
constexpr std::string_view plainDevice = "Browser (not encrypted)";

using test::credentialA;
using test::credentialB;
using test::credentialC;

std::string expectedPage(std::string_view message) {
    return "<!doctype html><html lang=\"en-GB\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\"><title>Vellora</title><body "
           "style=\"margin:0;padding:32px 24px;font:17px/1.5 -apple-system,system-ui,sans-serif;background:#f8f7ee;"
           "color:#242a32\"><h1 style=\"font-size:24px\">You can’t draw from this browser yet</h1><p>" +
           std::string(message) + "</p></body></html>";
}

// A library that holds one picture, so a document would carry its data and
// the lists would name it unless the guest's answer leaves them out.
std::shared_ptr<test::FakeImageLibrary> onePictureLibrary() {
    auto library = std::make_shared<test::FakeImageLibrary>();
    library->imageList = {{"pic", "Picture"}};
    library->projectList = {{"proj", "Project"}};
    library->files["pic"] = toBytes("\x89PNG");
    return library;
}

class PlainGuestsTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<Hub> makePlainHub(std::shared_ptr<LiveViewPort> liveView = nullptr) {
        HubServices s = services();
        s.openLibrary = [this] { return std::static_pointer_cast<ImageLibraryPort>(library); };
        if (liveView) s.liveView = std::move(liveView);
        auto h = Hub::create(std::move(s));
        h->plainGuestsController().setPlainGuests(true);
        return h;
    }

    std::shared_ptr<test::FakeImageLibrary> library = onePictureLibrary();
    std::shared_ptr<Hub> hub = makePlainHub();

    // A request from a browser on the network, as the server hands it over.
    static HTTPRequest plain(std::string method, std::string path, std::optional<std::string> t = std::nullopt) {
        HTTPRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.loopback = false;
        r.headers["host"] = "192.168.1.20:49217";
        if (t) r.query["t"] = *t;
        return r;
    }
    HTTPRequest api(std::string method, std::string route, const Json& body = Json(),
                    const std::string& credential = credentialA) {
        HTTPRequest r = plain(std::move(method), "/plain" + route, hub->plainGuestsController().plainToken());
        if (!body.is_null()) r.body = toBytes(body.dump());
        r.headers["x-vellora-controller"] = credential;
        return r;
    }
    Json join(const std::string& client, const std::string& credential = credentialA, Json extra = Json::object()) {
        Json body{{"client", client}, {"credential", credential}, {"name", "Guest " + client}};
        body.update(extra);
        return bodyOf(hub->handle(api("POST", "/api/join", body, credential)));
    }
    HTTPResponse state(const std::string& client, const std::string& credential = credentialA) {
        HTTPRequest r = api("GET", "/api/state", Json(), credential);
        r.query["client"] = client;
        return hub->handle(r);
    }
    HTTPResponse events(const std::string& client, const Json& batch, Json extra = Json::object()) {
        Json body{{"client", client}, {"events", batch}};
        body.update(extra);
        return hub->handle(api("POST", "/api/events", body));
    }
    void approve(const std::string& client) { hub->participants().approve(client, clock.now()); }
};

// ---- One drawing, many guests ---------------------------------------------------

// Guests polling the same drawing are sent its committed strokes and the
// room's list from texts the hub wrote once, not each from a copy of their
// own; a stroke that ends gives the next replies a new text of the strokes,
// a guest who joins a new text of the room, and each reply reads back to
// what the drawing holds.
TEST_F(PlainGuestsTest, EveryGuestIsSentTheDrawingFromTheSameBytes) {
    join("g1");
    approve("g1");
    join("g2", credentialB);
    approve("g2");
    auto draw = [&](const std::string& id) {
        hub->model().apply(
            test::ink::begin(test::ink::stroke(id, "pen", "#FF3B30", 4, {{0.1, 0.2, 0.5}, {0.3, 0.4, 0.5}})),
            "presenter");
        hub->model().apply(test::ink::end(id), "presenter");
    };
    // As the server hands the request over: the reply as it is sent.
    auto sent = [&](const std::string& client, const std::string& credential) {
        HTTPRequest r = api("GET", "/api/state", Json(), credential);
        r.query["client"] = client;
        std::optional<HTTPResponse> answered;
        hub->handle(r, [&answered](HTTPResponse response) { answered = std::move(response); });
        EXPECT_TRUE(answered);
        return answered.value_or(HTTPResponse{});
    };
    auto strokeIDs = [](const HTTPResponse& response) {
        const Bytes body = response.body();
        const std::optional<Json> document = json::parse(std::string(body.begin(), body.end()));
        std::vector<std::string> ids;
        if (!document || !(*document)["strokes"].is_array()) return ids;
        for (const Json& stroke : (*document)["strokes"]) ids.push_back(stroke.value("id", ""));
        return ids;
    };

    auto runs = [](const HTTPResponse& response) {
        std::vector<std::shared_ptr<const std::string>> out;
        for (const auto& run : response.shared) out.push_back(run.shared);
        return out;
    };
    // The shared run that holds this text, if one does.
    auto runHolding = [](const HTTPResponse& response, std::string_view text) {
        for (const auto& run : response.shared) {
            if (run.shared && run.shared->find(text) != std::string::npos) return run.shared;
        }
        return std::shared_ptr<const std::string>();
    };

    draw("first");
    const HTTPResponse one = sent("g1", credentialA);
    const HTTPResponse two = sent("g2", credentialB);
    const auto strokes = runHolding(one, "\"first\"");
    const auto room = runHolding(one, "\"name\":\"Guest g2\"");
    ASSERT_TRUE(strokes);
    ASSERT_TRUE(room);
    EXPECT_NE(strokes, room);
    EXPECT_EQ(runs(one), runs(two)) << "both from the same bytes";
    EXPECT_EQ(strokeIDs(one), std::vector<std::string>{"first"});
    EXPECT_EQ(strokeIDs(two), std::vector<std::string>{"first"});
    // The whole body as the synchronous form gives it, header's length included.
    EXPECT_EQ(one.body(), state("g1").data);
    EXPECT_NE(one.head().find("Content-Length: " + std::to_string(one.bodySize()) + "\r\n"), std::string::npos);

    draw("second");
    const HTTPResponse after = sent("g2", credentialB);
    const auto moreStrokes = runHolding(after, "\"second\"");
    ASSERT_TRUE(moreStrokes);
    EXPECT_NE(moreStrokes, strokes);
    EXPECT_EQ(runHolding(after, "\"first\""), moreStrokes);
    EXPECT_EQ(runHolding(after, "\"name\":\"Guest g2\""), room) << "nobody came or went";
    EXPECT_EQ(strokeIDs(after), (std::vector<std::string>{"first", "second"}));
    // What was sent before is not changed by the stroke that came after.
    EXPECT_EQ(strokeIDs(one), std::vector<std::string>{"first"});

    join("g3", credentialC);
    approve("g3");
    const HTTPResponse joined = sent("g1", credentialA);
    const auto biggerRoom = runHolding(joined, "\"name\":\"Guest g3\"");
    ASSERT_TRUE(biggerRoom);
    EXPECT_NE(biggerRoom, room);
    EXPECT_EQ(runHolding(joined, "\"second\""), moreStrokes) << "the drawing did not change";
    const HTTPResponse newcomer = sent("g3", credentialC);
    EXPECT_EQ(runHolding(newcomer, "\"name\":\"Guest g3\""), biggerRoom);
    EXPECT_EQ(runHolding(newcomer, "\"second\""), moreStrokes);
}

// A guest that names the document it holds is told, in a few bytes, that it
// is unchanged but for the clock, for as long as that is so; whatever changes
// what it would be sent, and any name of a document it does not hold, brings
// the whole document and its name again.
TEST_F(PlainGuestsTest, APollForTheDocumentTheGuestHoldsIsAnsweredUnchanged) {
    auto live = std::make_shared<test::FakeLiveView>();
    hub = makePlainHub(live);
    join("g1");
    approve("g1");
    auto draw = [&](const std::string& id) {
        hub->model().apply(test::ink::begin(test::ink::stroke(id, "pen", "#FF3B30", 4, {{0.1, 0.2, 0.5}})),
                           "presenter");
        hub->model().apply(test::ink::end(id), "presenter");
    };
    draw("first");
    // As the page asks: the frame it has, and the name of the document it
    // holds when it holds one.
    auto poll = [&](const std::optional<std::string>& named, std::int64_t knownPreview) {
        HTTPRequest r = api("GET", "/api/state");
        r.query["client"] = "g1";
        r.query["knownPreview"] = std::to_string(knownPreview);
        if (named) r.query["knownDocument"] = *named;
        return hub->handle(r);
    };
    auto nameOf = [](const HTTPResponse& response) {
        const auto found = response.headers.find("x-vellora-document");
        return found == response.headers.end() ? std::string() : found->second;
    };
    auto expectWhole = [&](const HTTPResponse& response) {
        EXPECT_EQ(response.status, 200);
        const Json document = bodyOf(response);
        EXPECT_TRUE(document.contains("revision") && document.contains("strokes")) << document.dump().substr(0, 200);
        EXPECT_EQ(nameOf(response).size(), 16u);
        return document;
    };

    // A page that names nothing, as every page did before, is sent it all.
    HTTPResponse first = poll(std::nullopt, -1);
    Json held = expectWhole(first);
    std::string name = nameOf(first);

    struct Case {
        const char* what;
        std::function<void()> change;
        // The name the guest sends, given the one it was sent.
        std::function<std::string(const std::string&)> named;
        bool unchanged;
    };
    auto same = [](const std::string& sent) { return sent; };
    const Case cases[] = {
        {"nothing", [] {}, same, true},
        {"only the clock", [&] { clock.advance(2.5); }, same, true},
        {"a stroke ended", [&] { draw("second"); }, same, false},
        {"a stroke in progress",
         [&] {
             hub->model().apply(test::ink::begin(test::ink::stroke("live", "pen", "#000000", 2, {{0.5, 0.5, 0.5}})),
                                "presenter");
         },
         same, false},
        {"the spotlight moved", [&] { hub->model().moveSpotlight(0.25, 0.75); }, same, false},
        {"a guest came",
         [&] {
             join("g2", credentialB);
             approve("g2");
         },
         same, false},
        {"a notice", [&] { hub->showNotice(Notice::of(Notice::Kind::zoomNeedsPicture)); }, same, false},
        {"a Live view frame",
         [&] {
             test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0x01});
         },
         same, false},
        {"no name", [] {}, [](const std::string&) { return std::string(); }, false},
        {"not a name", [] {}, [](const std::string&) { return std::string("zzzzzzzzzzzzzzzz"); }, false},
        {"the name and more", [] {}, [](const std::string& sent) { return sent + "0"; }, false},
        {"another document's name", [] {},
         [](const std::string& sent) { return std::string(sent.front() == '0' ? "1" : "0") + sent.substr(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::string before = name;
        const std::int64_t knownPreview = held.value("previewRevision", std::int64_t{-1});
        const HTTPResponse answer = poll(c.named(name), knownPreview);
        if (c.unchanged) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(bodyOf(answer), (Json{{"plain", true}, {"serverTime", clock.now()}, {"unchanged", true}}));
            EXPECT_LT(answer.bodySize(), 64u);
            EXPECT_EQ(nameOf(answer), name);
            continue;
        }
        held = expectWhole(answer);
        name = nameOf(answer);
        const bool documentChanged = c.named(before) == before;
        EXPECT_EQ(name != before, documentChanged) << before << " then " << name;
        // The name it was just sent is good for the next poll.
        const HTTPResponse again = poll(name, held.value("previewRevision", std::int64_t{-1}));
        EXPECT_EQ(bodyOf(again).value("unchanged", false), true) << bodyOf(again).dump().substr(0, 200);
    }

    // A page that lacks the frame is sent it, with the whole document, even
    // when it names the document.
    const HTTPResponse lacking = poll(name, -1);
    const Json withFrame = expectWhole(lacking);
    EXPECT_TRUE(withFrame.contains("preview"));
    EXPECT_EQ(nameOf(lacking), name) << "the frame is not part of the name";
}

// ---- Refusals, redirect and files -------------------------------------------------

TEST_F(PlainGuestsTest, EachRequestMeetsTheChecksInTheirFixedOrder) {
    const std::string right = hub->plainGuestsController().plainToken();
    enum class Token { none, right, wrong, header, wrongQueryRightHeader };
    enum class Answer {
        offPage,
        offJson,
        stalePage,
        staleJson,
        redirectWithToken,
        redirectBare,
        script,
        trustedGate,
        controllerPage,
        notFound
    };
    struct Case {
        const char* name;
        bool enabled;
        const char* method;
        const char* path;
        Token token;
        Answer answer;
    };
    const std::vector<Case> cases = {
        // Switched off wins over everything, the redirect included.
        {"off page", false, "GET", "/plain/", Token::right, Answer::offPage},
        {"off bare link", false, "GET", "/plain", Token::right, Answer::offPage},
        {"off file", false, "GET", "/plain/controller.js", Token::none, Answer::offPage},
        {"off api", false, "POST", "/plain/api/events", Token::right, Answer::offJson},
        // The bare link redirects whatever the method, with or without token.
        {"bare link", true, "GET", "/plain", Token::right, Answer::redirectWithToken},
        {"bare link wrong", true, "GET", "/plain", Token::wrong, Answer::redirectBare},
        {"bare link none", true, "POST", "/plain", Token::none, Answer::redirectBare},
        {"bare link header", true, "GET", "/plain", Token::header, Answer::redirectWithToken},
        // Listed files need no token; anything else meets the trusted gate.
        {"script", true, "GET", "/plain/controller.js", Token::none, Answer::script},
        {"unlisted file", true, "GET", "/plain/secrets.txt", Token::none, Answer::trustedGate},
        {"unlisted file with token", true, "GET", "/plain/secrets.txt", Token::right, Answer::trustedGate},
        {"api without slash", true, "GET", "/plain/api", Token::right, Answer::trustedGate},
        // The page and the API need the current token.
        {"page", true, "GET", "/plain/", Token::right, Answer::controllerPage},
        {"page by header", true, "GET", "/plain/", Token::header, Answer::controllerPage},
        {"header after wrong query", true, "GET", "/plain/", Token::wrongQueryRightHeader, Answer::controllerPage},
        {"page stale", true, "GET", "/plain/", Token::wrong, Answer::stalePage},
        {"page no token", true, "GET", "/plain/", Token::none, Answer::stalePage},
        {"post page stale", true, "POST", "/plain/", Token::wrong, Answer::stalePage},
        {"api stale", true, "POST", "/plain/api/events", Token::none, Answer::staleJson},
        {"unlisted api stale", true, "POST", "/plain/api/secure", Token::wrong, Answer::staleJson},
        {"unlisted api", true, "POST", "/plain/api/secure", Token::right, Answer::notFound},
        {"post page", true, "POST", "/plain/", Token::right, Answer::notFound},
        {"pair route", true, "POST", "/plain/api/pair", Token::right, Answer::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled != hub->plainGuestsController().plainGuestsEnabled.get())
            hub->plainGuestsController().setPlainGuests(c.enabled);
        const std::string current = hub->plainGuestsController().plainToken();
        HTTPRequest r = plain(c.method, c.path);
        switch (c.token) {
            case Token::none:
                break;
            case Token::right:
                r.query["t"] = c.enabled ? current : right;
                break;
            case Token::wrong:
                r.query["t"] = std::string(32, '0');
                break;
            case Token::header:
                r.headers["x-vellora-plain"] = current;
                break;
            case Token::wrongQueryRightHeader:
                r.query["t"] = std::string(32, '0');
                r.headers["x-vellora-plain"] = current;
                break;
        }
        const HTTPResponse response = hub->handle(r);
        switch (c.answer) {
            case Answer::offPage:
            case Answer::stalePage:
                EXPECT_EQ(response.status, 403);
                EXPECT_EQ(response.type, "text/html; charset=utf-8");
                EXPECT_EQ(text(response.data), expectedPage(c.answer == Answer::offPage ? offText : staleText));
                break;
            case Answer::offJson:
                EXPECT_EQ(response.status, 403);
                EXPECT_EQ(response.type, "application/json");
                EXPECT_EQ(bodyOf(response), (Json{{"error", offText}, {"code", "plainOff"}}));
                break;
            case Answer::staleJson:
                EXPECT_EQ(response.status, 403);
                EXPECT_EQ(bodyOf(response), (Json{{"error", staleText}, {"code", "plainStale"}}));
                break;
            case Answer::redirectWithToken:
            case Answer::redirectBare:
                EXPECT_EQ(response.status, 301);
                EXPECT_EQ(response.headers,
                          (std::map<std::string, std::string>{
                              {"Location", c.answer == Answer::redirectBare ? "/plain/" : "/plain/?t=" + current}}));
                EXPECT_TRUE(response.data.empty());
                break;
            case Answer::script:
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(response.type, "text/javascript; charset=utf-8");
                EXPECT_FALSE(response.data.empty());
                break;
            case Answer::trustedGate:
                EXPECT_EQ(response.status, 403);
                EXPECT_EQ(bodyOf(response), (Json{{"error", trustedStaleText}}));
                break;
            case Answer::controllerPage:
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(response.type, "text/html; charset=utf-8");
                EXPECT_FALSE(response.data.empty());
                break;
            case Answer::notFound:
                EXPECT_EQ(response.status, 404);
                EXPECT_EQ(bodyOf(response), (Json{{"error", "Not found"}}));
                break;
        }
    }
}

TEST_F(PlainGuestsTest, OldLinksAreStaleAfterSwitchingOffAndOnAgain) {
    const std::string old = hub->plainGuestsController().plainToken();
    ASSERT_EQ(hub->handle(plain("GET", "/plain/", old)).status, 200);

    hub->plainGuestsController().setPlainGuests(false);
    EXPECT_EQ(text(hub->handle(plain("GET", "/plain/", old)).data), expectedPage(offText));

    hub->plainGuestsController().setPlainGuests(true);
    ASSERT_NE(hub->plainGuestsController().plainToken(), old);
    EXPECT_EQ(text(hub->handle(plain("GET", "/plain/", old)).data), expectedPage(staleText));
    // A token that differs only in its last digit is no closer to working.
    std::string near = hub->plainGuestsController().plainToken();
    near.back() = near.back() == '0' ? '1' : '0';
    EXPECT_EQ(hub->handle(plain("GET", "/plain/", near)).status, 403);
    EXPECT_EQ(hub->handle(plain("GET", "/plain/", hub->plainGuestsController().plainToken().substr(1))).status, 403);
    EXPECT_EQ(hub->handle(plain("GET", "/plain/", hub->plainGuestsController().plainToken())).status, 200);
}

// Guests of a link switched off and on again were never declined: with the
// new code each one, let in or still waiting, is a new request for the
// presenter.
TEST_F(PlainGuestsTest, GuestsOfASwitchedOffLinkComeBackAsNewGuests) {
    EXPECT_EQ(admissionOf(join("drew")), "pending");
    approve("drew");
    EXPECT_EQ(admissionOf(join("drew")), "approved");
    EXPECT_EQ(admissionOf(join("waited")), "pending");

    hub->plainGuestsController().setPlainGuests(false);
    hub->plainGuestsController().setPlainGuests(true);
    for (const char* guest : {"drew", "waited"}) {
        SCOPED_TRACE(guest);
        EXPECT_EQ(admissionOf(join(guest)), "pending");
        const auto waiting = hub->participants().pending(clock.now());
        EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(), [&](const ControllerParticipant& p) {
            return p.id == guest;
        })) << "the presenter is asked";
    }
}

// ---- Joining first -------------------------------------------------------------------

TEST_F(PlainGuestsTest, AJoinAlwaysRegistersAnUnencryptedBrowser) {
    // Whatever the body claims, the presenter sees a browser without
    // encryption, and only ids the registry took become plain guests.
    EXPECT_EQ(admissionOf(join("g1", credentialA, Json{{"device", "iPhone"}})), "pending");
    const ControllerParticipant* entry = hub->participants().find("g1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->device, plainDevice);
    EXPECT_EQ(entry->channel, Channel::network);
    EXPECT_TRUE(hub->plainGuestsController().plainGuests().contains("g1"));

    // Re-registering through events while waiting cannot change the label.
    const HTTPResponse renamed = events("g1", Json::array(), Json{{"name", "Guest g1"}, {"device", "iPad"}});
    EXPECT_EQ(admissionOf(bodyOf(renamed)), "pending");
    EXPECT_EQ(hub->participants().find("g1")->device, plainDevice);

    // A join without a device gets the label too.
    EXPECT_EQ(admissionOf(join("g2")), "pending");
    EXPECT_EQ(hub->participants().find("g2")->device, plainDevice);
}

TEST_F(PlainGuestsTest, OnlyJoinsTheRegistryTookMakePlainGuests) {
    // Another device's id, claimed with a credential that is not its own.
    ASSERT_EQ(hub->participants().registerDevice("phone", credentialA, "Phone", "iPhone", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    struct Case {
        const char* name;
        Json body;
        bool nearby;
        int status;
        std::string admission;
    };
    const std::vector<Case> cases = {
        {"someone else's id", Json{{"client", "phone"}, {"credential", credentialB}, {"name", "Eve"}}, true, 200,
         "denied"},
        {"credential not well formed", Json{{"client", "g1"}, {"credential", "short"}, {"name", "Eve"}}, true, 200,
         "nameRequired"},
        {"no name", Json{{"client", "g2"}, {"credential", credentialA}}, true, 200, "nameRequired"},
        {"the Mac's own id", Json{{"client", "local"}, {"credential", credentialA}, {"name", "Eve"}}, true, 200,
         "nameRequired"},
        {"new devices off", Json{{"client", "g3"}, {"credential", credentialA}, {"name", "Eve"}}, false, 403, ""},
        {"no credential", Json{{"client", "g4"}, {"name", "Eve"}}, true, 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->pairingController().setNearbyEnabled(c.nearby);
        const HTTPResponse response = hub->handle(api("POST", "/api/join", c.body));
        EXPECT_EQ(response.status, c.status);
        if (!c.admission.empty()) {
            EXPECT_EQ(admissionOf(bodyOf(response)), c.admission);
        }
        EXPECT_TRUE(hub->plainGuestsController().plainGuests().empty());
    }
    // The device whose id was claimed keeps every kind of input.
    EXPECT_EQ(hub->participants().find("phone")->device, "iPhone");
}

TEST_F(PlainGuestsTest, OtherRoutesNeedAPlainJoinFirst) {
    // A device of the encrypted channel, approved, asks through the plain
    // routes without joining there.
    ASSERT_EQ(hub->participants().registerDevice("phone", credentialA, "Phone", "iPhone", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    const Json stroke = Json::array({{{"id", 1}, {"kind", "clear"}}});
    for (const HTTPResponse& response :
         {state("phone"), events("phone", stroke), hub->handle(api("POST", "/api/leave", Json{{"client", "phone"}}))}) {
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(bodyOf(response), hub->deviceApi().admission("nameRequired"));
    }
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("phone"));
    EXPECT_FALSE(hub->participants().find("phone")->paused);

    // Requests that name no client go on to the trusted API, which answers.
    HTTPRequest anonymous = api("GET", "/api/state");
    EXPECT_EQ(admissionOf(bodyOf(hub->handle(anonymous))), "nameRequired");
    EXPECT_EQ(hub->handle(api("POST", "/api/events", Json{{"events", Json::array()}})).status, 404);
}

TEST_F(PlainGuestsTest, PlainGuestsLeaveTheSetWhenTheyLeaveOrExpire) {
    join("g1");
    approve("g1");
    ASSERT_EQ(state("g1").status, 200);

    // A guest that leaves must join again.
    EXPECT_EQ(admissionOf(bodyOf(hub->handle(api("POST", "/api/leave", Json{{"client", "g1"}})))), "disconnected");
    EXPECT_FALSE(hub->plainGuestsController().plainGuests().contains("g1"));
    EXPECT_EQ(bodyOf(state("g1")), hub->deviceApi().admission("nameRequired"));

    // A leave with the wrong credential changes nothing.
    join("g2");
    approve("g2");
    const HTTPResponse wrongLeave = hub->handle(api("POST", "/api/leave", Json{{"client", "g2"}}, credentialB));
    EXPECT_EQ(admissionOf(bodyOf(wrongLeave)), "denied");
    EXPECT_TRUE(hub->plainGuestsController().plainGuests().contains("g2"));

    // A guest the presenter removed is no plain guest any more.
    join("g3");
    approve("g3");
    hub->connectionsController().removeController("g3");
    EXPECT_EQ(bodyOf(state("g3")), hub->deviceApi().admission("nameRequired"));
    EXPECT_FALSE(hub->plainGuestsController().plainGuests().contains("g3"));

    // One not heard from for longer than the registry's window expires;
    // joining again brings it back.
    ASSERT_EQ(state("g2").status, 200);
    clock.setNow(clock.now() + ParticipantRegistry::staleAfter + 1);
    EXPECT_EQ(bodyOf(state("g2")), hub->deviceApi().admission("nameRequired"));
    EXPECT_FALSE(hub->plainGuestsController().plainGuests().contains("g2"));
    EXPECT_EQ(admissionOf(join("g2")), "pending");
    EXPECT_TRUE(hub->plainGuestsController().plainGuests().contains("g2"));

    // A waiting guest that keeps asking stays until the same window passes.
    join("g4");
    clock.setNow(clock.now() + ParticipantRegistry::staleAfter - 1);
    EXPECT_EQ(admissionOf(bodyOf(state("g4"))), "pending");
    EXPECT_TRUE(hub->plainGuestsController().plainGuests().contains("g4"));
}

TEST_F(PlainGuestsTest, BodiesTheHubCannotRewriteAreRefusedRatherThanPassedOn) {
    // Each would otherwise reach the device API with the guest's own label
    // or image claim in place of the hub's.
    join("g1");
    approve("g1");
    const std::string credential = "\"" + credentialA + "\"";
    struct Case {
        const char* name;
        const char* route;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"join", "/api/join",
         R"({"client":"g2","credential":)" + credential + R"(,"name":"Eve","device":"iPhone","x":1e999})"},
        {"events", "/api/events",
         R"({"client":"g1","events":[{"id":1,"kind":"clear"}],"knownImage":"none","x":-1e999})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest r = api("POST", c.route);
        r.body = toBytes(c.body);
        const HTTPResponse response = hub->handle(r);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(bodyOf(response), (Json{{"error", "Not found"}}));
    }
    EXPECT_EQ(hub->participants().find("g2"), nullptr);
    EXPECT_FALSE(hub->plainGuestsController().plainGuests().contains("g2"));
    EXPECT_FALSE(hub->deviceApi().lastIDs().contains("g1"));
}

// ---- What a guest is sent --------------------------------------------------------------

TEST_F(PlainGuestsTest, AnswersLoseTheLibraryItsCaptionThePlacedImageAndTheScreenshot) {
    show(hub->model(), ImagePlacement{"pic", 0.5, 0.5, 1, 0});
    // The same document as an encrypted device sees it has all three, and
    // the library's caption as its notice.
    const Json full = hub->deviceApi().documents().remoteState("", -1);
    ASSERT_TRUE(full.contains("imageSource"));
    ASSERT_TRUE(full.contains("library"));
    EXPECT_EQ(full.value("notice", ""), "Images and saved projects are kept on this computer.");

    join("g1");
    approve("g1");
    library->reads = 0;
    const Json clear = Json::array({{{"id", 1}, {"kind", "clear"}}});
    // Even a guest that claims it has no image is sent none.
    for (const HTTPResponse& response :
         {state("g1"), events("g1", clear, Json{{"knownImage", "other"}, {"knownPreview", -1}})}) {
        EXPECT_EQ(response.status, 200);
        const Json document = bodyOf(response);
        ASSERT_TRUE(document.is_object());
        EXPECT_EQ(admissionOf(document), "approved");
        EXPECT_EQ(document.value("plain", false), true);
        for (const char* key : {"imageSource", "library", "projects"}) {
            EXPECT_FALSE(document.contains(key)) << key;
        }
        ASSERT_TRUE(document.contains("features"));
        const Json& features = document["features"];
        EXPECT_EQ(std::count(features.begin(), features.end(), Json("screenshot")), 0);
        EXPECT_FALSE(features.empty());
        EXPECT_TRUE(document.contains("strokes"));
        EXPECT_EQ(document.value("notice", "?"), "");
    }
    EXPECT_EQ(hub->deviceApi().lastIDs().at("g1"), 1);
    // A notice given is passed on, even one that reads like the caption.
    for (const Notice& notice :
         {Notice::of(Notice::Kind::zoomNeedsPicture), Notice::of(Notice::Kind::libraryCaption)}) {
        hub->showNotice(notice);
        EXPECT_EQ(bodyOf(state("g1")).value("notice", ""), noticeText(notice));
    }
    // The picture is not even read for a guest who would not be sent it.
    EXPECT_EQ(library->reads, 0);

    // Refusals pass through untouched.
    HTTPRequest malformed = api("POST", "/api/events", Json{{"client", "g1"}, {"events", "none"}});
    const HTTPResponse refused = hub->handle(malformed);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(bodyOf(refused), (Json{{"error", "Not found"}}));
    EXPECT_EQ(admissionOf(bodyOf(state("g1", credentialB))), "denied");
}

TEST_F(PlainGuestsTest, AGuestsDocumentNeverCarriesThePictureTheLibraryOrTheScreenshot) {
    // Asked straight of the device API in the guest's shape, with no help
    // from the route that tells the hub the guest has the image already: a
    // guest that knows no image, or another one, would otherwise be sent it.
    show(hub->model(), ImagePlacement{"pic", 0.5, 0.5, 1, 0});
    const auto hasScreenshot = [](const Json& document) {
        const Json features = document.value("features", Json::array());
        return std::count(features.begin(), features.end(), Json("screenshot")) > 0;
    };
    // What an encrypted device that knows no image is sent.
    const Json full = hub->deviceApi().documents().documentFor(networkChannel, "", -1).object();
    ASSERT_TRUE(full.contains("imageSource"));
    ASSERT_TRUE(full.contains("library"));
    ASSERT_TRUE(full.contains("projects"));
    ASSERT_TRUE(hasScreenshot(full));

    for (const std::string known : {"", "other", "pic"}) {
        SCOPED_TRACE("knows image \"" + known + "\"");
        library->reads = 0;
        const StateDocument shaped =
            hub->deviceApi().documents().documentFor(PlainGuestsController::channel, known, -1);
        const Json document = json::parse(shaped.text()).value_or(Json());
        ASSERT_TRUE(document.is_object());
        for (const char* key : {"imageSource", "library", "projects"}) {
            EXPECT_FALSE(document.contains(key)) << key;
        }
        EXPECT_FALSE(hasScreenshot(document));
        EXPECT_FALSE(document.value("features", Json::array()).empty());
        EXPECT_EQ(document.value("plain", false), true);
    }
}

// ---- Over a real socket -------------------------------------------------------------------

class PlainGuestsSocketTest : public PlainGuestsTest {
protected:
    void SetUp() override {
        hub->startServer();
        ASSERT_TRUE(hub->server().listening());
        port = hub->server().port();
    }
    std::optional<test::RawReply> send(const std::string& method, const std::string& target,
                                       const std::string& body = "") {
        return exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 192.168.1.20:49217\r\n" +
                                  "X-Vellora-Controller: " + credentialA +
                                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    std::uint16_t port = 0;
};

TEST_F(PlainGuestsSocketTest, ABrowserFollowsTheLinkJoinsAndDraws) {
    auto bare = send("GET", "/plain?t=" + hub->plainGuestsController().plainToken());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    EXPECT_NE(bare->head.find("\r\nLocation: /plain/?t=" + hub->plainGuestsController().plainToken()),
              std::string::npos);

    auto page = send("GET", "/plain/?t=" + hub->plainGuestsController().plainToken());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);

    const std::string query = "?t=" + hub->plainGuestsController().plainToken();
    auto joined = send("POST", "/plain/api/join" + query,
                       Json{{"client", "web-1"}, {"credential", credentialA}, {"name", "Sam"}}.dump());
    ASSERT_TRUE(joined);
    EXPECT_EQ(admissionOf(json::parse(joined->body).value_or(Json())), "pending");
    approve("web-1");

    const Json batch = Json::array({
        {{"id", 1},
         {"kind", "begin"},
         {"stroke",
          {{"id", "s1"}, {"tool", "pen"}, {"color", "#ff0000"}, {"width", 4}, {"points", {{{"x", 0.2}, {"y", 0.2}}}}}}},
        {{"id", 2}, {"kind", "end"}, {"strokeID", "s1"}},
    });
    auto drawn = send("POST", "/plain/api/events" + query, Json{{"client", "web-1"}, {"events", batch}}.dump());
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->status, 200);
    const Json document = json::parse(drawn->body).value_or(Json());
    EXPECT_EQ(document.value("ack", -1), 2);
    EXPECT_EQ(document.value("plain", false), true);
    EXPECT_FALSE(document.contains("library"));

    auto stale = send("GET", "/plain/api/state?client=web-1&t=" + std::string(32, 'f'));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403);
    EXPECT_EQ(json::parse(stale->body), (Json{{"error", staleText}, {"code", "plainStale"}}));
}

// A request sent over its own loopback connection whose reply is read
// later, so the test can act while the hub holds it.
class OpenRequest {
public:
    // From `from` (any 127.0.0.x), as a host of its own would.
    OpenRequest(std::uint16_t port, const std::string& request, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~OpenRequest() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

    // Reads what has come; true once the server closed the connection.
    bool answered() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) closed_ = true;
            return closed_;
        }
    }
    // The admission word of the reply's body.
    std::string admission() const { return body().value("admission", std::string("<none>")); }
    // The reply's body as JSON; an empty object when there is none.
    Json body() const {
        const std::size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) return Json::object();
        return json::parse(received_.substr(end + 4)).value_or(Json::object());
    }

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// A waiting guest that asks to be told hears the presenter's answer the
// moment it is given: its join is held open until then, and answered
// "pending" once its time is up; a device that asks again gets its earlier
// question answered, so it never holds two.
TEST_F(PlainGuestsSocketTest, AWaitingJoinIsAnsweredWhenThePresenterDecides) {
    const std::string query = "?t=" + hub->plainGuestsController().plainToken();
    const auto join = [&](const std::string& client, bool wait) {
        Json body{{"client", client}, {"credential", credentialA}, {"name", "Sam"}};
        if (wait) body["wait"] = true;
        const std::string text = body.dump();
        return std::make_unique<OpenRequest>(
            port, "POST /plain/api/join" + query +
                      " HTTP/1.1\r\nHost: 192.168.1.20:49217\r\n"
                      "X-Vellora-Controller: " +
                      credentialA + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    };
    // The first join registers the request and is answered at once: it did
    // not ask to wait.
    auto first = join("web-1", false);
    ASSERT_TRUE(runUntil([&] { return first->answered(); }));
    EXPECT_EQ(first->admission(), "pending");

    struct Case {
        const char* name;
        std::function<void()> decide;
        std::string heard;
    };
    const Case cases[] = {
        {"allowed", [&] { hub->connectionsController().approveController("web-1"); }, "approved"},
        {"turned away", [&] { hub->connectionsController().removeController("web-2"); }, "denied"},
        {"nobody answers in time", [&] { advance(DeviceApi::heldJoinSeconds + 1, 0.25); }, "pending"},
    };
    const char* clients[] = {"web-1", "web-2", "web-3"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            auto asked = join(clients[i], false);
            ASSERT_TRUE(runUntil([&] { return asked->answered(); }));
        }
        auto held = join(clients[i], true);
        EXPECT_FALSE(runUntil([&] { return held->answered(); }, 0.5)) << "answered before anyone decided";
        c.decide();
        ASSERT_TRUE(runUntil([&] { return held->answered(); }));
        EXPECT_EQ(held->admission(), c.heard);
    }

    // Asked again while held: the earlier question is answered, the new one
    // held.
    auto asked = join("web-4", false);
    ASSERT_TRUE(runUntil([&] { return asked->answered(); }));
    auto earlier = join("web-4", true);
    EXPECT_FALSE(runUntil([&] { return earlier->answered(); }, 0.3));
    auto later = join("web-4", true);
    ASSERT_TRUE(runUntil([&] { return earlier->answered(); }));
    EXPECT_EQ(earlier->admission(), "pending");
    EXPECT_FALSE(later->answered());
    hub->connectionsController().approveController("web-4");
    ASSERT_TRUE(runUntil([&] { return later->answered(); }));
    EXPECT_EQ(later->admission(), "approved");
}

// Waiting joins held open cannot lock anyone out. Spellings of one id that
// the waiting room takes for one are one device: each new question answers
// the one before. And when waiting joins of many devices fill every place,
// an approved guest is still answered, and a waiting join hears at once
// what it would have heard.
TEST_F(PlainGuestsSocketTest, HeldJoinsNeverTakeThePlacesOthersNeed) {
    const std::string query = "?t=" + hub->plainGuestsController().plainToken();
    const auto join = [&](const std::string& client, bool wait, const char* from = nullptr) {
        Json body{{"client", client}, {"credential", credentialA}, {"name", "Sam"}};
        if (wait) body["wait"] = true;
        const std::string text = body.dump();
        return std::make_unique<OpenRequest>(
            port,
            "POST /plain/api/join" + query + " HTTP/1.1\r\nHost: 192.168.1.20:49217\r\nX-Vellora-Controller: " +
                credentialA + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text,
            from);
    };
    const auto from = [](std::size_t i) { return "127.0.0." + std::to_string(2 + i / 8); };
    ASSERT_TRUE(send("POST", "/plain/api/join" + query,
                     Json{{"client", "web-1"}, {"credential", credentialA}, {"name", "Ann"}}.dump()));
    approve("web-1");

    // One id in 32 spellings, each asked from one of 4 addresses x 8: each
    // new question answers the one before.
    const std::vector<std::string> spellings = test::hostile::equivalentSpellings(5);
    std::vector<std::unique_ptr<OpenRequest>> held;
    const auto answered = [&] {
        std::size_t count = 0;
        for (auto& request : held) count += request->answered() ? 1 : 0;
        return count;
    };
    for (std::size_t i = 0; i < HTTPServer::maxConnections; ++i) {
        auto first = join(spellings[i], false, from(i).c_str());
        ASSERT_TRUE(runUntil([&] { return first->answered(); }));
        held.push_back(join(spellings[i], true, from(i).c_str()));
        if (i > 0) ASSERT_TRUE(runUntil([&] { return held[i - 1]->answered(); })) << "spelling " << i << " held";
    }
    EXPECT_EQ(answered(), HTTPServer::maxConnections - 1);
    EXPECT_EQ(hub->server().connectionCount(), 1u);
    for (auto& request : held) {
        if (request->answered()) EXPECT_EQ(request->admission(), "pending");
    }
    hub->connectionsController().removeController(spellings[0]);
    ASSERT_TRUE(runUntil([&] { return answered() == held.size(); }));

    // Every device the waiting room lets wait holds a join from one address,
    // and connections that say nothing fill the other places: the approved
    // guest's requests still have a place, taken from a held join.
    held.clear();
    std::vector<std::unique_ptr<test::RawClient>> silent;
    for (std::size_t i = 0; i < ParticipantRegistry::waitingLimit + 1; ++i) {
        const std::string client = "wait-" + std::to_string(i);
        auto first = join(client, false, "127.0.0.2");
        ASSERT_TRUE(runUntil([&] { return first->answered(); }));
        ASSERT_EQ(first->admission(), "pending") << client;
        held.push_back(join(client, true, "127.0.0.2"));
        ASSERT_TRUE(runUntil([&] { return hub->server().connectionCount() == i + 1; }));
    }
    while (hub->server().connectionCount() < HTTPServer::maxConnections) {
        silent.push_back(std::make_unique<test::RawClient>("127.0.0.1", port, from(8 + silent.size()).c_str()));
        const std::size_t expected = held.size() + silent.size();
        ASSERT_TRUE(runUntil([&] { return hub->server().connectionCount() == expected; }));
    }
    for (std::size_t round = 1; round <= 3; ++round) {
        auto state = send("GET", "/plain/api/state" + query + "&client=web-1");
        ASSERT_TRUE(state) << "round " << round;
        EXPECT_EQ(state->status, 200);
        // The first took a held join's place, the others the one it left.
        EXPECT_EQ(answered(), 1u);
        for (auto& client : silent) EXPECT_FALSE(client->hasNews());
        for (auto& request : held) {
            if (request->answered()) EXPECT_EQ(request->admission(), "pending");
        }
    }
}

// A guest that has not read its answer yet, the whole drawing of a megabyte
// and more, does not hold up another guest's pen: the batch that arrived
// meanwhile is in the drawing while the first answer is still going out, and
// that answer still arrives whole.
TEST_F(PlainGuestsSocketTest, AGuestsBatchIsAppliedWhileAnotherGuestsLargeReplyIsStillBeingSent) {
    const std::string query = "?t=" + hub->plainGuestsController().plainToken();
    for (const char* client : {"web-1", "web-2"}) {
        auto joined = send("POST", "/plain/api/join" + query,
                           Json{{"client", client}, {"credential", credentialA}, {"name", "Sam"}}.dump());
        ASSERT_TRUE(joined);
        approve(client);
    }
    constexpr int drawn = 150;
    for (int s = 0; s < drawn; ++s) {
        const std::string id = "c" + std::to_string(s);
        std::vector<InkPoint> path;
        for (int p = 0; p < 200; ++p) path.push_back(InkPoint{0.1 + 0.0031 * p + 0.00017 * s, 0.2 + 0.0027 * p, 0.5});
        hub->commandRouter().handleCommand(test::ink::begin(test::ink::stroke(id, "pen", "#FF3B30", 4, path), 1));
        hub->commandRouter().handleCommand(test::ink::end(id, 2));
    }
    settle();
    ASSERT_EQ(hub->model().strokes().size(), static_cast<std::size_t>(drawn));

    const auto request = [&](const std::string& head, const std::string& body) {
        return head + " HTTP/1.1\r\nHost: 192.168.1.20:49217\r\nX-Vellora-Controller: " + credentialA +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Both requests wait before the loop turns, the reader's first.
    OpenRequest reader(port, request("GET /plain/api/state" + query + "&client=web-1", ""));
    const Json batch = Json::array({
        {{"id", 1},
         {"kind", "begin"},
         {"stroke",
          {{"id", "g2"}, {"tool", "pen"}, {"color", "#0000ff"}, {"width", 4}, {"points", {{{"x", 0.5}, {"y", 0.5}}}}}}},
        {{"id", 2}, {"kind", "end"}, {"strokeID", "g2"}},
    });
    OpenRequest drawer(port,
                       request("POST /plain/api/events" + query, Json{{"client", "web-2"}, {"events", batch}}.dump()));
    const auto applied = [&] {
        const auto& strokes = hub->model().strokes();
        return std::any_of(strokes.begin(), strokes.end(), [](const InkStroke& s) { return s.id == "g2"; });
    };
    ASSERT_TRUE(runUntil(applied));
    EXPECT_FALSE(reader.answered()) << "the first guest's answer had gone out whole before the batch was read";

    ASSERT_TRUE(runUntil([&] { return reader.answered() && drawer.answered(); }));
    const Json document = reader.body();
    ASSERT_TRUE(document.contains("strokes")) << "no whole document";
    EXPECT_GE(document["strokes"].size(), static_cast<std::size_t>(drawn));
    EXPECT_EQ(drawer.body().value("ack", -1), 2);
}

// What the presenter does on the computer is told in the presenter's window;
// a device hears only the outcome of what it asked for. Two guests follow
// the drawing over the socket while the presenter saves and restores from
// the computer, then a token device saves for itself.
TEST_F(PlainGuestsSocketTest, ThePresentersOwnActionsAreNoNewsToTheGuests) {
    const std::string query = "?t=" + hub->plainGuestsController().plainToken();
    for (const char* client : {"web-1", "web-2"}) {
        auto joined = send("POST", "/plain/api/join" + query,
                           Json{{"client", client}, {"credential", credentialA}, {"name", "Sam"}}.dump());
        ASSERT_TRUE(joined);
        approve(client);
    }
    const auto noticeOf = [&](const std::string& client) {
        auto reply = send("GET", "/plain/api/state" + query + "&client=" + client);
        if (!reply || reply->status != 200) return std::string("<no document>");
        return json::parse(reply->body).value_or(Json()).value("notice", std::string("<no notice>"));
    };
    const std::string before = noticeOf("web-1");

    hub->commandRouter().handleCommand(test::penBegin("s1"), "local");
    hub->commandRouter().handleCommand(test::penEnd("s1"), "local");
    InkCommand save;
    save.kind = "saveProject";
    save.name = "Lesson";
    hub->commandRouter().handleCommand(save);
    EXPECT_EQ(test::toastText(*hub), "Project saved with its drawings, image placement and spotlight settings.")
        << "the presenter reads it";
    InkCommand restore;
    restore.kind = "loadProject";
    restore.imageID = library->projects().back().id;
    hub->commandRouter().handleCommand(restore);
    EXPECT_EQ(test::toastText(*hub), "Project restored.");
    for (const char* client : {"web-1", "web-2"}) EXPECT_EQ(noticeOf(client), before) << client;

    // A device on the access token saves: it hears so, the guests do not.
    hub->participants().registerDevice("phone", credentialB, "Bo", "iPhone", Channel::network, Trust::alwaysAllowed, "",
                                       Rejoin::fresh, clock.now());
    InkCommand own = save;
    own.name = "Mine";
    own.id = 1;
    HTTPRequest r;
    r.method = "POST";
    r.path = "/api/events";
    r.loopback = false;
    r.headers["host"] = "192.168.1.20:49217";
    r.headers["x-vellora-token"] = hub->accessToken();
    r.headers["x-vellora-controller"] = credentialB;
    r.body = toBytes(Json{{"client", "phone"}, {"events", Json::array({toJson(own)})}}.dump());
    std::optional<HTTPResponse> answered;
    hub->localWindowController().handleTrusted(r, [&answered](HTTPResponse response) { answered = response; });
    ASSERT_TRUE(runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(bodyOf(*answered).value("notice", std::string()),
              "Project saved with its drawings, image placement and spotlight settings.");
    for (const char* client : {"web-1", "web-2"}) EXPECT_EQ(noticeOf(client), before) << client;
}

}  // namespace
}  // namespace vel
