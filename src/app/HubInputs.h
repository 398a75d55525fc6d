#pragma once

#include <string_view>

#include "connections/protocol/Wire.h"

namespace vel {

// The computer's own menus, links and mouse draw under ids the hub gives
// them, not as devices: the registry never knows them, so they are neither
// swept nor pruned as if they had gone.
inline bool isHubInput(std::string_view client) {
    return client == wire::client::local || client == wire::client::mouse;
}

}  // namespace vel
