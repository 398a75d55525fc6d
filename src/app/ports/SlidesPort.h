#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Hook.h"

namespace vel {

// The slides remote: follows the playing slideshow and changes slides for
// devices. Slow work runs on its own queues; results come back on the main
// queue through onChange.
class SlidesPort {
public:
    // The status while the remote is switched off, whoever reports it.
    static constexpr std::string_view offStatus = "Slides remote is off.";
    // The presenter's headline and short title for it.
    static constexpr std::string_view offHeadline = "Slides remote is off";
    static constexpr std::string_view offShortTitle = "Slides remote off";

    virtual ~SlidesPort() = default;

    // Refreshes the view of the playing slideshow; called every second.
    virtual void poll() = 0;
    // "slideNext" or "slidePrevious" for the session the device expects, with
    // its send time in seconds on its own clock when it gave one.
    virtual void step(const std::string& kind, const std::string& expectedSession, std::optional<double> sentAt,
                      const std::string& device) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool ready() const = 0;

    // What every device and the presenter's windows are told of the remote.
    struct Report {
        bool enabled = false;
        bool ready = false;
        std::string status;
        // The slideshow a device's step must name to be taken.
        std::string session;
        // The program or site whose slideshow it drives or looks for.
        std::string app;

        bool operator==(const Report&) const = default;
    };
    virtual Report report() const = 0;

    // Where the remote stands for the presenter: switched off, waiting for a
    // slideshow it can drive, or driving one.
    enum class Phase { off, waiting, live };
    // A remote that tells nothing of its phase is taken as off.
    virtual Phase phase() const { return Phase::off; }

    // What the presenter's windows show beside the phase. A remote that
    // tells nothing of these has no browser to bring forward and nothing to
    // ask permission for.
    struct Presenter {
        bool bringForward = false;
        // Control of Google Slides in the browser is allowed.
        bool permission = false;
        std::optional<std::string> automationNeeded;
        std::optional<std::string> automationDenied;
        // The slideshow is not in front (a program's slideshow behind another
        // window, or a browser's behind another program) and may not be
        // brought forward: a step would not reach it.
        bool behind = false;
        // A step would first bring the browser's slideshow forward.
        bool willSwitch = false;
        std::string headline;
        std::string shortTitle;
    };
    virtual std::optional<Presenter> presenter() const { return std::nullopt; }

    // What the windows do after a permission request: nothing more, or show
    // how to switch the desktop's accessibility on or how to allow control.
    enum class SettingsHint { none, accessibility, automation };
    virtual void setBringForward(bool on) { (void)on; }
    virtual SettingsHint requestPermission() { return SettingsHint::none; }
    virtual SettingsHint requestAutomation() { return SettingsHint::none; }

    // Its published state changed.
    Hook<SlidesPort> onChange;

protected:
    void announceChange() const { onChange(); }
};

}  // namespace vel
