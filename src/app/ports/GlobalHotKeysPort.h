#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace vel {

// The hub's two sets of system-wide keys.
enum class HotKeySet {
    // The twelve Control-Alt-Super shortcuts, by their ids 1 to 12.
    shortcuts,
    // Escape alone, id 1; armed only while Escape has something to close.
    escape,
};

// One registration object for system-wide keys. A key the system refuses is
// logged and skipped; actions run on the main queue.
class GlobalHotKeysPort {
public:
    using Actions = std::map<std::uint32_t, std::function<void()>>;

    virtual ~GlobalHotKeysPort() = default;

    // Replaces whatever this object registered with the keys of `set` whose
    // ids have an action.
    virtual void registerKeys(HotKeySet set, Actions actions) = 0;
    // Safe when nothing is registered.
    virtual void unregisterAll() = 0;
};

}  // namespace vel
