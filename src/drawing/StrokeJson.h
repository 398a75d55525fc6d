#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "drawing/DrawingRecords.h"

// Writes drawing records straight to compact JSON text, for the paths that run
// for every device request. The text reads back to the same values as
// json::dump of the records' Json form, with keys in the same (sorted) order.
namespace vel::strokejson {

// A finite double in the shortest form that reads back to the same value;
// integral values keep a ".0" so they read back as floating point.
void appendNumber(std::string& out, double value);
// A JSON string; bytes that are not UTF-8 become U+FFFD, as json::dump does.
void appendString(std::string& out, std::string_view value);

// False (and `out` left as it was) when the stroke holds a non-finite number
// and so has no JSON form.
bool appendStroke(std::string& out, const InkStroke& stroke);
bool encodable(const InkStroke& stroke);

// What appendStroke writes for the stroke, in bytes; 0 when it has no JSON
// form.
std::size_t strokeSize(const InkStroke& stroke);
// The bytes one more point adds to a stroke's written points (its comma
// included); 0 for a point with a non-finite number.
std::size_t pointSize(const InkPoint& point);

}  // namespace vel::strokejson
