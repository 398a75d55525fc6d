#include "slides/PresentationControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"
#include "support/HeldQueue.h"
#include "support/HostileText.h"

namespace vel {
namespace {

using test::HeldQueue;

class ScriptedBrowser final : public SlidesDriver {
public:
    bool trusted() override { return trust; }
    SlidesObservation observe() override {
        ++looks;
        return seen;
    }
    bool send(bool next, const SlidesObservation& accepted) override {
        sent.emplace_back(next, accepted);
        return delivers;
    }
    void setBringForward(bool on) override { bringForward.push_back(on); }
    void askTrust() override { ++asked; }

    bool trust = true;
    SlidesObservation seen;
    bool delivers = true;
    int looks = 0;
    int asked = 0;
    std::vector<bool> bringForward;
    std::vector<std::pair<bool, SlidesObservation>> sent;
};

class ScriptedPrograms final : public AppSlidesDriver {
public:
    AppSlidesState observe() override {
        ++looks;
        return state;
    }
    AppStep send(bool next, const AppSlideshow& show) override {
        sent.emplace_back(next, show);
        return outcome;
    }
    void requestPermission(const std::string& app) override { asked.push_back(app); }
    void setBringForward(bool on) override { bringForward.push_back(on); }

    AppSlidesState state;
    std::vector<bool> bringForward;
    AppStep outcome = AppStep::delivered;
    int looks = 0;
    std::vector<std::string> asked;
    std::vector<std::pair<bool, AppSlideshow>> sent;
};

SlidesObservation presentingFocused(bool frontmost = true) {
    SlidesObservation o;
    o.page = SlidesPage{"presentation/d/ABC", true};
    o.window = "17";
    o.pid = 4242;
    o.safeFocus = true;
    o.frontmost = frontmost;
    return o;
}

const AppSlideshow impress{"LibreOffice Impress", 77};

class SlidesRemote : public ::testing::Test {
protected:
    enum class Services { with, without };

    void make(Services services = Services::with) {
        PresentationControl::Services s{loop, clock};
        if (services == Services::with) {
            s.defaults = &settings;
            s.apps = programs;
        }
        s.driver = browser;
        s.queue = queue;
        s.appsQueue = appsQueue;
        control = PresentationControl::create(std::move(s));
        control->onChange.listen([this] { ++changes; });
    }

    // Runs every queued piece of work and every posted result until nothing
    // is left, as the real queues would soon after.
    void settle() {
        for (int guard = 0; guard < 100; ++guard) {
            bool ran = queue->runOne();
            ran = appsQueue->runOne() || ran;
            ran = loop.runOnce(0) || ran;
            if (!ran) return;
        }
        FAIL() << "work kept coming";
    }

    // The remote on, having looked at a slideshow the tests can step.
    void onWith(const SlidesObservation& seen) {
        browser->seen = seen;
        control->setEnabled(true);
        settle();
    }

    void tap(const std::string& kind = "slideNext", std::optional<double> lag = 0.1,
             const std::string& device = "phone", std::optional<std::string> session = std::nullopt) {
        const std::optional<double> sentAt = lag ? std::optional<double>(clock.now() - *lag) : std::nullopt;
        control->step(kind, session.value_or(control->session()), sentAt, device);
    }

    ManualClock clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<HeldQueue> queue = std::make_shared<HeldQueue>();
    std::shared_ptr<HeldQueue> appsQueue = std::make_shared<HeldQueue>();
    std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
    std::shared_ptr<ScriptedPrograms> programs = std::make_shared<ScriptedPrograms>();
    std::shared_ptr<PresentationControl> control;
    int changes = 0;
};

TEST(SlidesStepRule, AcceptsOnlyCurrentWellTimedSteps) {
    const double now = 1'700'000'000;
    struct Case {
        const char* what;
        std::string kind;
        std::string expected;
        std::optional<double> sentAt;
        std::optional<double> lastStep;
        std::optional<double> baseline;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"next", "slideNext", "S", now - 0.1, std::nullopt, std::nullopt, true},
        {"previous", "slidePrevious", "S", now, std::nullopt, std::nullopt, true},
        {"another kind", "slideFirst", "S", now, std::nullopt, std::nullopt, false},
        {"an old session", "slideNext", "OLD", now, std::nullopt, std::nullopt, false},
        {"no send time", "slideNext", "S", std::nullopt, std::nullopt, std::nullopt, false},
        {"a send time that is no number", "slideNext", "S", nan, std::nullopt, std::nullopt, false},
        {"an infinite send time", "slideNext", "S", inf, std::nullopt, std::nullopt, false},
        {"0.25 s after the last step", "slideNext", "S", now, 99.75, std::nullopt, true},
        {"0.24 s after the last step", "slideNext", "S", now, 99.76, std::nullopt, false},
        {"first tap 2.0 s late", "slideNext", "S", now - 2.0, std::nullopt, std::nullopt, true},
        {"first tap 2.0 s early", "slideNext", "S", now + 2.0, std::nullopt, std::nullopt, true},
        {"first tap 2.01 s late", "slideNext", "S", now - 2.01, std::nullopt, std::nullopt, false},
        {"first tap 2.01 s early", "slideNext", "S", now + 2.01, std::nullopt, std::nullopt, false},
        {"2.5 s late on a 0.5 s baseline", "slideNext", "S", now - 2.5, std::nullopt, 0.5, true},
        {"2.51 s late on a 0.5 s baseline", "slideNext", "S", now - 2.51, std::nullopt, 0.5, false},
        {"0.5 s early on a 0.5 s baseline", "slideNext", "S", now + 0.5, std::nullopt, 0.5, true},
        {"0.51 s early on a 0.5 s baseline", "slideNext", "S", now + 0.51, std::nullopt, 0.5, false},
    };
    for (const Case& c : cases) {
        const PresentationControl::StepTimes times{now, c.sentAt, 100.0, c.lastStep};
        EXPECT_EQ(PresentationControl::validStep(c.kind, c.expected, "S", times, c.baseline), c.valid) << c.what;
    }
}

TEST_F(SlidesRemote, SwitchedOffItTellsDevicesSoAndStepsNothing) {
    make();
    EXPECT_EQ(control->report(), (SlidesPort::Report{.enabled = false,
                                                     .ready = false,
                                                     .status = "Slides remote is off.",
                                                     .session = control->session(),
                                                     .app = "Google Slides"}));
    EXPECT_EQ(control->session().size(), 36u);
    EXPECT_EQ(control->headline(), "Slides remote is off");
    EXPECT_EQ(control->shortTitle(), "Slides remote off");
    EXPECT_EQ(control->phase(), SlidesPort::Phase::off);
    control->poll();
    tap();
    settle();
    EXPECT_EQ(browser->looks, 0);
    EXPECT_TRUE(browser->sent.empty());
}

TEST_F(SlidesRemote, TheSwitchesAreKeptAndReadBackAtTheNextStart) {
    make();
    control->setBringForward(true);
    onWith(presentingFocused());
    EXPECT_EQ(settings.value(PresentationControl::enabledKey), Json(true));
    EXPECT_EQ(settings.value(PresentationControl::bringForwardKey), Json(true));

    settle();
    // Both drivers hear it: the presentation programs' steps bring their
    // slideshow forward too.
    EXPECT_EQ(programs->bringForward, (std::vector<bool>{true}));

    browser = std::make_shared<ScriptedBrowser>();
    browser->seen = presentingFocused();
    programs = std::make_shared<ScriptedPrograms>();
    make();
    EXPECT_TRUE(control->enabled());
    EXPECT_TRUE(control->bringForward());
    settle();
    EXPECT_EQ(browser->bringForward, (std::vector<bool>{true}));
    EXPECT_EQ(programs->bringForward, (std::vector<bool>{true}));
    EXPECT_EQ(browser->looks, 1);
    EXPECT_EQ(control->status(), "Ready: slideshow found in Chrome");
}

TEST_F(SlidesRemote, WithoutServicesNothingIsReadOrWrittenAndNoProgramIsAsked) {
    settings.setValue(PresentationControl::enabledKey, Json(true));
    make(Services::without);
    EXPECT_FALSE(control->enabled());
    control->setEnabled(true);
    settle();
    EXPECT_EQ(settings.value(PresentationControl::enabledKey), Json(true));
    control->setEnabled(false);
    EXPECT_EQ(settings.value(PresentationControl::enabledKey), Json(true));
    EXPECT_EQ(programs->looks, 0);
    EXPECT_EQ(control->requestAutomation(), SlidesPort::SettingsHint::none);
}

TEST_F(SlidesRemote, StatusAndPhaseFollowWhatTheLooksFound) {
    SlidesObservation editing = presentingFocused();
    editing.page->presenting = false;
    SlidesObservation switchable;
    switchable.page = SlidesPage{"presentation/d/ABC", true};
    switchable.window = "17";
    switchable.pid = 4242;
    switchable.switchable = true;
    struct Case {
        const char* what;
        bool trusted;
        SlidesObservation seen;
        AppSlidesState programs;
        std::string status;
        SlidesPort::Phase phase;
        std::string headline;
        bool ready;
        bool behind;
        bool willSwitch;
        bool bringForward = false;
    };
    const Case cases[] = {
        {"Impress plays", true, presentingFocused(), AppSlidesState::playing(impress),
         "Ready: slideshow playing in LibreOffice Impress", SlidesPort::Phase::live, "Live in LibreOffice Impress",
         true, false, false},
        {"Impress plays behind another window", true, presentingFocused(), AppSlidesState::playing(impress, false),
         "Click your slideshow in LibreOffice Impress to change slides.", SlidesPort::Phase::waiting,
         "Click your slideshow in LibreOffice Impress to change slides", true, true, false},
        {"Impress plays behind another window and may be brought forward", true, presentingFocused(),
         AppSlidesState::playing(impress, false), "Ready: slideshow playing in LibreOffice Impress",
         SlidesPort::Phase::live, "Live in LibreOffice Impress", true, false, false, true},
        {"the browser's slideshow has the focus in front",
         true,
         presentingFocused(),
         {},
         "Ready: slideshow found in Chrome",
         SlidesPort::Phase::live,
         "Live in Google Slides",
         true,
         false,
         false},
        {"the browser's slideshow is behind",
         true,
         presentingFocused(false),
         {},
         "Click your slideshow in Chrome to change slides.",
         SlidesPort::Phase::waiting,
         "Click your slideshow in Chrome to change slides",
         true,
         true,
         false},
        {"the slideshow can be brought forward",
         true,
         switchable,
         {},
         "Ready: slideshow found in Chrome",
         SlidesPort::Phase::live,
         "Live in Google Slides",
         true,
         false,
         true},
        {"a program needs permission",
         true,
         {},
         AppSlidesState::needsPermission("Impress"),
         "Impress is open. Click Allow Impress Control so your device can change its slides.",
         SlidesPort::Phase::waiting,
         "Waiting for a slideshow",
         false,
         false,
         false},
        {"no trust",
         false,
         presentingFocused(),
         {},
         "Start a slideshow in LibreOffice Impress. For Google Slides in Chrome, turn on accessibility in your "
         "desktop's settings.",
         SlidesPort::Phase::waiting,
         "Waiting for a slideshow",
         false,
         false,
         false},
        {"a page in the editor",
         true,
         editing,
         {},
         "In Google Slides, click Slideshow to use the remote.",
         SlidesPort::Phase::waiting,
         "Waiting for a slideshow",
         false,
         false,
         false},
        {"nothing",
         true,
         {},
         {},
         "Start a slideshow in LibreOffice Impress or Google Slides in Chrome.",
         SlidesPort::Phase::waiting,
         "Waiting for a slideshow",
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        browser = std::make_shared<ScriptedBrowser>();
        programs->state = c.programs;
        browser->trust = c.trusted;
        make();
        control->setBringForward(c.bringForward);
        onWith(c.seen);
        // The programs' answer reaches the controller with the next look.
        control->poll();
        settle();
        EXPECT_EQ(control->status(), c.status) << c.what;
        EXPECT_EQ(control->phase(), c.phase) << c.what;
        EXPECT_EQ(control->headline(), c.headline) << c.what;
        EXPECT_EQ(control->ready(), c.ready) << c.what;
        EXPECT_EQ(control->behind(), c.behind) << c.what;
        EXPECT_EQ(control->willSwitch(), c.willSwitch) << c.what;
        EXPECT_EQ(control->report().ready, c.ready) << c.what;
    }
}

// Whatever the browser's tree holds (addresses no site would give, numbers
// that are no numbers, bytes that are not text, names that never end), what
// devices and the presenter are told stays one of the remote's own texts.
TEST_F(SlidesRemote, HostileLooksBecomeASaneReport) {
    const std::string base = "https://docs.google.com/presentation/d/";
    const std::string marks = test::hostile::stackedMarks(3000);
    struct Case {
        const char* what;
        std::string document, focused, window;
        std::int32_t pid;
    };
    const std::vector<Case> cases = {
        {"numbers that are no numbers", base + "ABC/present?slide=NaN&progress=Infinity#slide=-1e999",
         base + "ABC/present?slide=NaN", "NaN", -1},
        {"bytes that are not UTF-8", base + "AB\xff\xfe/present", base + "AB\xff\xfe/present", "\xc3\x28", 0},
        {"percent-escaped bytes that are not UTF-8", base + "%FF%C3%28/present", base + "%FF%C3%28/present", "", 4242},
        {"a name that never ends", base + marks + "/present", base + marks + "/present", marks, 4242},
        {"a window and focus of two documents", base + "ABC/present", base + "XYZ/present", "17", 4242},
        {"no address at all", "", "", "", 0},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlidesObservation seen;
        seen.page = SlidesPage::resolve(c.document, c.focused);
        seen.window = c.window;
        seen.pid = c.pid;
        seen.safeFocus = true;
        seen.frontmost = true;
        browser->seen = seen;
        control->setEnabled(true);
        settle();
        const SlidesPort::Report report = control->report();
        EXPECT_TRUE(report.enabled);
        EXPECT_EQ(report.app, "Google Slides");
        EXPECT_EQ(report.session.size(), 36u);
        EXPECT_FALSE(report.status.empty());
        EXPECT_LT(report.status.size(), 200u);
        // Text devices can be sent: strict writing refuses anything else.
        EXPECT_NO_THROW((void)Json(report.status).dump(-1, ' ', false, Json::error_handler_t::strict));
        control->setEnabled(false);
        settle();
    }
}

TEST_F(SlidesRemote, AnAcceptedTapMovesTheBrowsersSlideshowOnce) {
    make();
    onWith(presentingFocused());
    tap("slideNext");
    tap("slidePrevious");  // inside the quarter second, and while the first is under way
    settle();
    clock.advance(0.25);
    tap("slidePrevious");
    settle();
    ASSERT_EQ(browser->sent.size(), 2u);
    EXPECT_TRUE(browser->sent[0].first);
    EXPECT_FALSE(browser->sent[1].first);
    EXPECT_EQ(browser->sent[0].second, presentingFocused());
}

TEST_F(SlidesRemote, TapsThatAreRefusedLeaveTheirSampleOnlyForTheCurrentSession) {
    make();
    onWith(presentingFocused());
    const std::string oldSession = control->session();
    // A new slideshow identity gives a new session.
    SlidesObservation other = presentingFocused();
    other.window = "18";
    browser->seen = other;
    control->poll();
    settle();
    ASSERT_NE(control->session(), oldSession);

    struct Case {
        const char* what;
        std::optional<std::string> session;
        std::optional<double> lag;
        bool sampled;
    };
    const Case cases[] = {
        {"the old session", oldSession, 0.1, false},
        {"no send time", std::nullopt, std::nullopt, false},
        {"a send time that is no number", std::nullopt, std::numeric_limits<double>::quiet_NaN(), false},
        {"too late without a baseline", std::nullopt, 5.0, true},
    };
    for (const Case& c : cases) {
        const std::size_t before =
            control->tapClock().samples().contains("phone") ? control->tapClock().samples().at("phone").size() : 0;
        tap("slideNext", c.lag, "phone", c.session);
        settle();
        const std::size_t after =
            control->tapClock().samples().contains("phone") ? control->tapClock().samples().at("phone").size() : 0;
        EXPECT_EQ(after - before, c.sampled ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(browser->sent.empty());

    // Refused taps do not move the last step: a good one right after goes.
    tap("slideNext", 0.1);
    settle();
    EXPECT_EQ(browser->sent.size(), 1u);
}

TEST_F(SlidesRemote, TapsWhileOffOrNotReadyStillTeachTheClock) {
    make();
    tap("slideNext", 0.3);
    onWith(SlidesObservation{});
    clock.advance(1);
    tap("slideNext", 0.3);
    settle();
    EXPECT_EQ(control->tapClock().samples().at("phone").size(), 2u);
    EXPECT_TRUE(browser->sent.empty());
}

TEST_F(SlidesRemote, AStaleTapIsRefusedOnceTheDevicesClockIsKnown) {
    make();
    onWith(presentingFocused());
    // Two agreeing taps teach a lag of 1.5 s (within the first tap's 2 s).
    tap("slideNext", 1.5);
    settle();
    clock.advance(1);
    tap("slideNext", 1.6);
    settle();
    ASSERT_EQ(browser->sent.size(), 2u);
    clock.advance(1);
    tap("slideNext", 3.6);  // 2.1 s later than usual
    settle();
    EXPECT_EQ(browser->sent.size(), 2u);
    clock.advance(1);
    tap("slideNext", 0.6);  // 0.9 s earlier than usual: still fine
    settle();
    EXPECT_EQ(browser->sent.size(), 3u);
}

TEST_F(SlidesRemote, AStepTheBrowserCannotDeliverResetsTheSession) {
    make();
    onWith(presentingFocused());
    const std::string session = control->session();
    browser->delivers = false;
    const int before = changes;
    tap();
    settle();
    EXPECT_EQ(browser->sent.size(), 1u);
    EXPECT_NE(control->session(), session);
    EXPECT_EQ(control->status(), "Click your slideshow in Chrome, then try again.");
    EXPECT_FALSE(control->ready());
    EXPECT_GT(changes, before);
}

TEST_F(SlidesRemote, AStepThatWaitedTooLongIsNotTried) {
    make();
    onWith(presentingFocused());
    control->poll();  // a look is queued first
    tap();
    clock.advance(1.6);
    settle();
    EXPECT_TRUE(browser->sent.empty());
    EXPECT_EQ(control->status(), "Click your slideshow in Chrome, then try again.");
}

TEST_F(SlidesRemote, ImpressWinsOverTheBrowserAndStepsOnItsOwnQueue) {
    make();
    programs->state = AppSlidesState::playing(impress);
    onWith(presentingFocused());
    control->poll();
    settle();
    tap("slidePrevious");
    ASSERT_EQ(appsQueue->tasks.size(), 1u);
    settle();
    EXPECT_TRUE(browser->sent.empty());
    ASSERT_EQ(programs->sent.size(), 1u);
    EXPECT_EQ(programs->sent[0], std::make_pair(false, impress));

    // A step that does not reach it says why, and the devices are told.
    const struct {
        AppStep outcome;
        std::string status;
    } refusals[] = {
        {AppStep::notInFront, "Click your slideshow in LibreOffice Impress, then try again."},
        {AppStep::notSent, "Start your slideshow in LibreOffice Impress, then try again."},
    };
    for (const auto& refused : refusals) {
        control->poll();
        settle();
        ASSERT_TRUE(control->ready());
        programs->outcome = refused.outcome;
        clock.advance(1);
        const int before = changes;
        tap();
        settle();
        EXPECT_EQ(control->status(), refused.status);
        EXPECT_EQ(control->report().status, refused.status);
        EXPECT_GT(changes, before);
    }
}

TEST_F(SlidesRemote, ALookAndAStepNeverOverlapAnotherOfTheirKind) {
    make();
    onWith(presentingFocused());
    control->poll();
    control->poll();
    EXPECT_EQ(queue->tasks.size(), 1u);
    settle();
    tap();
    control->poll();  // skipped while the step is under way
    EXPECT_EQ(queue->tasks.size(), 1u);
    settle();
    EXPECT_EQ(browser->looks, 2);
}

TEST_F(SlidesRemote, TheSessionChangesOnlyWithTheSlideshowOrItsReadiness) {
    make();
    onWith(presentingFocused());
    struct Case {
        const char* what;
        std::function<void(SlidesObservation&)> change;
        bool renewed;
    };
    const Case cases[] = {
        {"nothing", [](SlidesObservation&) {}, false},
        {"Chrome went behind", [](SlidesObservation& o) { o.frontmost = false; }, false},
        {"another window", [](SlidesObservation& o) { o.window = "99"; }, true},
        {"another process", [](SlidesObservation& o) { o.pid = 1; }, true},
        {"another document", [](SlidesObservation& o) { o.page->document = "presentation/d/XYZ"; }, true},
        {"focus left the slideshow", [](SlidesObservation& o) { o.safeFocus = false; }, true},
    };
    for (const Case& c : cases) {
        browser->seen = presentingFocused();
        control->poll();
        settle();
        const std::string before = control->session();
        c.change(browser->seen);
        control->poll();
        settle();
        EXPECT_EQ(control->session() != before, c.renewed) << c.what;
    }
    for (bool on : {true, false}) {
        const std::string before = control->session();
        control->setBringForward(on);
        EXPECT_NE(control->session(), before);
    }
}

TEST_F(SlidesRemote, PermissionIsAskedOnceThenExplained) {
    browser->trust = false;
    make();
    onWith(presentingFocused());
    EXPECT_EQ(control->requestPermission(), SlidesPort::SettingsHint::none);
    settle();
    EXPECT_EQ(browser->asked, 1);
    EXPECT_EQ(control->requestPermission(), SlidesPort::SettingsHint::accessibility);
    settle();
    EXPECT_EQ(browser->asked, 1);

    browser->trust = true;
    control->poll();
    settle();
    const int looks = browser->looks;
    EXPECT_EQ(control->requestPermission(), SlidesPort::SettingsHint::none);
    settle();
    EXPECT_EQ(browser->looks, looks + 1);
}

TEST_F(SlidesRemote, AutomationIsAskedOfTheProgramThatNeedsIt) {
    make();
    programs->state = AppSlidesState::needsPermission("Impress");
    onWith(SlidesObservation{});
    control->poll();
    settle();
    EXPECT_EQ(control->requestAutomation(), SlidesPort::SettingsHint::none);
    settle();
    EXPECT_EQ(programs->asked, (std::vector<std::string>{"Impress"}));

    programs->state = AppSlidesState::denied("Impress");
    control->poll();
    settle();
    control->poll();
    settle();
    EXPECT_EQ(control->requestAutomation(), SlidesPort::SettingsHint::automation);
}

TEST_F(SlidesRemote, WorkInFlightWhenTheRemoteGoesDoesNothing) {
    make();
    onWith(presentingFocused());
    control->poll();
    tap();
    control.reset();
    settle();
    EXPECT_TRUE(browser->sent.empty());
}

}  // namespace
}  // namespace vel
