#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vel {

// How far this program may drive a slideshow program.
enum class AutomationStatus { allowed, off, notAsked, notRunning };

// The running copy of the program.
struct CopyFacts {
    std::string path;
    std::string version;
    std::string signer;
    std::string team;
    std::string kind;
};

// What the permission checker last found. On Linux, accessibility is the
// desktop's AT-SPI bus being on, screen recording an X11 display the capture
// can read, automation the slideshow program answering its driver.
struct PermissionFacts {
    bool accessibility = false;
    bool screenRecording = false;
    // A Wayland session, where the desktop's screen-sharing portal is the
    // permission: on once the presenter chose a screen there.
    bool screenRecordingByPortal = false;
    std::map<std::string, AutomationStatus> automation;
    // Other installed copies of the program, and how many more lie in build
    // or archive folders.
    std::vector<std::string> others;
    long long buildCopies = 0;
    CopyFacts copy;
    // The slideshow programs whose control is checked, in row order.
    std::vector<std::string> targets;
};

// Checks the program's permissions while someone looks at them. Main thread.
class PermissionCheckPort {
public:
    virtual ~PermissionCheckPort() = default;
    // Checks at once and then every few seconds; `changed` runs on the main
    // thread when the facts change.
    virtual void start(std::function<void()> changed) = 0;
    virtual void stop() = 0;
    virtual PermissionFacts facts() const = 0;
    virtual void requestAutomation(const std::string& name) = 0;
};

}  // namespace vel
