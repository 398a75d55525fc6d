#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "slides/SlidesPage.h"

namespace vel {

// One look at the browser: the Google Slides page found in it, and whether an
// arrow key would reach that slideshow.
struct SlidesObservation {
    std::optional<SlidesPage> page;
    // The browser window holding it, as the driver names windows.
    std::string window;
    std::int32_t pid = 0;
    // The keyboard focus is inside the slideshow's web area, not in a text
    // field, menu or other control.
    bool safeFocus = false;
    // The browser is the frontmost application.
    bool frontmost = false;
    // The driver knows the slideshow's window and web area and may bring
    // them forward by itself.
    bool switchable = false;

    bool operator==(const SlidesObservation&) const = default;

    bool presenting() const { return page && page->presenting; }
    bool ready() const { return presenting() && (safeFocus || switchable); }
    bool sendable() const { return presenting() && (switchable || (safeFocus && frontmost)); }
    bool sameSlideshow(const SlidesObservation& other) const {
        if (page.has_value() != other.page.has_value()) return false;
        if (page && (page->document != other.page->document || page->presenting != other.page->presenting))
            return false;
        if (window != other.window || pid != other.pid) return false;
        return (switchable && other.switchable) || safeFocus == other.safeFocus;
    }
};

// A slideshow playing in a desktop presentation program.
struct AppSlideshow {
    std::string app;
    std::int32_t pid = 0;
    bool operator==(const AppSlideshow&) const = default;
};

// What the presentation programs' driver found.
struct AppSlidesState {
    enum class Kind { playing, denied, needsPermission, none };
    Kind kind = Kind::none;
    // For playing.
    AppSlideshow show;
    // For denied and needsPermission: the program's name.
    std::string app;
    // For playing: a step's key would reach the slideshow, which has the
    // keyboard (a driver whose steps need no keyboard says so always).
    bool inFront = true;

    bool operator==(const AppSlidesState&) const = default;
    static AppSlidesState playing(AppSlideshow show, bool inFront = true) {
        return {Kind::playing, std::move(show), {}, inFront};
    }
    static AppSlidesState denied(std::string app) { return {Kind::denied, {}, std::move(app)}; }
    static AppSlidesState needsPermission(std::string app) { return {Kind::needsPermission, {}, std::move(app)}; }
};

// How a step sent to a presentation program went.
enum class AppStep {
    delivered,
    // The slideshow plays, but another window has the keyboard and may not
    // be, or could not be, brought forward.
    notInFront,
    // No such slideshow plays any more, or no key could be sent.
    notSent,
};

// The browser's driver. Called from one serial queue only; every call may
// block that queue for a bounded time.
class SlidesDriver {
public:
    virtual ~SlidesDriver() = default;
    // Whether the desktop lets this process read other programs' trees and
    // send them keys.
    virtual bool trusted() = 0;
    virtual SlidesObservation observe() = 0;
    // True when the key press was delivered to the slideshow `accepted` names.
    virtual bool send(bool next, const SlidesObservation& accepted) = 0;
    virtual void setBringForward(bool on) { (void)on; }
    // The presenter asked for control: switch on what the desktop lets a
    // program switch on by itself.
    virtual void askTrust() {}
};

// The presentation programs' driver. Called from its own serial queue only.
class AppSlidesDriver {
public:
    virtual ~AppSlidesDriver() = default;
    virtual AppSlidesState observe() = 0;
    virtual AppStep send(bool next, const AppSlideshow& show) = 0;
    virtual void requestPermission(const std::string& app) { (void)app; }
    // Whether a step may first bring the slideshow forward when another
    // window has the keyboard.
    virtual void setBringForward(bool on) { (void)on; }
};

}  // namespace vel
