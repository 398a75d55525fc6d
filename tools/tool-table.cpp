// tool-table: prints the tool table with every trait of every row, so that
// what the controller page keeps of each tool can be checked against it.
//
//   tool-table
//
// Output: one JSON array, a row an object, in the table's order:
//   {"id", "title", "symbol", "strokes": [...], "marks": "none"|"lasting"|"trail",
//    "feature", "secure": bool, "action": bool,
//    "shape": "none"|"path"|"endPoints"|"badge"|"textBox", "lineScale",
//    "ink": "opaque"|"seeThrough", "reveal": "whole"|"gradual", "options": [...]}

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/Json.h"
#include "drawing/Tool.h"

namespace {

using vel::Json;

std::string marksName(vel::ToolMarks marks) {
    switch (marks) {
        case vel::ToolMarks::none:
            return "none";
        case vel::ToolMarks::lasting:
            return "lasting";
        case vel::ToolMarks::trail:
            return "trail";
    }
    return "none";
}

std::string shapeName(vel::ToolShape shape) {
    switch (shape) {
        case vel::ToolShape::none:
            return "none";
        case vel::ToolShape::path:
            return "path";
        case vel::ToolShape::endPoints:
            return "endPoints";
        case vel::ToolShape::badge:
            return "badge";
        case vel::ToolShape::textBox:
            return "textBox";
    }
    return "none";
}

std::vector<std::string> strings(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

}  // namespace

int main() {
    Json rows = Json::array();
    for (const vel::Tool& row : vel::tool::table) {
        rows.push_back({
            {"id", row.id},
            {"title", row.title},
            {"symbol", row.symbol},
            {"strokes", strings(row.strokes)},
            {"marks", marksName(row.marks)},
            {"feature", row.feature},
            {"secure", row.reach == vel::ToolReach::secureOnly},
            {"action", row.control == vel::ToolControl::action},
            {"shape", shapeName(row.shape)},
            {"lineScale", row.lineScale},
            {"ink", row.ink == vel::ToolInk::seeThrough ? "seeThrough" : "opaque"},
            {"reveal", row.reveal == vel::ToolReveal::gradual ? "gradual" : "whole"},
            {"options", strings(row.options)},
        });
    }
    std::cout << vel::json::dump(rows) << '\n';
    return 0;
}
