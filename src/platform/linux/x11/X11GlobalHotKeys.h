#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/GlobalHotKeysPort.h"
#include "base/MainQueue.h"
#include "platform/linux/x11/X11Connection.h"

namespace vel {

// System-wide keys as passive key grabs on the X root window, on the main
// thread's shared X connection. The shortcuts
// are Control+Alt+Super with their key; Escape goes alone. Each key is
// grabbed with every combination of Caps Lock and Num Lock, so it works
// whatever lock is on. Keys are found by position (the keyboard's key names),
// and grabbed again whenever the keyboard map changes. A key another program
// holds is refused for its row only. Main thread only.
class X11GlobalHotKeys final : public GlobalHotKeysPort {
public:
    enum class LogLevel { info, error };
    using Log = std::function<void(LogLevel, std::string_view)>;

    // On `connection`, whose pump delivers the keys. Several sets may share
    // one connection: each takes only the keys of its own grabs.
    static std::unique_ptr<X11GlobalHotKeys> open(MainQueue& queue, std::shared_ptr<X11Connection> connection,
                                                  Log log = {});
    // On a connection of its own to `displayName` ("" for $DISPLAY), pumped
    // on `queue`. Null when the server cannot be reached.
    static std::unique_ptr<X11GlobalHotKeys> open(MainQueue& queue, const std::string& displayName, Log log = {});
    ~X11GlobalHotKeys() override;
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    void registerKeys(HotKeySet set, Actions actions) override;
    void unregisterAll() override;

    // The ids whose keys are held now, in table order.
    std::vector<std::uint32_t> heldIds() const;
    // The rows the server refused at the latest grab, by id, with the X
    // error code (0 when the keyboard has no such key).
    std::map<std::uint32_t, int> refusedIds() const;
    // How many keyboard map changes have been taken in so far (the grabs
    // moved or were found still right).
    unsigned keyboardChanges() const;
    // How many presses were the keyboard repeating a key held down.
    unsigned repeatsSeen() const;

private:
    struct Impl;
    explicit X11GlobalHotKeys(std::unique_ptr<Impl> impl);
    bool handleEvent(XEvent& event);
    void eventsSettled();

    std::unique_ptr<Impl> impl_;
};

}  // namespace vel
