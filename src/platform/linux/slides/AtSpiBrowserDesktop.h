#pragma once

#include <memory>

#include "slides/BrowserAccessibility.h"

namespace vel {

// The browser's tree read over AT-SPI (at-spi2-core's accessibility bus),
// spoken directly over D-Bus, keys sent with XTest and windows raised through
// the window manager (EWMH). Opens its connections on first use, on the
// calling thread, and must then be used from that one thread only (the slides
// queue). Every call to another program gives up after 0.15 s, so a browser
// that hangs costs at most that per call. It tells the registry it listens
// for focus changes and window activation, since browsers publish those only
// while someone listens, and keeps the element last announced as focused.
class AtSpiBrowserDesktop final : public BrowserAccessibility {
public:
    AtSpiBrowserDesktop();
    ~AtSpiBrowserDesktop() override;
    AtSpiBrowserDesktop(const AtSpiBrowserDesktop&) = delete;
    AtSpiBrowserDesktop& operator=(const AtSpiBrowserDesktop&) = delete;

    bool trusted() override;
    void askTrust() override;
    std::optional<std::int32_t> frontmostPid() override;
    std::optional<BrowserApp> browser(std::optional<std::int32_t> frontmost) override;
    std::optional<AxNode> focusedWindow(const BrowserApp& app) override;
    std::optional<AxNode> focusedElement(const BrowserApp& app) override;
    std::optional<AxNode> parent(const AxNode& node) override;
    std::optional<AxRole> role(const AxNode& node) override;
    bool editable(const AxNode& node) override;
    std::optional<std::string> url(const AxNode& node) override;
    std::optional<std::string> document(const AxNode& window) override;
    std::vector<AxNode> windows(const BrowserApp& app) override;
    std::vector<AxNode> children(const AxNode& node) override;
    void raise(const BrowserApp& app, const AxNode& window) override;
    void focus(const AxNode& node) override;
    bool pressArrow(std::int32_t pid, bool next) override;
    void activate(std::int32_t pid) override;
    void wait(double seconds) override;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vel
