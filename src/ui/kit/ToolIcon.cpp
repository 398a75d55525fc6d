#include "ui/kit/ToolIcon.h"

namespace vel::kit::tool_icon {

std::span<const Tool> rows() {
    return tool::table;
}

std::string_view symbol(std::string_view id) {
    const Tool* row = tool::find(id);
    return row ? row->symbol : std::string_view{};
}

std::string title(std::string_view id) {
    const Tool* row = tool::find(id);
    return std::string(row ? row->title : id);
}

std::string shortTitle(std::string_view id) {
    const Tool* row = tool::find(id);
    return std::string(row ? row->shortTitle : id);
}

}  // namespace vel::kit::tool_icon
