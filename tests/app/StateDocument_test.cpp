#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/Hub.h"
#include "app/LiveViewController.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/Toolbar.h"
#include "app/ToolbarController.h"
#include "app/transports/bluetooth/BluetoothController.h"
#include "connections/lan/Base64.h"
#include "support/FakeImageLibrary.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/LiveViewScenes.h"

namespace vel {
namespace {

// The Bluetooth document as the device reads it.
Json bluetoothJson(const std::string& text) {
    return json::parse(text).value_or(Json("<not JSON>"));
}

using test::FakeImageLibrary;
using test::FakeInkOverlay;
using test::FakeScreens;
using test::HubFixture;

using test::credentialA;

// A remote driving a Keynote slideshow, as its report says.
std::shared_ptr<test::FakeSlides> keynoteSlides() {
    auto slides = std::make_shared<test::FakeSlides>();
    slides->enabled = true;
    slides->isReady = true;
    slides->status = "Ready";
    slides->session = "6F1C2A54-9B8E-4D3A-A1B2-C3D4E5F60718";
    slides->app = "Keynote";
    return slides;
}

InkCommand begin(const std::string& strokeID, std::size_t points, double y = 0.5) {
    std::vector<InkPoint> along;
    for (std::size_t i = 0; i < points; ++i) {
        along.push_back(InkPoint{0.1 + 0.8 * static_cast<double>(i) / static_cast<double>(points), y, 0.5});
    }
    return test::ink::begin(test::ink::stroke(strokeID, "pen", "#FF3B30", 4, std::move(along)));
}

// Finished pen strokes of `points` points each, drawn by one device.
void drawStrokes(DrawingModel& model, std::size_t count, std::size_t points) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "s" + std::to_string(i);
        model.apply(begin(id, points, 0.1 + 0.8 * static_cast<double>(i % 50) / 50.0), "phone");
        model.apply(test::ink::end(id), "phone");
    }
}

class StateDocumentTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<FakeImageLibrary> library = std::make_shared<FakeImageLibrary>();
    std::shared_ptr<test::FakeSlides> slides = keynoteSlides();
    std::shared_ptr<test::FakeLiveView> live = std::make_shared<test::FakeLiveView>();

    // A hub with a screen, an overlay, a library, a slides remote and Live
    // view.
    std::shared_ptr<Hub> fullHub() {
        HubServices s = services();
        s.screens = screens;
        s.overlay = overlay;
        s.slides = slides;
        s.liveView = live;
        s.openLibrary = [this] { return std::static_pointer_cast<ImageLibraryPort>(library); };
        return Hub::create(std::move(s));
    }

    void admit(Hub& hub, const std::string& id, Channel channel = Channel::network) {
        ASSERT_EQ(hub.participants().registerDevice(id, credentialA, "Pat " + id, "iPhone", channel,
                                                    Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
    }
};

// ---- Every key of a hub without services ---------------------------------

TEST_F(StateDocumentTest, AHubWithoutServicesGivesEveryKeyItsValueForAMissingService) {
    auto hub = makeHub();
    const Json document = hub->deviceApi().documents().stateObject("", -1);

    Json features = Json::array();
    for (std::string_view feature : toolbar::features()) features.push_back(std::string(feature));

    const std::vector<std::pair<std::string, Json>> expected = {
        {"slides", Json{{"enabled", false},
                        {"ready", false},
                        {"status", "Slides remote is off."},
                        {"session", ""},
                        {"app", "Google Slides"}}},
        {"features", features},
        {"toolbar", hub->toolbarController().toolbar.get()},
        {"tools", toolbar::pageTable()},
        {"instance", hub->instance},
        {"hostName", "Computer"},
        {"aspect", 1.6},
        {"display", "Screen"},
        {"visible", true},
        {"connections", "No devices connected"},
        {"participants", Json::array()},
        {"displayID", "0"},
        {"screens", Json::array()},
        {"previewRevision", 0},
        {"previewEnabled", false},
        {"previewQuality", "smooth"},
        {"previewStatus", "Live view is off"},
        {"previewIssue", ""},
        {"blurReady", false},
        {"preview", nullptr},
        {"library", Json::array()},
        {"projects", Json::array()},
        {"notice", "Images and saved projects are kept on this computer."},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(document.contains(key)) << key;
        EXPECT_EQ(document[key], value) << key;
    }
    for (const char* key : {"strokes", "drafts", "revision", "board", "timer", "timeoutEnabled", "fadeTools",
                            "fadeSeconds", "timeoutSeconds", "serverTime", "spotlight", "zoom", "image"}) {
        EXPECT_EQ(document.at(key), hub->model().object().at(key)) << key;
    }
    EXPECT_EQ(document.size(), 13 + expected.size());
    EXPECT_FALSE(document.contains("imageSource"));
    EXPECT_FALSE(document.contains("admission"));
    EXPECT_TRUE(std::isfinite(document["aspect"].get<double>()));
}

TEST_F(StateDocumentTest, RemoteStateIsTheSameDocumentApprovedAndNothingElse) {
    auto hub = fullHub();
    drawStrokes(hub->model(), 3, 5);
    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xAA}, 3);
    const std::int64_t revision = hub->liveViewController().previewRevision();
    for (const auto& [knownImage, knownPreview] :
         std::vector<std::pair<std::string, std::int64_t>>{{"", -1}, {"img", revision}, {"other", revision - 1}}) {
        Json local = hub->deviceApi().documents().stateObject(knownImage, knownPreview);
        Json remote = hub->deviceApi().documents().remoteState(knownImage, knownPreview);
        EXPECT_EQ(remote["admission"], "approved");
        remote.erase("admission");
        EXPECT_EQ(remote, local) << knownImage << " " << knownPreview;
    }
}

// ---- The text form ----------------------------------------------------------

TEST_F(StateDocumentTest, TheTextFormSaysExactlyWhatTheObjectSays) {
    auto hub = fullHub();
    screens->list = {Screen{7, "Studio Display", {0, 0, 2560, 1440}, {0, 25, 2560, 1415}},
                     Screen{9, "Büro \"links\"", {2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}}};
    hub->overlayController().screen().refreshScreens();
    hub->overlayController().screen().setTargetID(9);
    library->imageList = {{"img", "Floor plan"}};
    library->projectList = {{"p1", "Monday"}};
    library->files["img"] = Bytes{0x89, 'P', 'N', 'G'};
    drawStrokes(hub->model(), 20, 30);
    hub->model().apply(begin("live", 4), "tablet");
    hub->model().showImage("img");
    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xFF, 0xE0});
    const std::int64_t frameRevision = hub->liveViewController().previewRevision();
    admit(*hub, "phone-1");
    hub->participants().drawing("phone-1");
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "\u201cplan\u201d \\ \n"));

    for (const auto& [knownImage, knownPreview] : std::vector<std::pair<std::string, std::int64_t>>{
             {"", -1}, {"img", frameRevision}, {"img", -1}, {"", frameRevision}}) {
        const auto parsed = json::parse(hub->deviceApi().documents().stateDocument(knownImage, knownPreview).text());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, hub->deviceApi().documents().stateObject(knownImage, knownPreview))
            << knownImage << " " << knownPreview;
        EXPECT_EQ(hub->deviceApi().documents().stateDocument(knownImage, knownPreview).object(), *parsed);

        const auto remote = json::parse(hub->deviceApi().documents().remoteDocument(knownImage, knownPreview).text());
        ASSERT_TRUE(remote.has_value());
        EXPECT_EQ(*remote, hub->deviceApi().documents().remoteState(knownImage, knownPreview));
    }
}

TEST_F(StateDocumentTest, ACallersKeyReplacesTheModelsValueInsteadOfRepeatingIt) {
    auto hub = makeHub();
    drawStrokes(hub->model(), 2, 3);
    StateDocument document = hub->deviceApi().documents().remoteDocument("", -1);
    document.keys["strokes"] = Json::array();
    document.keys["ack"] = 12;

    const std::string text = document.text();
    EXPECT_EQ(text.find("\"strokes\""), text.rfind("\"strokes\""));
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["strokes"], Json::array());
    EXPECT_EQ((*parsed)["ack"], 12);
    EXPECT_EQ((*parsed)["revision"], hub->model().revision());
}

// The sorted form is what writing the document's JSON value gives, byte for
// byte, whatever the model holds and whichever keys the caller adds: before,
// between and after the model's, and one that replaces the model's value.
TEST_F(StateDocumentTest, TheSortedFormIsTheDocumentsValueWrittenOut) {
    struct Case {
        const char* name;
        std::size_t strokes;
        bool draft;
    };
    const Case cases[] = {
        {"empty canvas", 0, false},
        {"only a stroke in progress", 0, true},
        {"strokes", 5, false},
        {"strokes and one in progress", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = fullHub();
        drawStrokes(hub->model(), c.strokes, 7);
        if (c.draft) hub->model().apply(begin("live", 3), "tablet");
        hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "\u201cplan\u201d \\ \"new\"\n"));
        for (const bool strokes : {true, false}) {
            for (const bool replacing : {false, true}) {
                StateDocument document = hub->deviceApi().documents().remoteDocument("", -1);
                document.order = DocumentOrder::sorted;
                document.strokes = strokes;
                document.keys["aaa"] = "first";
                document.keys["fadeTools2"] = Json::array({1, 2.5});
                document.keys["zzz"] = Json{{"last", true}};
                if (replacing) document.keys["revision"] = "replaced";
                Json expected = document.object();
                if (!strokes) expected.erase("strokes");
                EXPECT_EQ(document.text(), json::dump(expected)) << strokes << replacing;
                const Bytes bytes = document.bytes();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), document.text());
            }
        }
    }
}

// Members written once and shared stand where their keys sort, in either
// order of the document, and a key the caller sets replaces one of the same
// name (also one the model writes) instead of repeating it. The text, the
// bytes and the runs say the same, and taking a key away takes it whichever
// form it is held in.
TEST_F(StateDocumentTest, WrittenMembersStandWhereTheirKeysSortAndGiveWayToKeysOfTheirName) {
    auto written = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
    struct Case {
        const char* name;
        WrittenMembers written;
        Json keys;
        std::vector<std::string> erased;
    };
    const std::vector<Case> cases = {
        {"before, between and after the model's keys",
         {{"aaa", written("[1,2.5,\"x\"]")},
          {"fadeTools2", written("{\"b\":null}")},
          {"zzz", written("\"\\\"é\\\"\"")}},
         Json::object(),
         {}},
        {"a key of the same name wins", {{"aaa", written("[1]")}, {"mmm", written("true")}}, Json{{"aaa", "key"}}, {}},
        {"one the model writes is replaced", {{"revision", written("\"written\"")}}, Json::object(), {}},
        {"taken away in either form",
         {{"aaa", written("[1]")}, {"bbb", written("2")}},
         Json{{"bbb", 3}, {"ccc", 4}},
         {"aaa", "bbb"}},
    };
    auto hub = fullHub();
    drawStrokes(hub->model(), 4, 6);
    hub->model().apply(begin("live", 3), "tablet");
    for (const Case& c : cases) {
        for (const DocumentOrder order : {DocumentOrder::modelFirst, DocumentOrder::sorted}) {
            SCOPED_TRACE(std::string(c.name) + (order == DocumentOrder::sorted ? ", sorted" : ", model first"));
            StateDocument document = hub->deviceApi().documents().remoteDocument("", -1);
            document.order = order;
            Json expected = document.object();
            for (const auto& [key, text] : c.written) expected[key] = *json::parse(*text);
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it) expected[it.key()] = it.value();
            for (const std::string& key : c.erased) expected.erase(key);

            document.written.insert(c.written.begin(), c.written.end());
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it) document.keys[it.key()] = it.value();
            for (const std::string& key : c.erased) document.eraseKey(key);
            for (const std::string& key : c.erased) EXPECT_FALSE(document.hasKey(key)) << key;

            const std::string text = document.text();
            const auto parsed = json::parse(text);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, expected);
            EXPECT_EQ(document.object(), expected);
            if (order == DocumentOrder::sorted) EXPECT_EQ(text, json::dump(expected));
            std::vector<std::string> names;
            for (const auto& [key, _] : c.written) names.push_back(key);
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it) names.push_back(it.key());
            for (const std::string& key : names) {
                const std::string name = "\"" + key + "\":";
                EXPECT_EQ(text.find(name), text.rfind(name)) << key << " written twice";
            }
            const Bytes bytes = document.bytes();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
            EXPECT_EQ(document.runs().joined(), text);
        }
    }
}

// ---- Large payloads only when the device lacks them ------------------------

TEST_F(StateDocumentTest, TheLiveViewFrameIsSentOnlyToADeviceWithAnotherRevision) {
    const Bytes jpeg{0xFF, 0xD8, 0xCC};
    const Json frame(base64::encode(jpeg));
    // Live view never on; showing frames; switched off after frames.
    enum class Scene { neverOn, showing, switchedOff };
    // The revision the device says it has: the current one, the one before,
    // or none (-1).
    enum class Known { current, older, none };
    struct Case {
        const char* name;
        Scene scene;
        Known known;
        std::optional<Json> expected;  // nullopt: no "preview" key at all
    };
    const std::vector<Case> cases = {
        {"device has the frame", Scene::showing, Known::current, std::nullopt},
        {"device has an older frame", Scene::showing, Known::older, frame},
        {"device has none", Scene::showing, Known::none, frame},
        {"frame gone since the device's", Scene::switchedOff, Known::older, Json(nullptr)},
        {"never a frame, device knows so", Scene::neverOn, Known::current, std::nullopt},
        {"never a frame, device has none", Scene::neverOn, Known::none, Json(nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = fullHub();
        LiveViewController& controller = hub->liveViewController();
        if (c.scene != Scene::neverOn) test::showLiveFrame(*hub, *live, jpeg, 2);
        if (c.scene == Scene::switchedOff) controller.switchPreview(false, LiveViewController::PermissionPrompt::ask);
        const std::int64_t revision = controller.previewRevision();
        EXPECT_EQ(revision > 0, c.scene != Scene::neverOn);
        const std::int64_t known = c.known == Known::current ? revision : c.known == Known::older ? revision - 1 : -1;
        const Json document = hub->deviceApi().documents().stateObject("", known);
        EXPECT_EQ(document["previewRevision"], revision);
        if (c.expected) {
            ASSERT_TRUE(document.contains("preview")) << revision << " vs " << known;
            EXPECT_EQ(document["preview"], *c.expected);
        } else {
            EXPECT_FALSE(document.contains("preview")) << revision << " vs " << known;
        }
    }
}

TEST_F(StateDocumentTest, ThePlacedImageIsSentOnlyWhenTheDeviceShowsAnotherAndTheLibraryCanReadIt) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff};
    const std::string source = "data:image/png;base64," + base64::encode(png);
    struct Case {
        const char* name;
        std::optional<std::string> placed;
        std::string known;
        bool fileThere;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"device lacks it", "img", "", true, true},        {"device shows another", "img", "older", true, true},
        {"device shows it", "img", "img", true, false},    {"ids differ only in case", "img", "IMG", true, true},
        {"nothing placed", std::nullopt, "", true, false}, {"file gone from the library", "img", "", false, false},
    };
    for (const Case& c : cases) {
        auto hub = fullHub();
        library->files.clear();
        if (c.fileThere) library->files["img"] = png;
        if (c.placed) hub->model().showImage(*c.placed);
        const Json document = hub->deviceApi().documents().stateObject(c.known, -1);
        if (c.expected) {
            ASSERT_TRUE(document.contains("imageSource")) << c.name;
            EXPECT_EQ(document["imageSource"], source) << c.name;
        } else {
            EXPECT_FALSE(document.contains("imageSource")) << c.name;
        }
    }
}

TEST_F(StateDocumentTest, WithoutALibraryTheListsAreEmptyAndNoImageIsEverSent) {
    auto hub = makeHub();
    hub->model().showImage("img");
    const Json document = hub->deviceApi().documents().stateObject("", -1);
    EXPECT_EQ(document["library"], Json::array());
    EXPECT_EQ(document["projects"], Json::array());
    EXPECT_FALSE(document.contains("imageSource"));
    EXPECT_EQ(document["image"]["id"], "img");
}

TEST_F(StateDocumentTest, LibraryListsKeepTheLibrarysOrder) {
    auto hub = fullHub();
    library->imageList = {{"b", "Second"}, {"a", "First"}};
    library->projectList = {{"z", "Z"}, {"y", "Y"}};
    const Json document = hub->deviceApi().documents().stateObject("", -1);
    EXPECT_EQ(document["library"], Json::parse(R"([{"id":"b","name":"Second"},{"id":"a","name":"First"}])"));
    EXPECT_EQ(document["projects"], Json::parse(R"([{"id":"z","name":"Z"},{"id":"y","name":"Y"}])"));
    // The remote's report in the very bytes the controller page reads.
    EXPECT_EQ(document["slides"].dump(), R"({"app":"Keynote","enabled":true,"ready":true,)"
                                         R"("session":"6F1C2A54-9B8E-4D3A-A1B2-C3D4E5F60718","status":"Ready"})");
}

// ---- Screens, participants, overlay ------------------------------------------

TEST_F(StateDocumentTest, AspectAndDisplayComeFromTheTargetScreenWithASafeFallback) {
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        std::uint32_t target;
        double aspect;
        std::string display;
    };
    const Screen wide{41, "Studio Display", {0, 0, 2560, 1440}, {}};
    const Screen tall{42, "Portrait", {2560, 0, 1080, 1920}, {}};
    const Screen flat{43, "Broken EDID", {0, 0, 1920, 0}, {}};
    const Screen empty{44, "No size", {0, 0, 0, 0}, {}};
    // A name read from a monitor's EDID need not be UTF-8.
    const Screen garbled{45, "DELL \xff\xfe", {0, 0, 1280, 1024}, {}};
    // The picker's label beside the screen's own name.
    const Screen labelled{46, "External · Office (2560 × 1440)", {0, 0, 2560, 1440}, {}, "Office"};
    const std::vector<Case> cases = {
        {"first screen", {wide, tall}, 41, 2560.0 / 1440.0, "Studio Display"},
        {"second screen", {wide, tall}, 42, 1080.0 / 1920.0, "Portrait"},
        {"target unplugged", {wide}, 42, 1.6, "Screen"},
        {"no screen", {}, 7, 1.6, "Screen"},
        {"zero height", {flat}, 43, 1.6, "Broken EDID"},
        {"zero size", {empty}, 44, 1.6, "No size"},
        {"name that is not UTF-8", {garbled}, 45, 1.25, "DELL \xff\xfe"},
        {"picker label and plain name", {wide, labelled}, 46, 2560.0 / 1440.0, "Office"},
    };
    for (const Case& c : cases) {
        auto hub = fullHub();
        screens->list = c.screens;
        hub->overlayController().screen().refreshScreens();
        hub->overlayController().screen().setTargetID(c.target);
        const Json document = hub->deviceApi().documents().stateObject("", -1);
        EXPECT_DOUBLE_EQ(document["aspect"].get<double>(), c.aspect) << c.name;
        EXPECT_EQ(document["display"], c.display) << c.name;
        EXPECT_EQ(document["displayID"], std::to_string(c.target)) << c.name;
        Json listed = Json::array();
        for (const Screen& s : c.screens) listed.push_back(Json{{"id", std::to_string(s.id)}, {"name", s.name}});
        EXPECT_EQ(document["screens"], listed) << c.name;
        // The text form must stay valid JSON whatever the screen says.
        EXPECT_TRUE(json::parse(hub->deviceApi().documents().stateDocument("", -1).text()).has_value()) << c.name;
    }
}

TEST_F(StateDocumentTest, DisplayNumbersAboveSignedRangeAreWrittenUnsigned) {
    auto hub = fullHub();
    screens->list = {Screen{4294967295u, "Last", {0, 0, 100, 100}, {}}};
    hub->overlayController().screen().refreshScreens();
    hub->overlayController().screen().setTargetID(4294967295u);
    const Json document = hub->deviceApi().documents().stateObject("", -1);
    EXPECT_EQ(document["displayID"], "4294967295");
    EXPECT_EQ(document["screens"][0]["id"], "4294967295");
}

TEST_F(StateDocumentTest, ParticipantsAreTheActiveOnesInIdOrderWithoutSecrets) {
    auto hub = makeHub();
    admit(*hub, "zed");
    admit(*hub, "amy", Channel::bluetooth);
    ASSERT_EQ(hub->participants().registerDevice("waiting", credentialA, "Wai", "iPad", Channel::network,
                                                 Trust::askPresenter, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::pending);
    admit(*hub, "gone");
    ASSERT_TRUE(hub->participants().leave("gone", credentialA));
    hub->participants().drawing("zed");

    Json document = hub->deviceApi().documents().stateObject("", -1);
    ASSERT_EQ(document["participants"].size(), 2u);
    EXPECT_EQ(document["participants"][0],
              Json::parse(R"({"id":"amy","name":"Pat amy","device":"iPhone","channel":"Bluetooth",
                              "status":"approved","drawing":false})"));
    EXPECT_EQ(document["participants"][1]["id"], "zed");
    EXPECT_EQ(document["participants"][1]["drawing"], true);

    // Four seconds on, only the Bluetooth device counts as still here.
    clock.advance(4);
    document = hub->deviceApi().documents().stateObject("", -1);
    ASSERT_EQ(document["participants"].size(), 1u);
    EXPECT_EQ(document["participants"][0]["id"], "amy");
    EXPECT_EQ(document["participants"][0]["drawing"], false);
}

TEST_F(StateDocumentTest, BlurIsReadyExactlyWhileTheOverlayHoldsAFrame) {
    auto hub = fullHub();
    EXPECT_EQ(hub->deviceApi().documents().stateObject("", -1)["blurReady"], false);
    overlay->setScreenFrame(Bytes{0xff, 0xd8});
    EXPECT_EQ(hub->deviceApi().documents().stateObject("", -1)["blurReady"], true);
    overlay->setScreenFrame(std::nullopt);
    EXPECT_EQ(hub->deviceApi().documents().stateObject("", -1)["blurReady"], false);
}

TEST_F(StateDocumentTest, PublishedStateShowsInTheNextDocument) {
    // The computer's name is taken on the network; the responder offers the next.
    dnsSd->collisions = 1;
    HubServices s = services();
    s.hostName = "Studio Mac";
    s.screens = screens;
    s.liveView = live;
    auto hub = Hub::create(std::move(s));
    hub->startServer();
    ASSERT_TRUE(runUntil([&] { return hub->serverStatus.get() == ServerStatus::ready; }));
    settle();
    ASSERT_EQ(hub->pairingController().nearbyName.get(), "Studio Mac #2");

    hub->overlayController().screen().setDrawingsVisible(false);
    ASSERT_EQ(hub->participants().registerDevice("anna", credentialA, "Anna", "iPhone", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    hub->connectionsController().recordContact("anna", Channel::network);
    hub->connectionsController().refreshConnections(clock.now());
    ASSERT_EQ(hub->connectionsController().connectedPeople->size(), 1u);
    const ControllerParticipant anna = hub->connectionsController().connectedPeople->front();
    InkCommand quality;
    quality.kind = "previewQuality";
    quality.name = "detail";
    hub->commandRouter().handleCommand(quality, "local");
    hub->liveViewController().switchPreview(true, LiveViewController::PermissionPrompt::ask);
    ASSERT_FALSE(live->captures.empty());
    hub->toolbarController().setToolbar({"pen", "eraser"});
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, "plan"));

    Json document = hub->deviceApi().documents().stateObject("", -1);
    EXPECT_EQ(document["visible"], false);
    EXPECT_EQ(document["connections"], "Anna · " + anna.connectionDescription() + " active");
    EXPECT_EQ(document["previewEnabled"], true);
    EXPECT_EQ(document["previewQuality"], "detail");
    EXPECT_EQ(document["hostName"], "Studio Mac #2");
    EXPECT_EQ(document["toolbar"], Json::parse(R"(["pen","eraser"])"));
    EXPECT_EQ(document["notice"], "Saved plan to your Library.");

    // The display goes away under the capture.
    live->captures.back()->callbacks.onError(ScreenPreviewError::displayDisconnected);
    document = hub->deviceApi().documents().stateObject("", -1);
    EXPECT_EQ(document["previewEnabled"], false);
    EXPECT_EQ(document["previewQuality"], "detail");
    EXPECT_EQ(document["previewStatus"], "Live view stopped");
    EXPECT_EQ(document["previewIssue"], "That display was disconnected. Choose another display.");
}

// ---- Bluetooth --------------------------------------------------------------

TEST_F(StateDocumentTest, BluetoothNeverCarriesAFrameOrImageAndAcknowledgesUnlessStale) {
    struct Case {
        const char* name;
        bool stale;
        std::optional<std::int64_t> knownRevision;
        std::int64_t ack;
        bool strokes;
    };
    auto hub = fullHub();
    library->files["img"] = Bytes{1, 2, 3};
    drawStrokes(hub->model(), 2, 4);
    // The device's stroke under way came as its event 41.
    admit(*hub, "ble-1", Channel::bluetooth);
    InkCommand draft = begin("draft", 3);
    draft.id = 41;
    hub->deviceApi().applyRemote({draft}, "ble-1", Channel::bluetooth);
    ASSERT_EQ(test::acknowledgedID(*hub, "ble-1"), 41);
    hub->model().showImage("img");
    test::showLiveFrame(*hub, *live, Bytes{0xFF, 0xD8, 0xDD}, 8);
    ASSERT_TRUE(hub->liveViewController().previewEnabled.get());
    const std::int64_t revision = hub->model().revision();

    const std::vector<Case> cases = {
        {"fresh device", false, std::nullopt, 41, true},
        {"device with an older drawing", false, revision - 1, 41, true},
        {"device with the current drawing", false, revision, 41, false},
        {"batch for another instance", true, std::nullopt, 0, true},
        {"stale and current", true, revision, 0, false},
    };
    for (const Case& c : cases) {
        const Json document =
            bluetoothJson(hub->bluetoothController().bluetoothState("ble-1", c.stale, c.knownRevision));
        EXPECT_EQ(document["preview"], nullptr) << c.name;
        EXPECT_EQ(document["previewEnabled"], false) << c.name;
        EXPECT_EQ(document["previewStatus"],
                  "Live view and images need USB or Wi-Fi. Bluetooth carries drawing and controls only.");
        EXPECT_EQ(document["bluetoothOnly"], true) << c.name;
        EXPECT_EQ(document["admission"], "approved") << c.name;
        EXPECT_FALSE(document.contains("imageSource")) << c.name;
        EXPECT_EQ(document["ack"], c.ack) << c.name;
        EXPECT_EQ(document["resetInput"], c.stale) << c.name;
        EXPECT_EQ(document.contains("strokes"), c.strokes) << c.name;
        EXPECT_EQ(document["drafts"], Json::parse(R"(["draft"])")) << c.name;
        EXPECT_EQ(document["notice"], "Images and saved projects are kept on this computer.") << c.name;
    }
    EXPECT_EQ(bluetoothJson(hub->bluetoothController().bluetoothState("never-sent", false, std::nullopt))["ack"], 0);
    EXPECT_EQ(library->reads, 0);
}

TEST_F(StateDocumentTest, BluetoothIsTheRemoteDocumentLessOnlyWhatItCuts) {
    const std::string tooLarge =
        "This drawing is too large to show here over Bluetooth. Keep drawing while you look at the computer, or "
        "connect "
        "with USB or Wi-Fi to see it.";
    struct Case {
        const char* name;
        std::size_t strokes;
        std::size_t points;
        bool draft;
        bool current;
        bool kept;  // "strokes" stays
    };
    const std::vector<Case> cases = {
        {"empty canvas", 0, 0, false, false, true},
        {"small drawing", 3, 10, true, false, true},
        {"small drawing the device has", 3, 10, true, true, false},
        {"only a stroke in progress the device has", 0, 0, true, true, false},
        {"strokes without one in progress the device has", 4, 5, false, true, false},
        {"drawing far over the limit", 120, 200, true, false, false},
        {"drawing far over the limit without a stroke in progress", 120, 200, false, false, false},
        {"drawing far over the limit the device has", 120, 200, true, true, false},
    };
    for (const Case& c : cases) {
        auto hub = makeHub();
        drawStrokes(hub->model(), c.strokes, c.points);
        // The device's last event, 5, began its stroke or changed nothing.
        admit(*hub, "ble-2", Channel::bluetooth);
        InkCommand last = c.draft ? begin("pending", 6) : test::ink::command("ping", 5);
        last.id = 5;
        hub->deviceApi().applyRemote({last}, "ble-2", Channel::bluetooth);
        ASSERT_EQ(test::acknowledgedID(*hub, "ble-2"), 5);
        const Json document = bluetoothJson(hub->bluetoothController().bluetoothState(
            "ble-2", false, c.current ? std::optional(hub->model().revision()) : std::nullopt));

        Json reference = hub->deviceApi().documents().remoteState("", hub->liveViewController().previewRevision());
        reference["preview"] = nullptr;
        reference["previewEnabled"] = false;
        reference["previewStatus"] =
            "Live view and images need USB or Wi-Fi. Bluetooth carries drawing and controls only.";
        reference["bluetoothOnly"] = true;
        reference.erase("tools");
        reference["ack"] = 5;
        reference["resetInput"] = false;
        if (c.current) reference.erase("strokes");
        if (json::dump(reference).size() > 60000) {
            reference.erase("strokes");
            reference["notice"] = tooLarge;
        }
        EXPECT_EQ(document, reference) << c.name;
        EXPECT_EQ(document.contains("strokes"), c.kept) << c.name;
    }
}

TEST_F(StateDocumentTest, BluetoothDropsTheStrokesFromTheFirstByteOverSixtyThousand) {
    const std::string tooLarge =
        "This drawing is too large to show here over Bluetooth. Keep drawing while you look at the computer, or "
        "connect "
        "with USB or Wi-Fi to see it.";
    auto hub = makeHub();
    drawStrokes(hub->model(), 5, 40);
    hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, ""));
    const std::size_t base =
        json::dump(bluetoothJson(hub->bluetoothController().bluetoothState("ble", false, std::nullopt))).size();
    ASSERT_LT(base, 60000u);

    for (const std::size_t total : {std::size_t{59999}, std::size_t{60000}, std::size_t{60001}, std::size_t{90000}}) {
        hub->showNotice(Notice::about(Notice::Kind::savedToLibrary, std::string(total - base, 'n')));
        const Json document = bluetoothJson(hub->bluetoothController().bluetoothState("ble", false, std::nullopt));
        if (total <= 60000) {
            EXPECT_EQ(json::dump(document).size(), total);
            EXPECT_TRUE(document.contains("strokes")) << total;
            EXPECT_EQ(document["notice"], test::deviceNotice(*hub)) << total;
        } else {
            EXPECT_FALSE(document.contains("strokes")) << total;
            EXPECT_EQ(document["notice"], tooLarge) << total;
            EXPECT_TRUE(document.contains("drafts")) << total;
        }
    }
}

}  // namespace
}  // namespace vel
