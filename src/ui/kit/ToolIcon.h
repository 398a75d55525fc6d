#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vel::kit {

struct ToolIconRow {
    std::string_view id;
    std::string_view symbol;
    std::string_view title;
    std::string_view shortTitle;
};

// The 14 tools, in the tool list's order: the symbol, title and short title
// the windows show for each.
namespace tool_icon {

std::span<const ToolIconRow> rows();
// The tool's symbol name; empty for an id that is not a tool.
std::string_view symbol(std::string_view id);
// The tool's title; an unknown id is its own title.
std::string title(std::string_view id);
// The short title where one differs, else the title.
std::string shortTitle(std::string_view id);

}  // namespace tool_icon

}  // namespace vel::kit
