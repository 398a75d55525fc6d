#pragma once

// Key grabs without an X server: what is registered, and a way to press a
// key by id.

#include <cstdint>
#include <optional>
#include <utility>

#include "app/ports/GlobalHotKeysPort.h"

namespace vel::test {

class FakeHotKeys final : public GlobalHotKeysPort {
public:
    void registerKeys(HotKeySet set, Actions actions) override {
        registeredSet = set;
        registered = std::move(actions);
        ++registrations;
    }
    void unregisterAll() override {
        registered.clear();
        ++unregistrations;
    }
    // False when no action is registered under the id.
    bool press(std::uint32_t id) {
        auto it = registered.find(id);
        if (it == registered.end()) return false;
        auto action = it->second;
        action();
        return true;
    }

    std::optional<HotKeySet> registeredSet;
    Actions registered;
    int registrations = 0;
    int unregistrations = 0;
};

}  // namespace vel::test
