#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/CommandRouter.h"
#include "connections/protocol/Wire.h"
#include "drawing/DrawingRecords.h"

namespace vel {

// A command the presenter gives from this computer (a shortcut, a menu, the
// overlay's close button), routed exactly as the local window's own.
inline void issueLocal(CommandRouter& router, const std::string& kind, std::optional<std::string> name = std::nullopt) {
    InkCommand command;
    command.kind = kind;
    command.name = std::move(name);
    router.handleCommand(command, std::string(wire::client::local));
}

}  // namespace vel
