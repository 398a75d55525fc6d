#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

// The plain value records of the drawing surface and their JSON forms. The JSON
// forms are external formats (device event batches, the state document,
// project files): keys are the field names, absent optional fields are left
// out, and reading is strict (see base/Json.h).

namespace vel {

struct InkPoint {
    double x = 0;
    double y = 0;
    double pressure = 1.0;
};

// A field added here that the state document carries is compared where
// strokes in progress are kept written (DrawingModelDocument.cpp).
struct InkStroke {
    std::string id;
    std::string tool;
    std::string color;
    double width = 0;
    std::vector<InkPoint> points;
    std::optional<bool> smooth;
    std::optional<double> smoothing;
    std::optional<std::string> text;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<double> expiresAt;
};

struct InkCommand {
    std::int64_t id = 0;
    std::string kind;
    std::optional<InkStroke> stroke;
    std::optional<std::vector<InkPoint>> points;
    std::optional<std::string> strokeID;
    std::optional<bool> enabled;
    std::optional<double> value;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::string> imageID;
    std::optional<std::string> name;
    std::optional<std::string> imageData;
    std::optional<std::string> displayID;
    std::optional<double> rotation;
    std::optional<std::string> shape;
    std::optional<std::string> effect;
    std::optional<double> areaWidth;
    std::optional<double> areaHeight;
};

struct Spotlight {
    bool enabled = false;
    double x = 0.5;
    double y = 0.5;
    double radius = 0.16;
    std::string shape = "circle";
    std::string effect = "dim";
    double rectWidth = 0.4;
    double rectHeight = 0.3;

    bool operator==(const Spotlight&) const = default;
};

struct ImagePlacement {
    std::string id;
    double x = 0;
    double y = 0;
    double zoom = 1;
    double rotation = 0;
};

struct PresentationZoom {
    double scale = 1;
    double x = 0.5;
    double y = 0.5;
    // Clamps scale to 1...4 and keeps the magnified window inside the drawing
    // area; ignores the call when any argument is not finite.
    void update(double newScale, double newX, double newY);

    bool operator==(const PresentationZoom&) const = default;
};

struct CountdownTimer {
    double endsAt = 0;
    double duration = 0;
    std::optional<double> x;
    std::optional<double> y;
};

struct SavedProject {
    std::int64_t version = 1;
    std::vector<InkStroke> strokes;
    std::optional<ImagePlacement> image;
    Spotlight spotlight;
    std::optional<std::string> board;
};

// Writers: non-optional fields always, optional ones only when present. They
// copy numbers as they are; JSON has no form for a non-finite number (it would
// be printed as null), so code that may hold one checks before sending.
Json toJson(const InkPoint& value);
Json toJson(const InkStroke& value);
Json toJson(const InkCommand& value);
Json toJson(const Spotlight& value);
Json toJson(const ImagePlacement& value);
Json toJson(const PresentationZoom& value);
Json toJson(const CountdownTimer& value);
Json toJson(const SavedProject& value);

// Readers: nullopt when the value or anything inside it fails. Integer fields
// (InkCommand.id, SavedProject.version) take an integral JSON number; one
// written with a zero fraction (3.0) is accepted, a fractional one fails.
std::optional<InkPoint> readInkPoint(const Json& value);
std::optional<InkStroke> readInkStroke(const Json& value);
std::optional<InkCommand> readInkCommand(const Json& value);
std::optional<Spotlight> readSpotlight(const Json& value);
std::optional<ImagePlacement> readImagePlacement(const Json& value);
std::optional<PresentationZoom> readPresentationZoom(const Json& value);
std::optional<CountdownTimer> readCountdownTimer(const Json& value);
std::optional<SavedProject> readSavedProject(const Json& value);
// A device's event batch: one bad event fails the whole batch.
std::optional<std::vector<InkCommand>> readInkCommands(const Json& value);

}  // namespace vel
