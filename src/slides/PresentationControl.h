#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/SlidesPort.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "base/Settings.h"
#include "slides/SlidesDriver.h"
#include "slides/TapClock.h"

namespace vel {

// The slides remote: watches once a second for a slideshow playing in a
// presentation program or in Google Slides in the browser, names what it sees
// with a session token, accepts a device's slide step only for the current
// session, spaced from the last one and in step with that device's clock, and
// performs it on a background queue. Main thread only; the drivers are called
// only from their own serial queues, and every result comes back through the
// main queue, so a slow or hung driver never holds the main thread.
class PresentationControl final : public SlidesPort, public std::enable_shared_from_this<PresentationControl> {
public:
    struct Services {
        Services(MainQueue& main, const Clock& clock) : main(main), clock(clock) {}
        MainQueue& main;
        const Clock& clock;
        // Where the two switches are kept; none when the hub runs without
        // services.
        Settings* defaults = nullptr;
        std::shared_ptr<SlidesDriver> driver;
        // The presentation programs' driver; none without services.
        std::shared_ptr<AppSlidesDriver> apps;
        // Every call into `driver`, and every call into `apps`.
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<SerialQueue> appsQueue;
    };

    static constexpr std::string_view enabledKey = "slideRemoteEnabled";
    static constexpr std::string_view bringForwardKey = "slideRemoteBringForward";
    static constexpr std::string_view subtitle = "LibreOffice Impress or Google Slides in Chrome";
    static constexpr std::string_view browserApp = "Google Slides";
    static constexpr double stepSpacing = 0.25;
    // A step that waited longer than this behind other work is not tried: the
    // slideshow may have moved on meanwhile.
    static constexpr double queueLimit = 1.5;

    // Reads the switches and, when the remote was left on, turns it on (which
    // polls at once).
    static std::shared_ptr<PresentationControl> create(Services services);

    // SlidesPort.
    void poll() override;
    void step(const std::string& kind, const std::string& expectedSession, std::optional<double> sentAt,
              const std::string& device) override;
    void setEnabled(bool on) override;
    bool ready() const override;
    Report report() const override;
    Phase phase() const override;
    std::optional<Presenter> presenter() const override;
    void setBringForward(bool on) override;
    SettingsHint requestPermission() override;
    SettingsHint requestAutomation() override;

    bool enabled() const { return enabled_; }
    bool bringForward() const { return bringForward_; }
    bool permission() const { return permission_; }
    bool behind() const;
    bool willSwitch() const;
    std::string app() const;
    std::string headline() const;
    std::string shortTitle() const;
    const std::string& status() const { return status_; }
    const std::string& session() const { return session_; }
    const std::optional<std::string>& automationNeeded() const { return automationNeeded_; }
    const std::optional<std::string>& automationDenied() const { return automationDenied_; }
    const TapClock& tapClock() const { return clock_; }
    // A step is on its way to the slideshow.
    bool stepping() const { return stepping_; }

    struct StepTimes {
        // Wall seconds since 1970 on this computer, and the device's send time.
        double now;
        std::optional<double> sentAt;
        // Monotonic seconds now and at the last accepted step (none before
        // the first), so a wall clock set back never locks the remote.
        double uptime;
        std::optional<double> lastStep;
    };
    static bool validStep(std::string_view kind, std::string_view expected, std::string_view actual,
                          const StepTimes& times, std::optional<double> baseline);

    explicit PresentationControl(Services services);

private:
    void pollApps();
    void accept(const SlidesObservation& observation, bool trusted, const AppSlidesState& apps);
    void changed() { announceChange(); }
    void store(std::string_view key, bool on);
    // The program's slideshow plays behind another window that has the
    // keyboard, and a step may not bring it forward.
    bool showBehind() const { return show_ && !showInFront_ && !bringForward_; }
    // Hands the bring-forward setting to both drivers on their own queues.
    void forwardBringForward(bool on);

    Services s_;
    bool appsBusy_ = false;
    AppSlidesState appState_;
    std::optional<AppSlideshow> show_;
    bool showInFront_ = true;
    std::optional<std::string> automationDenied_;
    std::optional<std::string> automationNeeded_;
    bool busy_ = false;
    bool stepping_ = false;
    SlidesObservation observation_;
    std::string session_;
    std::optional<double> lastStep_;
    TapClock clock_;
    bool prompted_ = false;
    bool enabled_ = false;
    bool bringForward_ = false;
    bool permission_ = false;
    std::string status_;
};

}  // namespace vel
