#pragma once

#include <string>

#include "drawing/DrawingModel.h"
#include "drawing/DrawingRecords.h"
#include "support/InkCommands.h"

namespace vel::test {

// A finished thick red pen line of a phone's, across the left half of the
// canvas at height `y`: the mark the picture tests look for.
inline void drawRedLine(DrawingModel& model, const std::string& id = "line", double y = 0.5) {
    model.apply(ink::begin(ink::stroke(id, "pen", "#FF0000", 24, {InkPoint{0.1, y, 1}, InkPoint{0.45, y, 1}})),
                "phone");
    model.apply(ink::end(id), "phone");
}

}  // namespace vel::test
