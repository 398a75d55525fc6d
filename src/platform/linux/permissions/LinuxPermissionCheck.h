#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ports/PermissionCheckPort.h"
#include "base/Crypto.h"
#include "base/DesktopSession.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "system/BundleInfo.h"
#include "system/InstalledCopies.h"

namespace vel {

// What the settings window's Permissions tab shows, as Linux has it:
// - accessibility: the desktop's accessibility switch is on (org.a11y.Status
//   IsEnabled, or ScreenReaderEnabled, on the session bus's org.a11y.Bus),
//   its bus answers, and the X server offers XTest to press keys with;
// - screen recording: an X11 display whose screen can be read; in a Wayland
//   session, the presenter having chosen a screen in the desktop's
//   screen-sharing portal (asked of `screenChosen` on the main thread);
// - automation of a presentation program: it runs as this user (there is no
//   per-program grant to ask for), else not running;
// - other copies: the desktop entries that start another Vellora;
// - this copy: its executable, its bundle.json version and build, and the
//   key its signature file names.
// Lookups run on the work queue and are published on the main thread, only
// when something changed. Main thread only.
class LinuxPermissionCheck final : public PermissionCheckPort {
public:
    struct Target {
        std::string name;
        // Executable file names of the program's processes.
        std::vector<std::string> programs;
    };

    struct Options {
        // This copy's executable, canonical; its folder holds bundle.json.
        std::string program;
        // The version and build number built in, for a copy without bundle.json.
        std::string builtVersion;
        std::int64_t builtBuild = 0;
        std::vector<Bytes> releaseKeys;
        installed_copies::Search copies;
        std::vector<Target> targets{{"LibreOffice Impress", {"soffice.bin"}}};
        // The X display to read; empty: $DISPLAY.
        std::string display;
        // The session bus's address; empty: the session bus of the process.
        std::string sessionBus;
        // A Wayland session: X11 cannot read its screen.
        bool wayland = false;
        // In a Wayland session, whether the presenter chose a screen in the
        // desktop's portal; unset where no portal is offered.
        std::function<bool()> screenChosen;
        std::string proc = "/proc";
        double interval = 2;
    };

    // The real places, from the environment ($HOME, the XDG variables,
    // $PATH), and the session's display.
    static Options fromEnvironment(std::string program, const BundleInfo& built, std::vector<Bytes> releaseKeys,
                                   const DesktopSession& session);

    LinuxPermissionCheck(MainQueue& queue, std::shared_ptr<SerialQueue> work, Options options);
    ~LinuxPermissionCheck() override;
    LinuxPermissionCheck(const LinuxPermissionCheck&) = delete;
    LinuxPermissionCheck& operator=(const LinuxPermissionCheck&) = delete;

    void start(std::function<void()> changed) override;
    void stop() override;
    PermissionFacts facts() const override { return facts_; }
    void requestAutomation(const std::string& name) override;

    // One lookup, published when it arrives.
    void refresh();

private:
    struct Probe;
    struct Found;
    void publish(const Found& found);

    MainQueue& queue_;
    std::shared_ptr<SerialQueue> work_;
    // Used on the work queue only, by the tasks that hold it.
    std::shared_ptr<Probe> probe_;
    PermissionFacts facts_;
    // Main thread only: the portal's word in a Wayland session.
    std::function<bool()> screenChosen_;
    std::function<void()> changed_;
    MainQueue::TaskId timer_ = 0;
    bool inFlight_ = false;
    bool again_ = false;
    // Cleared when the checker goes: late results are dropped.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace vel
