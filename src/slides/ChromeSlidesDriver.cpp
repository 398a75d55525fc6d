#include "slides/ChromeSlidesDriver.h"

#include <deque>
#include <utility>

namespace vel {

namespace {

// Where the keyboard may be without an arrow key doing something else than
// changing slides: typing, choosing or moving a control. The first seven stop
// the check just before a key press; the look stops at all of them.
bool stopsLook(AxRole role) {
    switch (role) {
        case AxRole::textField:
        case AxRole::textArea:
        case AxRole::comboBox:
        case AxRole::searchField:
        case AxRole::dialog:
        case AxRole::menu:
        case AxRole::menuItem:
        case AxRole::list:
        case AxRole::listBox:
        case AxRole::slider:
        case AxRole::popUpButton:
            return true;
        case AxRole::other:
        case AxRole::webArea:
            return false;
    }
    return true;
}

bool stopsPress(AxRole role) {
    return stopsLook(role) && role != AxRole::list && role != AxRole::listBox && role != AxRole::slider &&
           role != AxRole::popUpButton;
}

}  // namespace

ChromeSlidesDriver::ChromeSlidesDriver(std::shared_ptr<BrowserAccessibility> desktop, const Clock& clock)
    : desktop_(std::move(desktop)), clock_(clock) {}

std::optional<AxNode> ChromeSlidesDriver::webAreaAround(const AxNode& focused) {
    BrowserAccessibility& d = *desktop_;
    std::optional<AxNode> at = focused;
    for (int looked = 0; looked < observeWalk; ++looked) {
        if (!at) break;
        const std::optional<AxRole> role = d.role(*at);
        const AxRole r = role.value_or(AxRole::other);
        if (stopsLook(r) || d.editable(*at)) break;
        if (r == AxRole::webArea) return at;
        at = d.parent(*at);
    }
    return std::nullopt;
}

std::optional<SlidesObservation> ChromeSlidesDriver::slideshowBehind(const BrowserApp& browser, bool frontmost) {
    BrowserAccessibility& d = *desktop_;
    // Bring-forward on: the slideshow may sit in a window behind. The deep
    // search is costly, so it runs at most once every few seconds; the
    // remembered slideshow is checked at every look.
    const double now = clock_.uptime();
    const bool deep = !lastScan_ || now - *lastScan_ >= scanSpacing;
    if (deep) lastScan_ = now;
    const std::vector<AxNode> windows = d.windows(browser);
    for (const AxNode& w : windows) {
        const std::optional<std::string> address = d.document(w);
        const std::optional<SlidesPage> page = address ? SlidesPage::parse(*address) : std::nullopt;
        if (!page) continue;
        const std::string identity = w.identity();
        if (slideshow_ && slideshow_->pid == browser.pid && slideshow_->window == identity &&
            slideshow_->document == page->document && d.role(slideshow_->area)) {
            return SlidesObservation{
                SlidesPage{slideshow_->document, true}, identity, browser.pid, false, frontmost, true};
        }
        if (!deep) continue;
        std::deque<AxNode> pending{w};
        for (int looked = 0; looked < scanBudget && !pending.empty(); ++looked) {
            const AxNode node = std::move(pending.front());
            pending.pop_front();
            if (d.role(node) == AxRole::webArea) {
                const std::optional<std::string> url = d.url(node);
                const std::optional<SlidesPage> found = url ? SlidesPage::parse(*url) : std::nullopt;
                if (found && found->presenting && found->document == page->document) {
                    slideshow_ = Slideshow{browser.pid, identity, found->document, browser.root, w, node};
                    return SlidesObservation{found, identity, browser.pid, false, frontmost, true};
                }
            }
            // Only as many as the budget can still look at are kept.
            for (AxNode& child : d.children(node)) {
                if (static_cast<int>(pending.size()) + looked + 1 >= scanBudget) break;
                pending.push_back(std::move(child));
            }
        }
    }
    return std::nullopt;
}

SlidesObservation ChromeSlidesDriver::observe() {
    BrowserAccessibility& d = *desktop_;
    const std::optional<std::int32_t> front = d.frontmostPid();
    if (!d.trusted()) {
        slideshow_.reset();
        return {};
    }
    const std::optional<BrowserApp> app = d.browser(front);
    if (!app) {
        slideshow_.reset();
        return {};
    }
    const bool frontmost = front && *front == app->pid;

    SlidesObservation base;
    const std::optional<AxNode> window = d.focusedWindow(*app);
    const std::optional<AxNode> focused = window ? d.focusedElement(*app) : std::nullopt;
    if (window && focused) {
        const std::optional<AxNode> area = webAreaAround(*focused);
        const std::optional<std::string> focusedURL = area ? d.url(*area) : std::nullopt;
        base.page = SlidesPage::resolve(d.document(*window), focusedURL);
        base.window = window->identity();
        base.pid = app->pid;
        base.safeFocus = area.has_value();
        base.frontmost = frontmost;
        if (!bringForward_) return base;
        if (base.presenting() && area) {
            slideshow_ = Slideshow{app->pid, base.window, base.page->document, app->root, *window, *area};
            base.switchable = true;
            return base;
        }
    } else if (!bringForward_) {
        return {};
    }

    if (std::optional<SlidesObservation> behind = slideshowBehind(*app, frontmost)) return *behind;
    slideshow_.reset();
    return base;
}

bool ChromeSlidesDriver::onSlideshow(const Slideshow& show, const BrowserApp& app) {
    BrowserAccessibility& d = *desktop_;
    if (d.frontmostPid() != app.pid) return false;
    if (d.focusedWindow(app) != show.windowElement) return false;
    std::optional<AxNode> at = d.focusedElement(app);
    for (int looked = 0; looked < slideshowWalk; ++looked) {
        if (!at) return false;
        if (*at == show.area) return true;
        const std::optional<AxRole> role = d.role(*at);
        if (stopsPress(role.value_or(AxRole::other)) || d.editable(*at)) return false;
        at = d.parent(*at);
    }
    return false;
}

bool ChromeSlidesDriver::bringForwardAndPress(bool next, const Slideshow& show) {
    BrowserAccessibility& d = *desktop_;
    const BrowserApp app{show.pid, show.app};
    const std::optional<std::int32_t> front = d.frontmostPid();
    // The program the presenter was using gets the keyboard back after.
    const bool giveBack = front && *front != show.pid;
    const std::int32_t presenter = front.value_or(0);

    bool pressed = false;
    bool inFront = false;
    for (int attempt = 0; attempt < raiseAttempts; ++attempt) {
        if (onSlideshow(show, app)) {
            inFront = true;
            break;
        }
        d.raise(app, show.windowElement);
        if (d.frontmostPid() == show.pid && d.focusedWindow(app) == show.windowElement) d.focus(show.area);
        d.wait(raisePause);
    }
    if (inFront) {
        d.wait(settlePause);
        bool focused = onSlideshow(show, app);
        for (int attempt = 0; !focused && attempt < focusAttempts; ++attempt) {
            d.focus(show.area);
            d.wait(focusPause);
            focused = onSlideshow(show, app);
        }
        if (!focused) {
            d.focus(show.area);
        } else if (d.pressArrow(show.pid, next)) {
            d.wait(keyPause);
            pressed = true;
        }
    }
    if (giveBack) d.activate(presenter);
    return pressed;
}

bool ChromeSlidesDriver::send(bool next, const SlidesObservation& accepted) {
    const SlidesObservation current = observe();
    if (!desktop_->trusted() || !accepted.ready()) return false;
    if (!current.sendable() || !accepted.sameSlideshow(current)) return false;
    // Keys go only to the process found and checked just now.
    if (current.safeFocus && current.frontmost) return desktop_->pressArrow(accepted.pid, next);
    if (slideshow_ && slideshow_->window == current.window && slideshow_->document == current.page->document)
        return bringForwardAndPress(next, *slideshow_);
    return false;
}

}  // namespace vel
