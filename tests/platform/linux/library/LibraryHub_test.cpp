// Device commands through the hub's device API into the library on real
// files: import, show, save the drawing, save and load a project, and what
// the state document then carries.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandRouter.h"
#include "app/ConnectionsController.h"
#include "app/DeviceApi.h"
#include "app/DeviceHttp.h"
#include "app/Hub.h"
#include "app/LibraryController.h"
#include "app/OverlayController.h"
#include "app/transports/wifi/WifiChannel.h"
#include "base/SerialQueue.h"
#include "connections/http/HTTPServer.h"
#include "connections/lan/Base64.h"
#include "connections/lan/LANClient.h"
#include "connections/lan/LANHost.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "platform/linux/library/FolderImageLibrary.h"
#include "support/FakeFileChooser.h"
#include "support/FakeInkOverlay.h"
#include "support/HostileImages.h"
#include "support/HubFixture.h"
#include "support/InkCommands.h"
#include "support/RawHttpClient.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::FakeInkOverlay;
using test::jpegOf;
using test::quarters;

using test::credentialC;
const std::string phone = "phone";

class LibraryHubTest : public ::testing::Test, public test::HubFixture {
protected:
    test::TempDir dir;
    fs::path folder = dir / "library";
    std::shared_ptr<const ImageCodec> codec = std::make_shared<LinuxImageCodec>();
    std::shared_ptr<FakeInkOverlay> overlay = std::make_shared<FakeInkOverlay>();
    std::shared_ptr<Hub> hub;
    // The desktop's services the next hub gets.
    DesktopServices desktop;
    std::int64_t nextID = 1;

    void SetUp() override {
        // The overlay's rendering of the drawing: a real PNG.
        overlay->rendered = std::get<Bytes>(codec->encodePng(quarters(320, 200)));
        rebuildHub();
    }

    // A hub over the same folder with `desktop`'s services, the phone let in.
    void rebuildHub() {
        hub.reset();
        HubServices s = services();
        s.overlay = overlay;
        s.openLibrary = opener();
        s.desktop = desktop;
        hub = Hub::create(std::move(s));
        ASSERT_EQ(hub->participants().registerDevice(phone, credentialC, "Pat", "iPhone", Channel::network,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
    }

    // One batch from the phone; the state document it gets back.
    Json send(std::vector<InkCommand> events) {
        for (InkCommand& event : events) event.id = nextID++;
        EventsRequest request;
        request.client = phone;
        request.credential = credentialC;
        request.events = std::move(events);
        const DeviceReply reply = hub->deviceApi().events(networkChannel, request);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        settle();
        return reply.document ? reply.document->object() : Json();
    }

    // The notice the phone's documents carry.
    std::string notice() const { return test::noticeSeenBy(*hub, phone); }

    // The program's own opener: the library's failure reaches the hub.
    std::function<std::shared_ptr<ImageLibraryPort>()> opener() {
        return [this]() -> std::shared_ptr<ImageLibraryPort> {
            return std::make_shared<FolderImageLibrary>(folder, codec);
        };
    }
};

TEST_F(LibraryHubTest, ImportShowSaveAndProjectsGoThroughToTheFolder) {
    ASSERT_TRUE(hub->libraryController().library());

    // Import: stored, placed, and sent back as the placed picture.
    InkCommand import = test::ink::command("importImage");
    import.name = "Holiday";
    import.imageData = base64::encode(jpegOf(quarters(2400, 1600)));
    Json document = send({import});
    EXPECT_EQ(notice(), "Saved Holiday to your Library.");
    ASSERT_EQ(document["library"].size(), 1u);
    const std::string photoID = document["library"][0]["id"];
    EXPECT_EQ(document["library"][0]["name"], "Holiday");
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, photoID);
    const Bytes stored = test::bytesOf(test::readFile(folder / (photoID + ".png")));
    ASSERT_TRUE(document.contains("imageSource"));
    EXPECT_EQ(document["imageSource"], "data:image/png;base64," + base64::encode(stored));

    // Save the drawing as an image: the overlay's PNG, named by the device.
    InkCommand saveImage = test::ink::command("saveImage");
    saveImage.name = "Board";
    document = send({saveImage});
    ASSERT_EQ(document["library"].size(), 2u);
    EXPECT_EQ(document["library"][0]["name"], "Board");
    EXPECT_EQ(notice(), "Saved Board to your Library. The spotlight isn't included.");

    // Show the first picture again after something else was placed.
    InkCommand show = test::ink::command("showImage");
    show.imageID = photoID;
    hub->model().dropImage();
    send({show});
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, photoID);

    // Save a project with the picture placed, then load it into a cleared
    // canvas.
    InkCommand saveProject = test::ink::command("saveProject");
    saveProject.name = "Lesson";
    document = send({saveProject});
    ASSERT_EQ(document["projects"].size(), 1u);
    const std::string projectID = document["projects"][0]["id"];
    EXPECT_TRUE(fs::exists(folder / (projectID + ".vellora")));

    hub->model().dropImage();
    InkCommand load = test::ink::command("loadProject");
    load.imageID = projectID;
    send({load});
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, photoID);

    // A new library object on the same folder sees the same lists.
    FolderImageLibrary reopened(folder, codec);
    EXPECT_EQ(reopened.images(), hub->libraryController().library()->images());
    EXPECT_EQ(reopened.projects(), hub->libraryController().library()->projects());

    // Thumbnails for the settings window: made once, then kept.
    const std::optional<Bytes> thumbnail = hub->libraryController().thumbnail(photoID);
    ASSERT_TRUE(thumbnail);
    const RgbaImage small = std::get<RgbaImage>(codec->decode(*thumbnail));
    EXPECT_EQ(small.width, 120);
    EXPECT_EQ(small.height, 80);
    fs::remove(folder / (photoID + ".png"));
    EXPECT_EQ(hub->libraryController().thumbnail(photoID), thumbnail);
}

TEST_F(LibraryHubTest, APictureThatLiesAboutItsSizeIsRefusedWithTheLibrarysSentence) {
    InkCommand import = test::ink::command("importImage");
    import.name = "Bomb";
    import.imageData = base64::encode(test::pngClaiming(30000, 30000));
    const Json document = send({import});
    EXPECT_EQ(notice(), userText(LibraryError::invalidImage));
    EXPECT_TRUE(document["library"].empty());
    EXPECT_FALSE(hub->model().image());
    // Nothing but the (empty) folder itself.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LibraryHubTest, ImportingAChosenFileAddsItUnderItsNameOrSaysWhyNot) {
    auto chooser = std::make_shared<test::FakeFileChooser>(loop);
    desktop.fileChooser = chooser;
    rebuildHub();
    const Bytes photo = jpegOf(quarters(64, 48));
    test::writeFile(dir / "Holiday.photo.jpeg", std::string(photo.begin(), photo.end()));
    // Above 20,000,000 bytes: refused before anything is read (the file is
    // sparse, and unreadable to be sure).
    const fs::path huge = dir / "huge.jpg";
    test::writeFile(huge, "");
    fs::resize_file(huge, 25'000'000);
    fs::permissions(huge, fs::perms::none);
    test::writeFile(dir / "notes.txt", "hello");
    // The presenter chose the file on this computer: the presenter hears how
    // it went, and no device, as none asked.
    struct Case {
        const char* name;
        std::optional<fs::path> chosen;
        // Empty: nothing is said.
        std::string notice;
        std::size_t images;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, "", 0},
        {"a file that is gone", dir / "gone.png", std::generic_category().message(ENOENT), 0},
        {"25 MB", huge, std::string(userText(LibraryError::tooLarge)), 0},
        {"not a picture", dir / "notes.txt", std::string(userText(LibraryError::invalidImage)), 0},
        {"a photo", dir / "Holiday.photo.jpeg", "Saved Holiday.photo to your Library.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->showNotice(test::otherNotice());
        const std::string before = noticeText(test::otherNotice());
        chooser->answer = c.chosen;
        hub->libraryController().importImage();
        settle();
        EXPECT_EQ(test::toastText(*hub), c.notice.empty() ? before : c.notice);
        EXPECT_EQ(notice(), before);
        EXPECT_EQ(hub->libraryController().library()->images().size(), c.images);
    }
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, hub->libraryController().library()->images().front().id);
}

TEST_F(LibraryHubTest, AShortcutImageWhoseFileIsGoneIsReportedMissing) {
    const LibraryEntry entry = hub->libraryController().library()->add(jpegOf(quarters(64, 48)), "Logo");
    hub->overlayController().shortcutImage().setShortcutImageID(entry.id);
    fs::remove(folder / (entry.id + ".png"));
    hub->overlayController().shortcutImage().toggleShortcutImage();
    EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::shortcutImageMissing));
    EXPECT_EQ(hub->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption))
        << "the presenter's shortcut is nothing for the devices";
    EXPECT_FALSE(hub->model().image());
}

TEST_F(LibraryHubTest, AnImageWhoseFileCannotBeUsedIsSaidForWhatItIs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> spoil;
        LibraryError said;
    };
    const Case cases[] = {
        {"the file is gone", [](const fs::path& file) { fs::remove(file); }, LibraryError::missing},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         LibraryError::unreadable},
        {"no picture any more", [](const fs::path& file) { test::writeFile(file, "scribble"); },
         LibraryError::invalidImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LibraryEntry entry = hub->libraryController().library()->add(jpegOf(quarters(64, 48)), "Logo");
        c.spoil(folder / (entry.id + ".png"));
        InkCommand show = test::ink::command("showImage");
        show.imageID = entry.id;
        send({show});
        EXPECT_EQ(notice(), userText(c.said));
        EXPECT_FALSE(hub->model().image());
    }
}

TEST_F(LibraryHubTest, ALibraryThatCannotBeOpenedIsSaidForWhatItIsAtStartAndByEveryCommand) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        LibraryError said;
    };
    const Case cases[] = {
        {"a damaged index",
         [this] {
             fs::create_directories(folder);
             test::writeFile(folder / "images.json", "[{\"id\": 1}]");
         },
         LibraryError::damagedIndex},
        {"a file where the folder should be", [this] { test::writeFile(folder, "not a folder"); },
         LibraryError::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.spoil();
        const auto before = test::readFile(fs::is_directory(folder) ? folder / "images.json" : folder);
        HubServices s = services();
        s.openLibrary = opener();
        const std::shared_ptr<Hub> closed = Hub::create(std::move(s));
        EXPECT_FALSE(closed->libraryController().library());
        EXPECT_EQ(closed->libraryNotice.get(), Notice::failed(c.said));

        closed->showNotice(test::otherNotice());
        InkCommand import = test::ink::command("importImage");
        import.imageData = base64::encode(jpegOf(quarters(64, 48)));
        closed->commandRouter().handleCommand(import, std::string(wire::client::local));
        settle();
        EXPECT_EQ(closed->toast.get(), Notice::failed(c.said));
        EXPECT_EQ(test::noticeSeenBy(*closed, phone), noticeText(test::otherNotice())) << "the phone did not ask";
        closed->showNotice(test::otherNotice());
        closed->commandRouter().handleCommand(test::ink::command("saveProject"), phone);
        EXPECT_EQ(test::noticeSeenBy(*closed, phone), userText(c.said));
        EXPECT_EQ(test::readFile(fs::is_directory(folder) ? folder / "images.json" : folder), before);
    }
}

// One request through the encrypted channel over the hub's own server on
// loopback, as a phone on the Wi-Fi sends it.
std::string channelRequest(LANClient& device, const Json& inner) {
    const std::string envelope = device.seal(inner);
    return "POST /api/secure HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(envelope.size()) +
           "\r\n\r\n" + envelope;
}

TEST_F(LibraryHubTest, OtherDevicesAreAnsweredWhileAPhonesPictureIsDecoded) {
    // The program's image queue, held shut until the other device has its
    // answer: the import cannot finish before then, whatever the timing.
    auto images = std::make_shared<ThreadSerialQueue>("Vellora.images");
    desktop.imageQueue = images;
    rebuildHub();
    std::promise<void> open;
    images->async([opened = open.get_future().share()] { opened.wait(); });
    const std::string tablet = "tablet";
    ASSERT_EQ(hub->participants().registerDevice(tablet, credentialC, "Sam", "iPad", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    auto inner = [&](const std::string& method, const std::string& path, Json body) {
        Json request{{"method", method}, {"path", path}, {"token", hub->accessToken()}, {"credential", credentialC}};
        if (!body.is_null()) request["body"] = std::move(body);
        return request;
    };
    hub->startServer();
    ASSERT_TRUE(hub->server().listening());
    const std::uint16_t port = hub->server().port();

    // The largest picture the library takes: 100,000,000 pixels.
    InkCommand import = test::ink::command("importImage");
    import.id = 1;
    import.name = "Panorama";
    import.imageData = base64::encode(jpegOf(quarters(10000, 10000)));
    ASSERT_LE(import.imageData->size(), 4'000'000u);
    LANClient phoneChannel(hub->secureLAN().publicKey());
    const std::string importing = channelRequest(
        phoneChannel, inner("POST", "/api/events", Json{{"client", phone}, {"events", Json::array({toJson(import)})}}));
    auto importReply = std::async(std::launch::async, [&] {
        test::RawClient client("127.0.0.1", port);
        client.send(importing);
        return client.readAll();
    });
    LANClient tabletChannel(hub->secureLAN().publicKey());
    const Json asking = inner("GET", "/api/state?client=" + tablet, nullptr);
    std::optional<test::RawReply> state;
    // The import's request may still be arriving; the tablet asks once the
    // phone's batch waits on the image queue.
    ASSERT_TRUE(runUntil([&] { return hub->deviceApi().lastIDs().count(phone) > 0; }, 60));
    state = exchange(port, channelRequest(tabletChannel, asking), 60);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    const Json tabletState = tabletChannel.open(state->body, tabletChannel.sequence());
    EXPECT_EQ(tabletState["status"], 200);
    EXPECT_EQ(tabletState["body"]["admission"], "approved");
    EXPECT_EQ(importReply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_FALSE(hub->model().image());

    open.set_value();
    ASSERT_TRUE(
        runUntil([&] { return importReply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120));
    const std::string raw = importReply.get();
    const std::size_t bodyAt = raw.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos) << raw.substr(0, 200);
    const Json answer = phoneChannel.open(raw.substr(bodyAt + 4), phoneChannel.sequence());
    ASSERT_EQ(answer["status"], 200) << answer.dump().substr(0, 300);
    const Json& document = answer["body"];
    // The reply carries what the import did, as it did when the main loop
    // waited for the picture.
    EXPECT_EQ(document["ack"], 1);
    ASSERT_EQ(document["library"].size(), 1u);
    EXPECT_EQ(document["library"][0]["name"], "Panorama");
    ASSERT_TRUE(hub->model().image());
    EXPECT_EQ(hub->model().image()->id, document["library"][0]["id"]);
    const std::string photoID = document["library"][0]["id"];
    EXPECT_EQ(document["imageSource"],
              "data:image/png;base64," + base64::encode(test::bytesOf(test::readFile(folder / (photoID + ".png")))));
    EXPECT_EQ(notice(), "Saved Panorama to your Library.");
    images.reset();
}

TEST_F(LibraryHubTest, ADevicesNextBatchWaitsForTheOneBeforeIt) {
    auto images = std::make_shared<ThreadSerialQueue>("Vellora.images");
    desktop.imageQueue = images;
    rebuildHub();
    std::promise<void> open;
    images->async([opened = open.get_future().share()] { opened.wait(); });

    InkCommand import = test::ink::command("importImage");
    import.id = 1;
    import.name = "Holiday";
    import.imageData = base64::encode(jpegOf(quarters(640, 480)));
    InkCommand project = test::ink::command("saveProject");
    project.id = 2;
    project.name = "Lesson";
    std::vector<Json> replies;
    for (const InkCommand& event : {import, project}) {
        EventsRequest request;
        request.client = phone;
        request.credential = credentialC;
        request.events = {event};
        hub->deviceApi().events(networkChannel, request, [&](DeviceReply reply) {
            replies.push_back(reply.document ? reply.document->object() : reply.body);
        });
    }
    settle();
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(hub->libraryController().library()->projects().empty());

    open.set_value();
    ASSERT_TRUE(runUntil([&] { return replies.size() == 2; }, 60));
    // In the order they came, the second built on the first: the project
    // places the imported picture.
    EXPECT_EQ(replies[0]["ack"], 1);
    ASSERT_EQ(replies[0]["library"].size(), 1u);
    EXPECT_EQ(replies[1]["ack"], 2);
    ASSERT_EQ(replies[1]["projects"].size(), 1u);
    const std::string saved =
        test::readFile(folder / (replies[1]["projects"][0]["id"].get<std::string>() + ".vellora"));
    EXPECT_NE(saved.find(replies[0]["library"][0]["id"].get<std::string>()), std::string::npos) << saved;
}

// What waited behind a picture goes on only for a device still let in: once
// it left or was removed meanwhile, neither the rest of the batch whose
// picture was being decoded nor its next batch, which waited its turn, is
// applied.
TEST_F(LibraryHubTest, BatchesThatWaitedBehindAPictureStopForADeviceGoneMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(Hub&, const std::string&)> shutOut;
    };
    const Case cases[] = {
        {"left", [](Hub& hub, const std::string& id) { ASSERT_TRUE(hub.participants().leave(id, credentialC)); }},
        {"removed", [](Hub& hub, const std::string& id) { hub.connectionsController().removeController(id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto images = std::make_shared<ThreadSerialQueue>("Vellora.images");
        desktop.imageQueue = images;
        rebuildHub();
        const std::string device = std::string("pad-") + c.name;
        ASSERT_EQ(hub->participants().registerDevice(device, credentialC, "Sam", "iPad", Channel::network,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
        std::promise<void> open;
        images->async([opened = open.get_future().share()] { opened.wait(); });

        InkCommand import = test::ink::command("importImage");
        import.id = 1;
        import.imageData = base64::encode(jpegOf(quarters(64, 48)));
        InkCommand sameBatch = test::ink::command("saveProject");
        sameBatch.id = 2;
        InkCommand nextBatch = test::ink::command("saveProject");
        nextBatch.id = 3;
        const std::size_t imagesBefore = hub->libraryController().library()->images().size();
        int replies = 0;
        for (const std::vector<InkCommand>& events : {std::vector{import, sameBatch}, std::vector{nextBatch}}) {
            EventsRequest request;
            request.client = device;
            request.credential = credentialC;
            request.events = events;
            hub->deviceApi().events(networkChannel, request, [&](DeviceReply) { ++replies; });
        }
        settle();
        ASSERT_EQ(replies, 0);
        c.shutOut(*hub, device);
        open.set_value();
        ASSERT_TRUE(runUntil([&] { return replies == 2; }, 60));
        // The picture's own work was under way, and is done.
        EXPECT_EQ(hub->libraryController().library()->images().size(), imagesBefore + 1);
        EXPECT_TRUE(hub->libraryController().library()->projects().empty());
        images.reset();
    }
}

// Five phones import a large blank picture at once over the encrypted
// channel. The pictures are read one after another, so the last ones wait
// longer than the server keeps a request (here: not one is read before that
// time has passed). Every phone is still answered, before its request would
// be cut off, with its picture taken; and every picture is stored.
TEST_F(LibraryHubTest, PhonesImportingLargePicturesAtOnceAreAllAnswered) {
    auto pictures = std::make_shared<ThreadSerialQueue>("Vellora.images.devices");
    desktop.deviceImageQueue = pictures;
    rebuildHub();
    std::promise<void> open;
    pictures->async([opened = open.get_future().share()] { opened.wait(); });
    hub->startServer();
    ASSERT_TRUE(hub->server().listening());
    const std::uint16_t port = hub->server().port();
    const Bytes png = test::blankPng(2400, 1800);

    constexpr int phones = 5;
    std::vector<std::unique_ptr<LANClient>> channels;
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < phones; ++i) {
        const std::string client = "phone-" + std::to_string(i);
        ASSERT_EQ(hub->participants().registerDevice(client, credentialC, "Pat", "iPhone", Channel::network,
                                                     Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
        InkCommand import = test::ink::command("importImage");
        import.id = 1;
        import.name = "Picture " + std::to_string(i);
        import.imageData = base64::encode(png);
        channels.push_back(std::make_unique<LANClient>(hub->secureLAN().publicKey()));
        const Json inner{{"method", "POST"},
                         {"path", "/api/events"},
                         {"token", hub->accessToken()},
                         {"credential", credentialC},
                         {"body", Json{{"client", client}, {"events", Json::array({toJson(import)})}}}};
        replies.push_back(std::async(std::launch::async, [port, request = channelRequest(*channels.back(), inner)] {
            test::RawClient device("127.0.0.1", port);
            device.send(request);
            return device.readAll();
        }));
    }
    ASSERT_TRUE(runUntil([&] { return hub->deviceApi().lastIDs().size() == static_cast<std::size_t>(phones); }, 60));

    advance(HTTPServer::connectionLifetime + 0.5);
    for (int i = 0; i < phones; ++i) {
        SCOPED_TRACE(i);
        std::future<std::string>& reply = replies[static_cast<std::size_t>(i)];
        ASSERT_TRUE(runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30));
        const std::string raw = reply.get();
        const std::size_t bodyAt = raw.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos) << "cut off unanswered";
        LANClient& channel = *channels[static_cast<std::size_t>(i)];
        const Json answer = channel.open(raw.substr(bodyAt + 4), channel.sequence());
        ASSERT_EQ(answer["status"], 200) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["body"]["ack"], 1);
    }
    EXPECT_TRUE(hub->libraryController().library()->images().empty());

    open.set_value();
    ASSERT_TRUE(runUntil(
        [&] { return hub->libraryController().library()->images().size() == static_cast<std::size_t>(phones); }, 120));
    for (const LibraryEntry& entry : hub->libraryController().library()->images()) {
        const Bytes stored = test::bytesOf(test::readFile(folder / (entry.id + ".png")));
        const ImageCodec::Decoded decoded = codec->decode(stored);
        ASSERT_TRUE(std::holds_alternative<RgbaImage>(decoded)) << entry.name;
        EXPECT_EQ(std::get<RgbaImage>(decoded).width, FolderImageLibrary::largestSide) << entry.name;
        EXPECT_EQ(std::get<RgbaImage>(decoded).height, 1200) << entry.name;
    }
    pictures.reset();
}

// One device keeps as many large pictures waiting as it may; another
// imports an ordinary photo meanwhile. The photo waits for at most the one
// picture already being read, never for the device's others.
TEST_F(LibraryHubTest, OneDevicesPicturesDoNotKeepAnotherDevicesPhotoWaiting) {
    auto pictures = std::make_shared<ThreadSerialQueue>("Vellora.images.devices");
    desktop.deviceImageQueue = pictures;
    rebuildHub();
    const std::string honest = "honest";
    ASSERT_EQ(hub->participants().registerDevice(honest, credentialC, "Sam", "iPad", Channel::network,
                                                 Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
              AdmissionStatus::approved);
    std::promise<void> open;
    pictures->async([opened = open.get_future().share()] { opened.wait(); });

    const std::string large = base64::encode(test::blankPng(2400, 1800));
    std::vector<std::string> answered;
    auto sendImport = [&](const std::string& client, std::int64_t id, const std::string& data) {
        InkCommand import = test::ink::command("importImage");
        import.id = id;
        import.name = client + " " + std::to_string(id);
        import.imageData = data;
        EventsRequest request;
        request.client = client;
        request.credential = credentialC;
        request.events = {import};
        hub->deviceApi().events(networkChannel, request, [&answered, name = import.name](DeviceReply reply) {
            EXPECT_EQ(reply.status, 200) << *name;
            answered.push_back(*name);
        });
    };
    for (std::int64_t id = 1; id <= static_cast<std::int64_t>(DeviceApi::batchesPerDevice); ++id)
        sendImport(phone, id, large);
    sendImport(honest, 1, base64::encode(jpegOf(quarters(1200, 900))));
    settle();
    ASSERT_TRUE(answered.empty());

    open.set_value();
    ASSERT_TRUE(runUntil([&] { return answered.size() == DeviceApi::batchesPerDevice + 1; }, 120));
    const std::vector<std::string> expected = {"phone 1", "honest 1", "phone 2", "phone 3"};
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(hub->libraryController().library()->images().size(), DeviceApi::batchesPerDevice + 1);
}

}  // namespace
}  // namespace vel
