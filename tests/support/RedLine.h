#pragma once

#include <string>

#include "drawing/DrawingModel.h"
#include "drawing/DrawingRecords.h"

namespace vel::test {

// A finished thick red pen line of a phone's, across the left half of the
// canvas at height `y`: the mark the picture tests look for.
inline void drawRedLine(DrawingModel& model, const std::string& id = "line", double y = 0.5) {
    InkStroke stroke;
    stroke.id = id;
    stroke.tool = "pen";
    stroke.color = "#FF0000";
    stroke.width = 24;
    stroke.points = {InkPoint{0.1, y, 1}, InkPoint{0.45, y, 1}};
    InkCommand begin;
    begin.kind = "begin";
    begin.stroke = stroke;
    model.apply(begin, "phone");
    InkCommand end;
    end.kind = "end";
    end.strokeID = stroke.id;
    model.apply(end, "phone");
}

}  // namespace vel::test
