#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vel {

// One element of another program's accessibility tree, as the desktop names
// it (on AT-SPI: the bus name and object path). A plain value: two handles
// are the same element exactly when they compare equal.
struct AxNode {
    std::string bus;
    std::string path;
    // The adapter's own handle on the element, if it keeps one; not part of
    // the element's identity.
    std::shared_ptr<void> handle;

    bool operator==(const AxNode& other) const { return bus == other.bus && path == other.path; }
    std::string identity() const { return bus + path; }
};

// The roles the browser driver tells apart; every other role is `other`.
enum class AxRole {
    other,
    webArea,
    textField,
    textArea,
    comboBox,
    searchField,
    dialog,
    menu,
    menuItem,
    list,
    listBox,
    slider,
    popUpButton,
};

// A running browser whose tree is readable: its process and its tree's root.
struct BrowserApp {
    std::int32_t pid = 0;
    AxNode root;
    bool operator==(const BrowserApp&) const = default;
};

// What the browser driver reads of the desktop and does to it. Everything
// read here comes from other programs and is untrusted: texts are bounded by
// the adapter and never run. Each call may block for at most the adapter's
// messaging time-out; the driver calls it from its own serial queue only.
class BrowserAccessibility {
public:
    virtual ~BrowserAccessibility() = default;

    // The desktop's accessibility is reachable and switched on, and keys can
    // be sent.
    virtual bool trusted() = 0;
    // Switch on what the desktop lets a program switch on by itself.
    virtual void askTrust() {}
    // The process of the window that has the keyboard, when one has.
    virtual std::optional<std::int32_t> frontmostPid() = 0;
    // The browser: the frontmost process when it is one, else the first
    // running one.
    virtual std::optional<BrowserApp> browser(std::optional<std::int32_t> frontmost) = 0;

    virtual std::optional<AxNode> focusedWindow(const BrowserApp& app) = 0;
    virtual std::optional<AxNode> focusedElement(const BrowserApp& app) = 0;
    virtual std::optional<AxNode> parent(const AxNode& node) = 0;
    // None when the element no longer answers.
    virtual std::optional<AxRole> role(const AxNode& node) = 0;
    virtual bool editable(const AxNode& node) = 0;
    // The address a web area shows.
    virtual std::optional<std::string> url(const AxNode& node) = 0;
    // The address of the document a window shows.
    virtual std::optional<std::string> document(const AxNode& window) = 0;
    virtual std::vector<AxNode> windows(const BrowserApp& app) = 0;
    virtual std::vector<AxNode> children(const AxNode& node) = 0;

    // Brings the window to the front and makes it the browser's active one.
    virtual void raise(const BrowserApp& app, const AxNode& window) = 0;
    virtual void focus(const AxNode& node) = 0;
    // Presses and releases Right (next) or Left, but only while the window
    // with the keyboard belongs to `pid`; false when it does not or the key
    // cannot be sent.
    virtual bool pressArrow(std::int32_t pid, bool next) = 0;
    // Gives the keyboard back to the process's window.
    virtual void activate(std::int32_t pid) = 0;
    // Blocks the calling (background) queue.
    virtual void wait(double seconds) = 0;
};

}  // namespace vel
