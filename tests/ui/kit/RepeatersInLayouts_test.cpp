// Qt 6.4's Quick layouts keep a pointer to a repeater's delegate that the
// repeater frees while the layout has not yet had its first pass (a window
// made hidden, a loader's new page), and the next resize reads it: the
// program crashes. Opening Settings on a chosen tab did exactly that. Every
// repeated row therefore sits in a positioner (Column, Row, Grid, Flow)
// inside the layout's cell; this reads the windows' QML and names any
// repeater placed straight in a layout, including through a component whose
// root is one.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

struct QmlFile {
    std::string name;  // the type it defines: the file name without ".qml"
    std::string text;
};

// "Foo {" or "component Foo: Bar {" at the start of a line: the object's
// type and, for an inline component, the name it defines.
struct ObjectLine {
    std::size_t indent = 0;
    std::string type;
    std::string defines;
};

std::optional<ObjectLine> objectLine(const std::string& line) {
    static const std::regex pattern(R"(^(\s*)(?:component\s+(\w+)\s*:\s*)?([A-Z][\w.]*)\s*\{)");
    std::smatch m;
    if (!std::regex_search(line, m, pattern)) return std::nullopt;
    std::string type = m[3].str();
    if (const auto dot = type.rfind('.'); dot != std::string::npos) type = type.substr(dot + 1);
    return ObjectLine{m[1].length() > 0 ? static_cast<std::size_t>(m[1].length()) : 0, type, m[2].str()};
}

// What each type of ours is built on: a file's root object, an inline
// component's base.
std::map<std::string, std::string> basesOf(const std::vector<QmlFile>& files) {
    std::map<std::string, std::string> bases;
    for (const QmlFile& file : files) {
        std::istringstream in(file.text);
        bool rootSeen = false;
        for (std::string line; std::getline(in, line);) {
            const auto object = objectLine(line);
            if (!object) continue;
            if (!object->defines.empty())
                bases[object->defines] = object->type;
            else if (!rootSeen && object->indent == 0)
                bases[file.name] = object->type;
            rootSeen = rootSeen || object->indent == 0;
        }
    }
    return bases;
}

bool isLayout(const std::string& type, const std::map<std::string, std::string>& bases, int depth = 0) {
    if (type == "ColumnLayout" || type == "RowLayout" || type == "GridLayout") return true;
    const auto base = bases.find(type);
    return depth < 8 && base != bases.end() && base->second != type && isLayout(base->second, bases, depth + 1);
}

// "file:line: Repeater in ColumnLayout" for each repeater whose parent
// object is a layout. Nesting is read from indentation, which the windows'
// QML keeps by the Qt coding conventions.
std::vector<std::string> repeatersInLayouts(const std::vector<QmlFile>& files) {
    const auto bases = basesOf(files);
    std::vector<std::string> found;
    for (const QmlFile& file : files) {
        std::vector<ObjectLine> open;
        std::istringstream in(file.text);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const auto object = objectLine(line);
            if (!object) continue;
            while (!open.empty() && open.back().indent >= object->indent) open.pop_back();
            if (object->type == "Repeater" && !open.empty() && isLayout(open.back().type, bases))
                found.push_back(file.name + ".qml:" + std::to_string(number) + ": Repeater in " + open.back().type);
            open.push_back(*object);
        }
    }
    return found;
}

std::vector<QmlFile> windowsQml() {
    std::vector<QmlFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELLORA_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".qml") continue;
        files.push_back({entry.path().stem().string(), test::readFile(entry.path().string())});
    }
    return files;
}

TEST(RepeatersInLayoutsTest, NoWindowPutsARepeaterStraightIntoALayout) {
    const auto files = windowsQml();
    ASSERT_FALSE(files.empty());
    std::string all;
    for (const std::string& place : repeatersInLayouts(files)) all += place + "\n";
    EXPECT_EQ(all, "");
}

// The check itself, on small pieces of QML: what it must name and what it
// must let pass.
TEST(RepeatersInLayoutsTest, TheCheckNamesRepeatersInLayoutsAndNothingElse) {
    const struct {
        const char* qml;
        bool named;
    } cases[] = {
        {"ColumnLayout {\n    Repeater {\n        model: 3\n    }\n}\n", true},
        {"Item {\n    GridLayout {\n        columns: 2\n        Repeater {\n        }\n    }\n}\n", true},
        {"ColumnLayout {\n    Column {\n        Repeater {\n        }\n    }\n}\n", false},
        // A sibling after the positioner closes is the layout's child again.
        {"RowLayout {\n    Row {\n    }\n    Repeater {\n    }\n}\n", true},
        {"Item {\n    component Rows: RowLayout {\n        Repeater {\n        }\n    }\n}\n", true},
        {"Item {\n    component Rows: RowLayout {\n    }\n    Rows {\n        Repeater {\n        }\n    }\n}\n", true},
        {"Flow {\n    Repeater {\n    }\n}\n", false},
    };
    for (const auto& c : cases) {
        const auto found = repeatersInLayouts({{"Piece", c.qml}});
        EXPECT_EQ(!found.empty(), c.named) << c.qml;
    }
    // Through a type defined by another file, whose root is a layout.
    EXPECT_EQ(repeatersInLayouts({{"Card", "ColumnLayout {\n}\n"}, {"Page", "Card {\n    Repeater {\n    }\n}\n"}}),
              std::vector<std::string>{"Page.qml:2: Repeater in Card"});
}

}  // namespace
}  // namespace vel
