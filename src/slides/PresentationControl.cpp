#include "slides/PresentationControl.h"

#include <cmath>
#include <utility>

#include "base/Crypto.h"
#include "base/Json.h"

namespace vel {

namespace {

constexpr std::string_view lookingStatus = "Looking for your slideshow in LibreOffice Impress or Chrome…";
constexpr std::string_view untrustedStatus =
    "Start a slideshow in LibreOffice Impress. For Google Slides in Chrome, turn on accessibility in your "
    "desktop's settings.";
constexpr std::string_view notPresentingStatus = "In Google Slides, click Slideshow to use the remote.";
constexpr std::string_view nothingStatus = "Start a slideshow in LibreOffice Impress or Google Slides in Chrome.";
constexpr std::string_view browserReadyStatus = "Ready: slideshow found in Chrome";
constexpr std::string_view browserFailedStatus = "Click your slideshow in Chrome, then try again.";
constexpr std::string_view browserBehindStatus = "Click your slideshow in Chrome to change slides.";

bool isStepKind(std::string_view kind) {
    return kind == "slideNext" || kind == "slidePrevious";
}

}  // namespace

PresentationControl::PresentationControl(Services services)
    : s_(std::move(services)), session_(crypto::uuidString()), status_(offStatus) {}

std::shared_ptr<PresentationControl> PresentationControl::create(Services services) {
    auto control = std::make_shared<PresentationControl>(std::move(services));
    if (control->s_.defaults) {
        control->bringForward_ = settings::boolValue(*control->s_.defaults, bringForwardKey).value_or(false);
        // Set before the driver's first use, which is still to come.
        if (control->bringForward_) control->forwardBringForward(true);
        if (settings::boolValue(*control->s_.defaults, enabledKey).value_or(false)) control->setEnabled(true);
    }
    return control;
}

void PresentationControl::store(std::string_view key, bool on) {
    if (s_.defaults) s_.defaults->setValue(key, Json(on));
}

void PresentationControl::setEnabled(bool on) {
    enabled_ = on;
    observation_ = {};
    show_.reset();
    automationDenied_.reset();
    automationNeeded_.reset();
    appState_ = {};
    session_ = crypto::uuidString();
    store(enabledKey, on);
    status_ = on ? lookingStatus : offStatus;
    changed();
    poll();
}

void PresentationControl::setBringForward(bool on) {
    bringForward_ = on;
    store(bringForwardKey, on);
    observation_ = {};
    session_ = crypto::uuidString();
    // Queued before the poll below, so its look already uses the setting.
    forwardBringForward(on);
    changed();
    poll();
}

void PresentationControl::forwardBringForward(bool on) {
    if (std::shared_ptr<SlidesDriver> driver = s_.driver)
        s_.queue->async([driver, on] { driver->setBringForward(on); });
    if (std::shared_ptr<AppSlidesDriver> apps = s_.apps) s_.appsQueue->async([apps, on] { apps->setBringForward(on); });
}

void PresentationControl::pollApps() {
    if (!enabled_ || !s_.apps || appsBusy_) return;
    appsBusy_ = true;
    std::weak_ptr<PresentationControl> weak = weak_from_this();
    std::shared_ptr<AppSlidesDriver> apps = s_.apps;
    MainQueue& main = s_.main;
    s_.appsQueue->async([weak, apps, &main] {
        if (weak.expired()) return;
        AppSlidesState state = apps->observe();
        main.post([weak, state = std::move(state)] {
            const std::shared_ptr<PresentationControl> self = weak.lock();
            if (!self) return;
            self->appsBusy_ = false;
            if (self->enabled_) self->appState_ = state;
        });
    });
}

void PresentationControl::poll() {
    pollApps();
    if (!enabled_ || busy_ || stepping_) return;
    busy_ = true;
    const AppSlidesState apps = appState_;
    std::weak_ptr<PresentationControl> weak = weak_from_this();
    std::shared_ptr<SlidesDriver> driver = s_.driver;
    MainQueue& main = s_.main;
    s_.queue->async([weak, driver, apps, &main] {
        if (weak.expired()) return;
        const bool trusted = driver->trusted();
        SlidesObservation observation = driver->observe();
        main.post([weak, trusted, apps, observation = std::move(observation)] {
            const std::shared_ptr<PresentationControl> self = weak.lock();
            if (!self) return;
            self->busy_ = false;
            if (self->enabled_) self->accept(observation, trusted, apps);
        });
    });
}

void PresentationControl::accept(const SlidesObservation& o, bool trusted, const AppSlidesState& apps) {
    std::optional<AppSlideshow> show;
    if (apps.kind == AppSlidesState::Kind::playing) show = apps.show;

    const bool samePage = o.page.has_value() == observation_.page.has_value() &&
                          (!o.page || o.page->document == observation_.page->document);
    const bool same = show == show_ && samePage && o.window == observation_.window && o.pid == observation_.pid &&
                      o.ready() == observation_.ready();
    if (!same) session_ = crypto::uuidString();

    observation_ = o;
    permission_ = trusted;
    show_ = show;
    showInFront_ = !show || apps.inFront;
    automationDenied_.reset();
    automationNeeded_.reset();
    if (apps.kind == AppSlidesState::Kind::denied) automationDenied_ = apps.app;
    if (apps.kind == AppSlidesState::Kind::needsPermission) automationNeeded_ = apps.app;

    // Devices are told when the slideshow is not in front, as the presenter
    // is: their steps would not reach it.
    if (show_ && showBehind())
        status_ = "Click your slideshow in " + show_->app + " to change slides.";
    else if (show_)
        status_ = "Ready: slideshow playing in " + show_->app;
    else if (trusted && o.ready())
        status_ = behind() ? std::string(browserBehindStatus) : std::string(browserReadyStatus);
    else if (automationNeeded_)
        status_ = *automationNeeded_ + " is open. Click Allow " + *automationNeeded_ +
                  " Control so your device can change its slides.";
    else if (automationDenied_)
        status_ = "Allow Vellora to control " + *automationDenied_ + " in your desktop's settings.";
    else if (!trusted)
        status_ = untrustedStatus;
    else if (o.page && !o.page->presenting)
        status_ = notPresentingStatus;
    else
        status_ = nothingStatus;
    changed();
}

bool PresentationControl::validStep(std::string_view kind, std::string_view expected, std::string_view actual,
                                    const StepTimes& t, std::optional<double> baseline) {
    if (!isStepKind(kind)) return false;
    if (expected != actual) return false;
    if (!t.sentAt || !std::isfinite(*t.sentAt)) return false;
    if (t.lastStep && t.uptime - *t.lastStep < stepSpacing) return false;
    const double skew = t.now - *t.sentAt;
    if (!baseline) return std::fabs(skew) <= 2.0;
    const double offset = skew - *baseline;
    return offset >= -1.0 && offset <= 2.0;
}

void PresentationControl::step(const std::string& kind, const std::string& expected, std::optional<double> sentAt,
                               const std::string& device) {
    const double now = s_.clock.now();
    const double uptime = s_.clock.uptime();
    if (isStepKind(kind) && expected == session_ && sentAt && std::isfinite(*sentAt))
        clock_.record(device, now - *sentAt, now);
    if (!enabled_ || !ready() || stepping_) return;
    const std::optional<double> baseline = clock_.baseline(device, now);
    if (!validStep(kind, expected, session_, {now, sentAt, uptime, lastStep_}, baseline)) return;

    lastStep_ = uptime;
    stepping_ = true;
    const SlidesObservation observation = observation_;
    const std::optional<AppSlideshow> show = show_;
    const bool next = kind == "slideNext";
    std::weak_ptr<PresentationControl> weak = weak_from_this();
    std::shared_ptr<SlidesDriver> driver = s_.driver;
    std::shared_ptr<AppSlidesDriver> apps = s_.apps;
    MainQueue& main = s_.main;
    const Clock& clock = s_.clock;
    auto work = [weak, driver, apps, observation, show, next, uptime, &main, &clock] {
        if (weak.expired()) return;
        AppStep outcome = AppStep::notSent;
        if (clock.uptime() - uptime <= queueLimit) {
            if (show && apps)
                outcome = apps->send(next, *show);
            else if (driver->send(next, observation))
                outcome = AppStep::delivered;
        }
        main.post([weak, outcome, show] {
            const std::shared_ptr<PresentationControl> self = weak.lock();
            if (!self) return;
            self->stepping_ = false;
            if (outcome == AppStep::delivered) return;
            self->observation_ = {};
            self->show_.reset();
            self->session_ = crypto::uuidString();
            if (!show)
                self->status_ = browserFailedStatus;
            else if (outcome == AppStep::notInFront)
                self->status_ = "Click your slideshow in " + show->app + ", then try again.";
            else
                self->status_ = "Start your slideshow in " + show->app + ", then try again.";
            self->changed();
        });
    };
    if (show)
        s_.appsQueue->async(std::move(work));
    else
        s_.queue->async(std::move(work));
}

SlidesPort::SettingsHint PresentationControl::requestPermission() {
    // The trust seen at the last poll: asking the driver here would block the
    // main thread behind whatever its queue is doing.
    if (permission_) {
        poll();
        return SettingsHint::none;
    }
    if (prompted_) return SettingsHint::accessibility;
    prompted_ = true;
    std::shared_ptr<SlidesDriver> driver = s_.driver;
    s_.queue->async([driver] { driver->askTrust(); });
    return SettingsHint::none;
}

SlidesPort::SettingsHint PresentationControl::requestAutomation() {
    const std::optional<std::string> name = automationNeeded_ ? automationNeeded_ : automationDenied_;
    if (!name || !s_.apps) return SettingsHint::none;
    if (automationDenied_) return SettingsHint::automation;
    std::weak_ptr<PresentationControl> weak = weak_from_this();
    std::shared_ptr<AppSlidesDriver> apps = s_.apps;
    MainQueue& main = s_.main;
    s_.appsQueue->async([weak, apps, name, &main] {
        if (weak.expired()) return;
        apps->requestPermission(*name);
        main.post([weak] {
            if (const std::shared_ptr<PresentationControl> self = weak.lock()) {
                self->pollApps();
                self->poll();
            }
        });
    });
    return SettingsHint::none;
}

bool PresentationControl::ready() const {
    return enabled_ && (show_ || (permission_ && observation_.ready()));
}

bool PresentationControl::behind() const {
    if (!enabled_) return false;
    if (show_) return showBehind();
    return permission_ && observation_.presenting() && observation_.safeFocus && !observation_.frontmost &&
           !observation_.switchable;
}

bool PresentationControl::willSwitch() const {
    return enabled_ && !show_ && permission_ && observation_.presenting() && observation_.switchable &&
           !(observation_.safeFocus && observation_.frontmost);
}

SlidesPort::Phase PresentationControl::phase() const {
    if (!enabled_) return Phase::off;
    if (!ready() || behind()) return Phase::waiting;
    return Phase::live;
}

std::string PresentationControl::app() const {
    return show_ ? show_->app : std::string(browserApp);
}

std::string PresentationControl::headline() const {
    if (!enabled_) return std::string(offHeadline);
    if (behind()) return "Click your slideshow in " + std::string(show_ ? show_->app : "Chrome") + " to change slides";
    if (show_) return "Live in " + show_->app;
    if (permission_ && observation_.ready()) return "Live in " + std::string(browserApp);
    return "Waiting for a slideshow";
}

std::string PresentationControl::shortTitle() const {
    switch (phase()) {
        case Phase::off:
            return std::string(offShortTitle);
        case Phase::waiting:
            return "Slides remote waiting";
        case Phase::live:
            return "Slides remote live";
    }
    return {};
}

SlidesPort::Report PresentationControl::report() const {
    return Report{.enabled = enabled_, .ready = ready(), .status = status_, .session = session_, .app = app()};
}

std::optional<SlidesPort::Presenter> PresentationControl::presenter() const {
    return Presenter{bringForward_, permission_,  automationNeeded_, automationDenied_,
                     behind(),      willSwitch(), headline(),        shortTitle()};
}

}  // namespace vel
