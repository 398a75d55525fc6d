#pragma once

#include <span>
#include <string>
#include <string_view>

#include "drawing/Tool.h"

namespace vel::kit {

// The symbol, title and short title the windows show for each tool, read from
// the tool table.
namespace tool_icon {

std::span<const Tool> rows();
// The tool's symbol name; empty for an id that is not a tool.
std::string_view symbol(std::string_view id);
// The tool's title; an unknown id is its own title.
std::string title(std::string_view id);
// The short title where one differs, else the title.
std::string shortTitle(std::string_view id);

}  // namespace tool_icon

}  // namespace vel::kit
