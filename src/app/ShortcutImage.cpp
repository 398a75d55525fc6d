#include "app/ShortcutImage.h"

#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/ControllerContext.h"
#include "app/LibraryController.h"
#include "app/LocalCommands.h"
#include "app/OverlayScreen.h"
#include "app/WhileAlive.h"
#include "base/Settings.h"
#include "drawing/DrawingModel.h"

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

ShortcutImage::ShortcutImage(const ControllerContext& context, LifeWatch alive, LibraryController& library,
                             OverlayScreen& screen, CommandRouter& router, const DesktopServices& desktop)
    : context_(context),
      alive_(std::move(alive)),
      library_(library),
      screen_(screen),
      router_(router),
      desktop_(desktop),
      shortcutImageID_(context.willChange,
                       settings::stringValue(context.settings, Keys::shortcutImageID).value_or("")) {}

void ShortcutImage::setShortcutImageID(const std::string& id) {
    shortcutImageID_ = id;
    if (context_.servicesOn()) context_.settings.setValue(Keys::shortcutImageID, Json(id));
}

std::optional<std::string> ShortcutImage::shortcutImageName() const {
    if (!library_.library()) return std::nullopt;
    for (const LibraryEntry& entry : library_.library()->images()) {
        if (entry.id == shortcutImageID_.get()) return entry.name;
    }
    return std::nullopt;
}

void ShortcutImage::chooseShortcutImage() {
    desktop_.fileChooser->chooseImage(
        whileAlive(alive_, this, [](ShortcutImage& self, std::optional<std::filesystem::path> file) {
            if (file) self.useShortcutImageFile(*file);
        }));
}

void ShortcutImage::useShortcutImageFile(const std::filesystem::path& file) {
    if (!library_.library()) return;
    // The library's own sentences speak of its limits; here the presenter
    // only needs to know this file did not work.
    const std::optional<Bytes> bytes = readChosenFile(file);
    if (!bytes) {
        context_.notices.showPresenterNotice(Notice::of(Notice::Kind::shortcutImageFailed));
        return;
    }
    // The library answers only while it, and so the overlay beside it, lives.
    library_.storeImageLater(
        std::move(*bytes), file.stem().string(),
        [this](LibraryController&, const LibraryEntry& added, const Bytes&) {
            setShortcutImageID(added.id);
            context_.model.changed();
        },
        // The library's refusals and its file errors (a full disk) alike.
        [this](LibraryController&, const Notice&) {
            context_.notices.showPresenterNotice(Notice::of(Notice::Kind::shortcutImageFailed));
        });
}

void ShortcutImage::toggleShortcutImage() {
    const std::string id = shortcutImageID_.get();
    // Unknown, or listed with a file that can no longer be read.
    const auto missing = [this](LibraryController&, const Notice&) {
        context_.notices.showPresenterNotice(Notice::of(Notice::Kind::shortcutImageMissing));
    };
    if (!library_.library() || id.empty()) {
        missing(library_, {});
        return;
    }
    library_.checkImageLater(
        id,
        [this, id](LibraryController&) {
            DrawingModel& model = context_.model;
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
