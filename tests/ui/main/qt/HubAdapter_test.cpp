// The main window over a real hub: what the snapshot reads from each feature
// controller, and where each control's call lands: the zoom's owner, the
// action key, the hub's clipboard, and the desktop settings pages, opened by
// starting a real program or explained in the footer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ActionLinksController.h"
#include "app/ConnectionsController.h"
#include "app/OverlayController.h"
#include "app/PairingController.h"
#include "app/transports/usb/UsbController.h"
#include "base/Crypto.h"
#include "support/FakeClipboard.h"
#include "support/FakeImageLibrary.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/FakeSlides.h"
#include "support/FakeUsbBridge.h"
#include "support/HubFixture.h"
#include "support/QtTestLoop.h"
#include "support/TempDir.h"
#include "ui/main/ConnectSection.h"
#include "ui/main/Footer.h"
#include "ui/main/SystemSettingsPage.h"
#include "ui/main/qt/HubAdapter.h"

namespace vel::ui {
namespace {

using vel::test::FakeClipboard;
using vel::test::FakeImageLibrary;
using vel::test::FakeSlides;
using vel::test::HubFixture;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class HubAdapterTest : public ::testing::Test, public HubFixture {
protected:
    std::shared_ptr<FakeSlides> slides = std::make_shared<FakeSlides>();
    std::shared_ptr<FakeImageLibrary> library = std::make_shared<FakeImageLibrary>();
    std::shared_ptr<vel::test::FakeUsbBridge> usbBridge = std::make_shared<vel::test::FakeUsbBridge>();

    std::shared_ptr<Hub> hub(bool withLibrary = true, const DesktopSession& session = {}) {
        HubServices s = services();
        s.session = session;
        s.slides = slides;
        s.usbBridge = usbBridge;
        if (withLibrary) s.openLibrary = [lib = library] { return lib; };
        auto made = Hub::create(s);
        settle();
        return made;
    }
    // A device approved and heard from just now over `channel`.
    void connect(Hub& h, const std::string& id, Channel channel) {
        ASSERT_EQ(h.participants().registerDevice(id, crypto::hexLower(crypto::randomBytes(32)), id, "iPad", channel,
                                                  Trust::alwaysAllowed, "", Rejoin::fresh, clock.now()),
                  AdmissionStatus::approved);
        h.connectionsController().recordContact(id, channel);
    }
};

TEST_F(HubAdapterTest, TheSnapshotReadsEachControllersOwnState) {
    const auto h = hub();
    HubSnapshot s = snapshotOf(*h);
    EXPECT_FALSE(s.zoomOwner);
    EXPECT_FALSE(s.usbBridgeRunning);
    EXPECT_FALSE(s.usbConnected);
    EXPECT_TRUE(s.libraryAvailable);
    EXPECT_TRUE(s.libraryImages.empty());

    connect(*h, "phone-1", Channel::network);
    h->overlayController().zoom().setZoomOwner("phone-1");
    h->usbController().setUsbPIN("123456");
    h->usbController().connectUSB();
    library->imageList = {{"i1", "Map"}, {"i2", "Chart"}};
    s = snapshotOf(*h);
    EXPECT_EQ(s.zoomOwner, "phone-1");
    EXPECT_TRUE(s.usbBridgeRunning) << "a bridge is held, even before any device comes";
    EXPECT_FALSE(s.usbConnected) << "only a Wi-Fi device is connected";
    EXPECT_EQ(s.libraryImages, library->imageList);

    connect(*h, "tablet-1", Channel::usb);
    EXPECT_TRUE(snapshotOf(*h).usbConnected);
    h->usbController().disconnectUSB();
    EXPECT_FALSE(snapshotOf(*h).usbBridgeRunning);

    // Without a library the image menu has nothing to list.
    const auto bare = hub(false);
    EXPECT_FALSE(snapshotOf(*bare).libraryAvailable);
}

// The note names the network of the address in the link's fragment, which
// devices reach, never the web origin in front of it.
TEST_F(HubAdapterTest, TheNetworkNoteNamesTheNetworkOfTheLinksEndpoint) {
    auto network = std::make_shared<vel::test::FakeNetworkInterfaces>();
    network->entries = {{"eth0", "192.168.1.20"}};
    network->primary = "eth0";
    network->kinds = {{"eth0", InterfaceKind::ethernet}};
    for (const char* origin : {"", "https://draw.school.example"}) {
        SCOPED_TRACE(origin);
        HubServices s = services();
        s.network = network;
        const auto h = Hub::create(s);
        settle();
        ASSERT_EQ(h->setControllerOrigin(origin), Hub::OriginChange::stored);
        h->pairingController().refreshPairingURLs();
        const HubSnapshot snapshot = snapshotOf(*h);
        ASSERT_FALSE(snapshot.pairingURL.empty());
        EXPECT_EQ(snapshot.pairingHost, "192.168.1.20");
        const WifiBlock wifi = makeWifiBlock(snapshot, ConnectState{});
        ASSERT_EQ(wifi.link.networkNote.size(), 2u);
        EXPECT_EQ(wifi.link.networkNote[0],
                  "Devices must be on the same network as this computer: Ethernet, 192.168.1.20.");
        EXPECT_TRUE(wifi.link.networkNote[1].starts_with("This computer is connected by cable (Ethernet)."));
    }
}

TEST_F(HubAdapterTest, TheSlidesTextsFollowTheRemotesSwitchPhaseAndApplication) {
    const auto h = hub();
    struct Case {
        const char* name;
        bool enabled;
        SlidesPort::Phase phase;
        std::string app, status;
        bool shownEnabled;
        SlidesPort::Phase shownPhase;
        const char *headline, *shortTitle;
    };
    using Phase = SlidesPort::Phase;
    const std::vector<Case> cases = {
        {"off", false, Phase::off, "Keynote", "Slides remote is off.", false, Phase::off, "Slides remote is off",
         "Slides remote off"},
        {"off, whatever phase it reports", false, Phase::live, "Keynote", "Slides remote is off.", false, Phase::off,
         "Slides remote is off", "Slides remote off"},
        {"waiting", true, Phase::waiting, "Google Slides", "Looking for your slideshow…", true, Phase::waiting,
         "Waiting for a slideshow", "Slides remote waiting"},
        {"live in an application", true, Phase::live, "PowerPoint", "Tap Previous or Next on your device.", true,
         Phase::live, "Live in PowerPoint", "Slides remote live"},
        {"live without a name", true, Phase::live, "", "", true, Phase::live, "Live in Google Slides",
         "Slides remote live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slides->enabled = c.enabled;
        slides->reportedPhase = c.phase;
        slides->app = c.app;
        slides->status = c.status;
        const HubSnapshot s = snapshotOf(*h);
        EXPECT_EQ(s.slidesEnabled, c.shownEnabled);
        EXPECT_EQ(s.slidesPhase, c.shownPhase);
        EXPECT_EQ(s.slidesHeadline, c.headline);
        EXPECT_EQ(s.slidesShortTitle, c.shortTitle);
        EXPECT_EQ(s.slidesStatus, c.status.empty() ? HubSnapshot{}.slidesStatus : c.status);
    }
}

TEST_F(HubAdapterTest, ControlsLandOnTheControllerThatOwnsTheirState) {
    vel::test::qtApp();
    const auto h = hub();
    LiveHubActions actions(*h);

    // Another display: the zoom a device made on this one has no owner there.
    h->overlayController().zoom().setZoomOwner("phone-1");
    dispatch(actions, intent::ChooseScreen{7});
    EXPECT_FALSE(h->overlayController().zoom().zoomOwner());
    EXPECT_EQ(h->overlayController().screen().targetID(), 7u);

    const std::string key = h->actionLinks().actionKey.get();
    ASSERT_EQ(key.size(), 32u);
    actions.resetActionKey();
    EXPECT_EQ(h->actionLinks().actionKey.get().size(), 32u);
    EXPECT_NE(h->actionLinks().actionKey.get(), key) << "the old links must stop working";
}

TEST_F(HubAdapterTest, CopiesGoThroughTheHubsClipboardAndAFailureIsSaid) {
    vel::test::qtApp();
    const std::string link = "https://controller.vellora.example/#endpoint=http://192.168.1.20:49217&token=t";
    const auto hubWith = [&](std::shared_ptr<Clipboard> clipboard) {
        HubServices s = services();
        s.desktop.clipboard = std::move(clipboard);
        return Hub::create(std::move(s));
    };

    auto clipboard = std::make_shared<FakeClipboard>();
    clipboard->png = Bytes{1, 2, 3};
    const auto h = hubWith(clipboard);
    LiveHubActions actions(*h);
    dispatch(actions, intent::CopyText{link, true});
    EXPECT_EQ(clipboard->copiedText, link);
    EXPECT_FALSE(clipboard->png) << "a copy replaces what the clipboard held";
    EXPECT_EQ(h->toast.get(), std::nullopt);

    struct Case {
        const char* name;
        std::shared_ptr<FakeClipboard> clipboard;
    };
    auto refusing = std::make_shared<FakeClipboard>();
    refusing->refusing = true;
    for (const Case& c : std::vector<Case>{{"refused", refusing}, {"no clipboard", nullptr}}) {
        SCOPED_TRACE(c.name);
        const auto without = hubWith(c.clipboard);
        LiveHubActions failing(*without);
        dispatch(failing, intent::CopyText{link, false});
        EXPECT_EQ(without->toast.get(), Notice::of(Notice::Kind::copyFailed))
            << "a copy that failed must not pass for done";
    }
}

TEST_F(HubAdapterTest, ASettingsPageThisDesktopLacksIsExplainedInTheWindow) {
    vel::test::qtApp();
    DesktopSession xfce;
    xfce.desktops = {"XFCE"};
    const auto h = hub(true, xfce);
    LiveHubActions actions(*h);
    for (SystemPage page : {SystemPage::network, SystemPage::screenRecording, SystemPage::automation}) {
        dispatch(actions, intent::OpenSystemSettings{page});
        ASSERT_TRUE(h->toast.get());
        EXPECT_EQ(noticeSentence(*h->toast.get()), settingsPageLaunch(page, xfce, "").explanation);
        // About this computer: it stays in the presenter's windows and never
        // reaches a device's notice.
        EXPECT_EQ(h->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption));
        EXPECT_EQ(h->documentKeys("", -1)["notice"], "Images and saved projects are kept on this computer.");
    }
    dispatch(actions, intent::OpenScreenRecordingSettings{});
    EXPECT_EQ(h->libraryNotice.get(), Notice::of(Notice::Kind::libraryCaption));
}

TEST_F(HubAdapterTest, OnGnomeTheSettingsProgramStartsOnThePagesPanel) {
    vel::test::qtApp();
    DesktopSession gnome;
    gnome.display = DesktopSession::Display::wayland;
    gnome.desktops = {"ubuntu", "GNOME"};
    const auto h = hub(true, gnome);
    LiveHubActions actions(*h);
    vel::test::TempDir dir;
    // A settings program that writes down its arguments, all at once.
    const std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path out = dir / "arguments";
    vel::test::writeFile(bin / "gnome-control-center", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() +
                                                           ".part' && mv '" + out.string() + ".part' '" + out.string() +
                                                           "'\n");
    std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
    const ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    dispatch(actions, intent::OpenSystemSettings{SystemPage::bluetooth});
    ASSERT_TRUE(vel::test::runLoopUntil([&] { return std::filesystem::exists(out); }, 30))
        << "the settings program was not started";
    EXPECT_EQ(vel::test::readFile(out), "bluetooth\n");
    EXPECT_EQ(h->toast.get(), std::nullopt) << "nothing to explain when the page opened";
}

}  // namespace
}  // namespace vel::ui
