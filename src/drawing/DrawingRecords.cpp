#include "drawing/DrawingRecords.h"

#include <algorithm>
#include <cmath>

namespace vel {

void PresentationZoom::update(double newScale, double newX, double newY) {
    if (!std::isfinite(newScale) || !std::isfinite(newX) || !std::isfinite(newY)) return;
    scale = std::clamp(newScale, 1.0, 4.0);
    const double h = 0.5 / scale;
    x = std::clamp(newX, h, 1.0 - h);
    y = std::clamp(newY, h, 1.0 - h);
}

namespace {

template <typename T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

Json pointsToJson(const std::vector<InkPoint>& points) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(points.size());
    for (const auto& point : points) array.push_back(toJson(point));
    return array;
}

std::optional<std::vector<InkPoint>> readInkPoints(const Json& value) {
    return json::readArray<InkPoint>(value, readInkPoint);
}

std::optional<std::vector<InkStroke>> readInkStrokes(const Json& value) {
    return json::readArray<InkStroke>(value, readInkStroke);
}

}  // namespace

Json toJson(const InkPoint& value) {
    return Json{{"x", value.x}, {"y", value.y}, {"pressure", value.pressure}};
}

Json toJson(const InkStroke& value) {
    Json object{{"id", value.id},
                {"tool", value.tool},
                {"color", value.color},
                {"width", value.width},
                {"points", pointsToJson(value.points)}};
    putOptional(object, "smooth", value.smooth);
    putOptional(object, "smoothing", value.smoothing);
    putOptional(object, "text", value.text);
    putOptional(object, "fontName", value.fontName);
    putOptional(object, "fontSize", value.fontSize);
    putOptional(object, "bold", value.bold);
    putOptional(object, "italic", value.italic);
    putOptional(object, "underline", value.underline);
    putOptional(object, "expiresAt", value.expiresAt);
    return object;
}

Json toJson(const InkCommand& value) {
    Json object{{"id", value.id}, {"kind", value.kind}};
    if (value.stroke) object["stroke"] = toJson(*value.stroke);
    if (value.points) object["points"] = pointsToJson(*value.points);
    putOptional(object, "strokeID", value.strokeID);
    putOptional(object, "enabled", value.enabled);
    putOptional(object, "value", value.value);
    putOptional(object, "x", value.x);
    putOptional(object, "y", value.y);
    putOptional(object, "imageID", value.imageID);
    putOptional(object, "name", value.name);
    putOptional(object, "imageData", value.imageData);
    putOptional(object, "displayID", value.displayID);
    putOptional(object, "rotation", value.rotation);
    putOptional(object, "shape", value.shape);
    putOptional(object, "effect", value.effect);
    putOptional(object, "areaWidth", value.areaWidth);
    putOptional(object, "areaHeight", value.areaHeight);
    return object;
}

Json toJson(const Spotlight& value) {
    return Json{{"enabled", value.enabled},
                {"x", value.x},
                {"y", value.y},
                {"radius", value.radius},
                {"shape", value.shape},
                {"effect", value.effect},
                {"rectWidth", value.rectWidth},
                {"rectHeight", value.rectHeight}};
}

Json toJson(const ImagePlacement& value) {
    return Json{{"id", value.id}, {"x", value.x}, {"y", value.y}, {"zoom", value.zoom}, {"rotation", value.rotation}};
}

Json toJson(const PresentationZoom& value) {
    return Json{{"scale", value.scale}, {"x", value.x}, {"y", value.y}};
}

Json toJson(const CountdownTimer& value) {
    Json object{{"endsAt", value.endsAt}, {"duration", value.duration}};
    putOptional(object, "x", value.x);
    putOptional(object, "y", value.y);
    return object;
}

Json toJson(const SavedProject& value) {
    Json strokes = Json::array();
    for (const auto& stroke : value.strokes) strokes.push_back(toJson(stroke));
    Json object{{"version", value.version}, {"strokes", std::move(strokes)}, {"spotlight", toJson(value.spotlight)}};
    if (value.image) object["image"] = toJson(*value.image);
    putOptional(object, "board", value.board);
    return object;
}

std::optional<InkPoint> readInkPoint(const Json& value) {
    json::ObjectReader r(value);
    InkPoint point;
    point.x = r.requiredDouble("x");
    point.y = r.requiredDouble("y");
    point.pressure = r.optionalDouble("pressure").value_or(1.0);
    if (!r.ok()) return std::nullopt;
    return point;
}

std::optional<InkStroke> readInkStroke(const Json& value) {
    json::ObjectReader r(value);
    InkStroke stroke;
    stroke.id = r.requiredString("id");
    stroke.tool = r.requiredString("tool");
    stroke.color = r.requiredString("color");
    stroke.width = r.requiredDouble("width");
    // Checked before the points so that a malformed stroke costs no point parsing.
    if (!r.ok()) return std::nullopt;
    stroke.points = r.required<std::vector<InkPoint>>("points", readInkPoints);
    stroke.smooth = r.optionalBool("smooth");
    stroke.smoothing = r.optionalDouble("smoothing");
    stroke.text = r.optionalString("text");
    stroke.fontName = r.optionalString("fontName");
    stroke.fontSize = r.optionalDouble("fontSize");
    stroke.bold = r.optionalBool("bold");
    stroke.italic = r.optionalBool("italic");
    stroke.underline = r.optionalBool("underline");
    stroke.expiresAt = r.optionalDouble("expiresAt");
    if (!r.ok()) return std::nullopt;
    return stroke;
}

std::optional<InkCommand> readInkCommand(const Json& value) {
    json::ObjectReader r(value);
    InkCommand command;
    command.id = r.requiredInteger("id");
    command.kind = r.requiredString("kind");
    command.strokeID = r.optionalString("strokeID");
    command.enabled = r.optionalBool("enabled");
    command.value = r.optionalDouble("value");
    command.x = r.optionalDouble("x");
    command.y = r.optionalDouble("y");
    command.imageID = r.optionalString("imageID");
    command.name = r.optionalString("name");
    command.imageData = r.optionalString("imageData");
    command.displayID = r.optionalString("displayID");
    command.rotation = r.optionalDouble("rotation");
    command.shape = r.optionalString("shape");
    command.effect = r.optionalString("effect");
    command.areaWidth = r.optionalDouble("areaWidth");
    command.areaHeight = r.optionalDouble("areaHeight");
    if (!r.ok()) return std::nullopt;
    command.stroke = r.optional<InkStroke>("stroke", readInkStroke);
    command.points = r.optional<std::vector<InkPoint>>("points", readInkPoints);
    if (!r.ok()) return std::nullopt;
    return command;
}

std::optional<Spotlight> readSpotlight(const Json& value) {
    json::ObjectReader r(value);
    Spotlight spotlight;
    spotlight.enabled = r.requiredBool("enabled");
    spotlight.x = r.requiredDouble("x");
    spotlight.y = r.requiredDouble("y");
    spotlight.radius = r.requiredDouble("radius");
    spotlight.shape = r.optionalString("shape").value_or("circle");
    spotlight.effect = r.optionalString("effect").value_or("dim");
    spotlight.rectWidth = r.optionalDouble("rectWidth").value_or(0.4);
    spotlight.rectHeight = r.optionalDouble("rectHeight").value_or(0.3);
    if (!r.ok()) return std::nullopt;
    return spotlight;
}

std::optional<ImagePlacement> readImagePlacement(const Json& value) {
    json::ObjectReader r(value);
    ImagePlacement image;
    image.id = r.requiredString("id");
    image.x = r.requiredDouble("x");
    image.y = r.requiredDouble("y");
    image.zoom = r.requiredDouble("zoom");
    image.rotation = r.optionalDouble("rotation").value_or(0.0);
    if (!r.ok()) return std::nullopt;
    return image;
}

std::optional<PresentationZoom> readPresentationZoom(const Json& value) {
    json::ObjectReader r(value);
    PresentationZoom zoom;
    zoom.scale = r.requiredDouble("scale");
    zoom.x = r.requiredDouble("x");
    zoom.y = r.requiredDouble("y");
    if (!r.ok()) return std::nullopt;
    return zoom;
}

std::optional<CountdownTimer> readCountdownTimer(const Json& value) {
    json::ObjectReader r(value);
    CountdownTimer timer;
    timer.endsAt = r.requiredDouble("endsAt");
    timer.duration = r.requiredDouble("duration");
    timer.x = r.optionalDouble("x");
    timer.y = r.optionalDouble("y");
    if (!r.ok()) return std::nullopt;
    return timer;
}

std::optional<SavedProject> readSavedProject(const Json& value) {
    json::ObjectReader r(value);
    SavedProject project;
    project.version = r.requiredInteger("version");
    project.board = r.optionalString("board");
    project.spotlight = r.required<Spotlight>("spotlight", readSpotlight);
    project.image = r.optional<ImagePlacement>("image", readImagePlacement);
    if (!r.ok()) return std::nullopt;
    project.strokes = r.required<std::vector<InkStroke>>("strokes", readInkStrokes);
    if (!r.ok()) return std::nullopt;
    return project;
}

std::optional<std::vector<InkCommand>> readInkCommands(const Json& value) {
    return json::readArray<InkCommand>(value, readInkCommand);
}

}  // namespace vel
