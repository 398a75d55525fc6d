#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "slides/BrowserAccessibility.h"
#include "slides/SlidesDriver.h"

namespace vel {

// Google Slides in the browser: finds a presenting slideshow in the browser's
// accessibility tree and changes slides with the arrow keys. With
// bring-forward on it also remembers the slideshow's window and web area, so
// a step can raise that window, focus the slideshow, press the key and give
// the keyboard back to the program the presenter was using. Called from the
// controller's serial queue only.
class ChromeSlidesDriver final : public SlidesDriver {
public:
    struct Slideshow {
        std::int32_t pid = 0;
        std::string window;
        std::string document;
        // The browser's tree root, to read its focus again.
        AxNode app;
        AxNode windowElement;
        AxNode area;
        bool operator==(const Slideshow&) const = default;
    };

    static constexpr int observeWalk = 24;
    static constexpr int slideshowWalk = 30;
    static constexpr double scanSpacing = 3;
    static constexpr int scanBudget = 4000;
    static constexpr int raiseAttempts = 15;
    static constexpr double raisePause = 0.04;
    static constexpr double settlePause = 0.12;
    static constexpr int focusAttempts = 5;
    static constexpr double focusPause = 0.05;
    static constexpr double keyPause = 0.1;

    ChromeSlidesDriver(std::shared_ptr<BrowserAccessibility> desktop, const Clock& clock);

    bool trusted() override { return desktop_->trusted(); }
    SlidesObservation observe() override;
    bool send(bool next, const SlidesObservation& accepted) override;
    void setBringForward(bool on) override { bringForward_ = on; }
    void askTrust() override { desktop_->askTrust(); }

    const std::optional<Slideshow>& slideshow() const { return slideshow_; }

private:
    bool onSlideshow(const Slideshow& show, const BrowserApp& app);
    // The steps of observe: the web area the focus is in, if the walk up
    // from it meets one before anything that ends the look; and, with
    // bring-forward on, a slideshow in a window behind.
    std::optional<AxNode> webAreaAround(const AxNode& focused);
    std::optional<SlidesObservation> slideshowBehind(const BrowserApp& browser, bool frontmost);
    bool bringForwardAndPress(bool next, const Slideshow& show);

    std::shared_ptr<BrowserAccessibility> desktop_;
    const Clock& clock_;
    bool bringForward_ = false;
    std::optional<Slideshow> slideshow_;
    std::optional<double> lastScan_;
};

}  // namespace vel
