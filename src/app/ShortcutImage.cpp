#include "app/ShortcutImage.h"

#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/Hub.h"
#include "app/LocalCommands.h"
#include "app/OverlayScreen.h"
#include "app/WhileHubLives.h"

namespace vel {

namespace {

// Far above anything the library keeps, so only the library's own limit
// decides; it only stops a chosen device file from being read forever.
constexpr std::uintmax_t chosenFileLimit = 256ULL * 1024 * 1024;

std::optional<Bytes> readChosenFile(const std::filesystem::path& file) {
    // A pipe or a device would block the loop or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > chosenFileLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in && !in.eof()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

ShortcutImage::ShortcutImage(Hub& hub, OverlayScreen& screen, CommandRouter& router, const DesktopServices& desktop)
    : hub_(hub),
      screen_(screen),
      router_(router),
      desktop_(desktop),
      shortcutImageID_(hub.willChange, settings::stringValue(hub.settings, Hub::Keys::shortcutImageID).value_or("")) {}

void ShortcutImage::setShortcutImageID(const std::string& id) {
    shortcutImageID_ = id;
    if (hub_.servicesOn) hub_.settings.setValue(Hub::Keys::shortcutImageID, Json(id));
}

std::optional<std::string> ShortcutImage::shortcutImageName() const {
    if (!hub_.libraryController().library) return std::nullopt;
    for (const LibraryEntry& entry : hub_.libraryController().library->images()) {
        if (entry.id == shortcutImageID_.get()) return entry.name;
    }
    return std::nullopt;
}

void ShortcutImage::chooseShortcutImage() {
    if (!desktop_.fileChooser) return;
    desktop_.fileChooser->chooseImage(
        whileHubLives(hub_.weak_from_this(), this, [](ShortcutImage& self, std::optional<std::filesystem::path> file) {
            if (file) self.useShortcutImageFile(*file);
        }));
}

void ShortcutImage::useShortcutImageFile(const std::filesystem::path& file) {
    if (!hub_.libraryController().library) return;
    // The library's own sentences speak of its limits; here the presenter
    // only needs to know this file did not work.
    const std::optional<Bytes> bytes = readChosenFile(file);
    if (!bytes) {
        hub_.showNotice(std::string(shortcutImageFailedText));
        return;
    }
    // The library answers only while the hub, and so this part of it, lives.
    hub_.libraryController().storeImageLater(
        std::move(*bytes), file.stem().string(),
        [this](LibraryController&, const LibraryEntry& added, const Bytes&) {
            setShortcutImageID(added.id);
            hub_.model.changed();
        },
        // The library's refusals and its file errors (a full disk) alike.
        [this](LibraryController&, const std::string&) { hub_.showNotice(std::string(shortcutImageFailedText)); });
}

void ShortcutImage::toggleShortcutImage() {
    const std::string id = shortcutImageID_.get();
    // Unknown, or listed with a file that can no longer be read.
    const auto missing = [this](LibraryController&, const std::string&) {
        hub_.showNotice(std::string(shortcutImageMissingText));
    };
    if (!hub_.libraryController().library || id.empty()) {
        missing(hub_.libraryController(), {});
        return;
    }
    hub_.libraryController().checkImageLater(
        id,
        [this, id](LibraryController&) {
            DrawingModel& model = hub_.model;
            if (model.image() && model.image()->id == id) {
                issueLocal(router_, "hideImage");
                return;
            }
            if (!screen_.visible()) screen_.setDrawingsVisible(true);
            model.showImage(id);
        },
        missing);
}

}  // namespace vel
