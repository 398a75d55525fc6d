#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vel {

// One file of the resources folder as compiled into the program: its path
// inside the folder ("controller.js", "Branding/favicon.svg") and its bytes.
struct EmbeddedResource {
    std::string_view name;
    std::span<const unsigned char> bytes;
};

// Every file of the resources folder, made by the build.
std::span<const EmbeddedResource> embeddedResources();

// The files the server hands out without an API: the controller page, its
// scripts and style sheets, and the brand images. A request reaches a file
// only through an exact match against the fixed tables below; nothing from a
// request ever becomes part of a file-system path, so no spelling of a path
// (dots, slashes, escapes, NUL) can name anything else.
class StaticFiles {
public:
    struct File {
        // The Content-Type to send.
        std::string type;
        std::span<const unsigned char> bytes;
    };

    static constexpr std::string_view brandPrefix = "/Branding/";

    // Serves from `resources`, which must outlive this object. A table row
    // whose resource is not among them is answered as if it were not listed.
    explicit StaticFiles(std::span<const EmbeddedResource> resources) : resources_(resources) {}

    // The files compiled into this program.
    static const StaticFiles& bundled();

    // A row of the script and style-sheet table ("/controller.js"), typed
    // with "; charset=utf-8".
    std::optional<File> file(std::string_view path) const;
    // "/Branding/" and one of the six brand image names.
    std::optional<File> brandImage(std::string_view path) const;
    // The page answered for "/"; nullopt when it is not among the resources.
    std::optional<File> controllerPage() const;

private:
    std::optional<std::span<const unsigned char>> resource(std::string_view name) const;

    std::span<const EmbeddedResource> resources_;
};

}  // namespace vel
