#pragma once

#include "app/ports/GlobalHotKeysPort.h"

namespace vel {

// Stands in where keys cannot be grabbed: none is ever pressed.
class NoGlobalHotKeys final : public GlobalHotKeysPort {
public:
    void registerKeys(HotKeySet, Actions) override {}
    void unregisterAll() override {}
};

}  // namespace vel
