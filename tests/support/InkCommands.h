#pragma once

// Ink records as a device sends them, for tests and benchmarks alike: the
// same few builders everywhere, so a change to the records is made once.
// Each leaves every optional field out unless it is the point of the command.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drawing/DrawingRecords.h"

namespace vel::test::ink {

inline InkStroke stroke(std::string id, std::string tool, std::string color, double width,
                        std::vector<InkPoint> points) {
    InkStroke s;
    s.id = std::move(id);
    s.tool = std::move(tool);
    s.color = std::move(color);
    s.width = width;
    s.points = std::move(points);
    return s;
}

// A command with nothing but its kind and event id.
inline InkCommand command(std::string kind, std::int64_t id = 0) {
    InkCommand c;
    c.id = id;
    c.kind = std::move(kind);
    return c;
}

inline InkCommand begin(InkStroke stroke, std::int64_t id = 0) {
    InkCommand c = command("begin", id);
    c.stroke = std::move(stroke);
    return c;
}

inline InkCommand points(std::string strokeID, std::vector<InkPoint> points, std::int64_t id = 0) {
    InkCommand c = command("points", id);
    c.strokeID = std::move(strokeID);
    c.points = std::move(points);
    return c;
}

// A command that names one stroke: "end", "erase", "cancel" ...
inline InkCommand onStroke(std::string kind, std::string strokeID, std::int64_t id = 0) {
    InkCommand c = command(std::move(kind), id);
    c.strokeID = std::move(strokeID);
    return c;
}

inline InkCommand end(std::string strokeID, std::int64_t id = 0) {
    return onStroke("end", std::move(strokeID), id);
}

inline InkCommand erase(std::string strokeID, std::int64_t id = 0) {
    return onStroke("erase", std::move(strokeID), id);
}

}  // namespace vel::test::ink
