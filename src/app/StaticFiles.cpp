#include "app/StaticFiles.h"

#include <array>

namespace vel {

namespace {

struct Row {
    std::string_view path;
    std::string_view resource;
    std::string_view type;
};

// The page's script is ES modules by concern, each importing the others by
// these names.
constexpr std::array<Row, 17> fileRows{{
    {"/secure-lan.js", "secure-lan.js", "text/javascript"},
    {"/native-controls.js", "native-controls.js", "text/javascript"},
    {"/controller.js", "controller.js", "text/javascript"},
    {"/strings.js", "strings.js", "text/javascript"},
    {"/transport.js", "transport.js", "text/javascript"},
    {"/state.js", "state.js", "text/javascript"},
    {"/toolbar.js", "toolbar.js", "text/javascript"},
    {"/tools.js", "tools.js", "text/javascript"},
    {"/icons.js", "icons.js", "text/javascript"},
    {"/dom.js", "dom.js", "text/javascript"},
    {"/canvas.js", "canvas.js", "text/javascript"},
    {"/input.js", "input.js", "text/javascript"},
    {"/live.js", "live.js", "text/javascript"},
    {"/slides.js", "slides.js", "text/javascript"},
    {"/library.js", "library.js", "text/javascript"},
    {"/controller.css", "controller.css", "text/css"},
    {"/tokens.css", "tokens.css", "text/css"},
}};

constexpr std::array<std::string_view, 6> brandNames{
    "vellora-logo-light.svg", "vellora-logo-dark.svg", "vellora-icon-light.svg",
    "vellora-icon-dark.svg",  "favicon.svg",           "apple-touch-icon.png",
};

constexpr std::string_view charset = "; charset=utf-8";
constexpr std::string_view pageResource = "controller.html";
constexpr std::string_view brandFolder = "Branding/";

}  // namespace

const StaticFiles& StaticFiles::bundled() {
    static const StaticFiles files(embeddedResources());
    return files;
}

std::optional<std::span<const unsigned char>> StaticFiles::resource(std::string_view name) const {
    for (const EmbeddedResource& entry : resources_) {
        if (entry.name == name) return entry.bytes;
    }
    return std::nullopt;
}

std::optional<StaticFiles::File> StaticFiles::file(std::string_view path) const {
    for (const Row& row : fileRows) {
        if (row.path != path) continue;
        auto bytes = resource(row.resource);
        if (!bytes) return std::nullopt;
        return File{std::string(row.type) + std::string(charset), *bytes};
    }
    return std::nullopt;
}

std::optional<StaticFiles::File> StaticFiles::brandImage(std::string_view path) const {
    if (!path.starts_with(brandPrefix)) return std::nullopt;
    const std::string_view name = path.substr(brandPrefix.size());
    for (std::string_view listed : brandNames) {
        if (listed != name) continue;
        auto bytes = resource(std::string(brandFolder) + std::string(name));
        if (!bytes) return std::nullopt;
        return File{name.ends_with(".svg") ? "image/svg+xml" : "image/png", *bytes};
    }
    return std::nullopt;
}

std::optional<StaticFiles::File> StaticFiles::controllerPage() const {
    auto bytes = resource(pageResource);
    if (!bytes) return std::nullopt;
    return File{"text/html" + std::string(charset), *bytes};
}

}  // namespace vel
