#include "app/LibraryController.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/Hub.h"
#include "connections/lan/Base64.h"

namespace vel {

namespace {

// Larger imports are refused before decoding; the library refuses anything
// above its own limit anyway, so this only bounds the work a device can cause.
constexpr std::size_t maxImportCharacters = 4'000'000;
constexpr int savedImageWidth = 1600;

constexpr std::string_view importedImageName = "Imported image";
constexpr std::string_view drawingPrefix = "Drawing";
constexpr std::string_view projectPrefix = "Project";
constexpr std::string_view imageFallbackName = "Image";
constexpr std::string_view projectFallbackName = "Project";

constexpr std::string_view nothingToSaveText = "Draw, import an image or turn on Live view before saving an image.";
constexpr std::string_view imageShownText = "Image shown. Drag it on the canvas to move it, pinch to resize.";
constexpr std::string_view projectSavedText =
    "Project saved with its drawings, image placement and spotlight settings.";
constexpr std::string_view projectRestoredText = "Project restored.";

using Handler = void (*)(Hub& hub, const InkCommand& command, const std::string& client);

bool isBrowserGuest(const Hub& hub, const std::string& client) {
    return hub.deviceApi().browserGuests.contains(client);
}

// Library work reports every failure as its one sentence and stops there, so
// the model and the hub keep what they had before the failing step.
template <class Work>
void libraryWork(Hub& hub, Work&& work) {
    try {
        const std::shared_ptr<ImageLibraryPort>& library = hub.libraryController().library;
        if (!library) throw LibraryFailure(LibraryError::missing);
        work(*library);
    } catch (const LibraryFailure& failure) {
        hub.showNotice(std::string(userText(failure.error())));
    } catch (const std::exception&) {
        // A library that breaks outside its own rules (a full disk, a folder
        // gone) leaves the presenter with the one step that can help.
        hub.showNotice(std::string(LibraryController::libraryFailureText));
    }
}

// A library command that names an entry; without the id, or without the
// library, the entry cannot be found.
const std::string& requiredID(const InkCommand& command) {
    if (!command.imageID) throw LibraryFailure(LibraryError::missing);
    return *command.imageID;
}

std::string entryName(const std::vector<LibraryEntry>& entries, const std::string& id, std::string_view fallback) {
    for (const LibraryEntry& entry : entries) {
        if (entry.id == id) return entry.name;
    }
    return std::string(fallback);
}

void importImage(Hub& hub, const InkCommand& command, const std::string&) {
    std::optional<Bytes> bytes;
    if (command.imageData && command.imageData->size() <= maxImportCharacters) {
        bytes = base64::decode(*command.imageData);
    }
    if (!bytes) {
        hub.showNotice(std::string(userText(LibraryError::invalidImage)));
        return;
    }
    try {
        hub.libraryController().addImage(*bytes, command.name.value_or(std::string(importedImageName)), true);
    } catch (const LibraryFailure& failure) {
        hub.showNotice(std::string(userText(failure.error())));
    } catch (const std::exception&) {
        hub.showNotice(std::string(LibraryController::libraryFailureText));
    }
}

void showImage(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string& id = requiredID(command);
        // Only proves the image is there before it is placed.
        (void)library.data(id);
        hub.model.showImage(id);
        hub.showNotice(std::string(imageShownText));
    });
}

void saveImage(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        if (hub.model.strokes().empty() && !hub.model.image && !hub.liveViewController().preview) {
            hub.showNotice(std::string(nothingToSaveText));
            return;
        }
        // The screen picture under the drawing, when there is one; a picture
        // that cannot be read leaves the drawing on its own.
        std::optional<Bytes> background;
        if (const auto& frame = hub.liveViewController().preview) background = base64::decode(*frame);
        std::optional<Bytes> png;
        png =
            hub.overlayController().overlay->snapshot(background, savedImageWidth, InkOverlay::SpotlightLayer::leftOut);
        if (!png || png->empty()) throw LibraryFailure(LibraryError::invalidImage);
        const std::string name =
            command.name ? *command.name : hub.libraryController().timestamp(std::string(drawingPrefix));
        const LibraryEntry saved = library.add(*png, name);
        hub.showNotice("Saved " + saved.name + " to your Library. The spotlight isn't included.");
        hub.model.changed();
    });
}

void saveProject(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string name =
            command.name ? *command.name : hub.libraryController().timestamp(std::string(projectPrefix));
        library.saveProject(hub.model.project(), name);
        hub.showNotice(std::string(projectSavedText));
        hub.model.changed();
    });
}

void loadProject(Hub& hub, const InkCommand& command, const std::string& client) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const SavedProject project = library.loadProject(requiredID(command));
        const std::size_t leftOut = hub.model.restore(project);
        // The strokes whose input was being watched are gone, and so is any
        // zoom; a restored spotlight belongs to whoever restored it.
        hub.deviceApi().inputTimes.clear();
        OverlayController& overlay = hub.overlayController();
        overlay.zoomOwner.reset();
        if (hub.model.spotlight.enabled) {
            overlay.spotlightOwner = client;
        } else {
            overlay.spotlightOwner.reset();
        }
        hub.showNotice(std::string(leftOut ? Hub::projectTrimmedText : projectRestoredText));
    });
}

void deleteImage(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string& id = requiredID(command);
        const std::string name = entryName(library.images(), id, imageFallbackName);
        library.deleteImage(id);
        if (hub.model.image && hub.model.image->id == id) hub.model.image.reset();
        hub.model.changed();
        hub.showNotice("Deleted " + name + " from your Library.");
    });
}

void deleteProject(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string& id = requiredID(command);
        const std::string name = entryName(library.projects(), id, projectFallbackName);
        library.deleteProject(id);
        hub.model.changed();
        hub.showNotice("Deleted " + name + " from your Library.");
    });
}

void renameImage(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string& id = requiredID(command);
        if (!command.name) throw LibraryFailure(LibraryError::missing);
        library.renameImage(id, *command.name);
        // Devices learn the new name from their next state document.
        hub.model.changed();
    });
}

void renameProject(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string& id = requiredID(command);
        if (!command.name) throw LibraryFailure(LibraryError::missing);
        library.renameProject(id, *command.name);
        hub.model.changed();
    });
}

Json entryList(const std::vector<LibraryEntry>& entries) {
    Json list = Json::array();
    for (const LibraryEntry& entry : entries) list.push_back(Json{{"id", entry.id}, {"name", entry.name}});
    return list;
}

struct Route {
    std::string_view kind;
    Handler handle;
};

constexpr std::array<Route, 9> routes = {{
    {"importImage", importImage},
    {"showImage", showImage},
    {"saveImage", saveImage},
    {"saveProject", saveProject},
    {"loadProject", loadProject},
    {"deleteImage", deleteImage},
    {"renameImage", renameImage},
    {"deleteProject", deleteProject},
    {"renameProject", renameProject},
}};

constexpr std::array<std::string_view, routes.size()> kinds = [] {
    std::array<std::string_view, routes.size()> names{};
    for (std::size_t i = 0; i < routes.size(); ++i) names[i] = routes[i].kind;
    return names;
}();

// A browser page may show the library but not change it.
bool isLibraryEdit(std::string_view kind) {
    return kind == "deleteImage" || kind == "renameImage" || kind == "deleteProject" || kind == "renameProject";
}

}  // namespace

LibraryController::LibraryController(Hub& hub, std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary)
    : openLibrary_(std::move(openLibrary)), hub_(hub) {}

void LibraryController::open() {
    if (!openLibrary_) return;
    library = openLibrary_();
    if (!library) hub_.showNotice(std::string(libraryFailureText));
}

void LibraryController::importImage() {
    const std::shared_ptr<FileChooser>& chooser = hub_.overlayController().fileChooser;
    if (!chooser) return;
    chooser->chooseImage([weak = hub_.weak_from_this()](std::optional<std::filesystem::path> file) {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (hub && file) hub->libraryController().importImageFile(*file);
    });
}

void LibraryController::importImageFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        hub_.showNotice(error.message());
        return;
    }
    // Refused before a byte is read, with the library's own sentence.
    if (size > maxImportBytes) {
        hub_.showNotice(std::string(userText(LibraryError::tooLarge)));
        return;
    }
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(static_cast<std::size_t>(size));
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        hub_.showNotice(std::generic_category().message(errno ? errno : EIO));
        return;
    }
    try {
        addImage(bytes, file.stem().string(), true);
    } catch (const LibraryFailure& failure) {
        hub_.showNotice(std::string(userText(failure.error())));
    } catch (const std::exception&) {
        hub_.showNotice(std::string(libraryFailureText));
    }
}

// Saving the drawing to a file needs a save dialog, which the file chooser
// does not offer yet.
void LibraryController::exportDrawing() {}

void LibraryController::addImage(const Bytes& image, const std::string& name, bool show) {
    if (!library) throw LibraryFailure(LibraryError::missing);
    const LibraryEntry saved = library->add(image, name);
    if (show) {
        hub_.model.showImage(saved.id);
    } else {
        hub_.model.changed();
    }
    hub_.showNotice("Saved " + saved.name + " to your Library.");
}

std::optional<Bytes> LibraryController::thumbnail(const std::string& id) {
    if (auto cached = thumbnailCache.find(id); cached != thumbnailCache.end()) return cached->second;
    if (!library) return std::nullopt;
    std::optional<Bytes> made = library->thumbnail(id, thumbnailSide);
    if (made) thumbnailCache[id] = *made;
    return made;
}

std::string LibraryController::timestamp(const std::string& prefix) const {
    // The presenter's own short date and time, in their locale and zone.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!format) return prefix;
    icu::UnicodeString text;
    format->format(static_cast<UDate>(hub_.clock.now() * 1000.0), text);
    std::string written;
    text.toUTF8String(written);
    return prefix + " " + written;
}

std::span<const std::string_view> LibraryController::commandKinds() const {
    return kinds;
}

void LibraryController::handleCommand(const InkCommand& command, const std::string& client) {
    if (isLibraryEdit(command.kind) && isBrowserGuest(hub_, client)) return;
    for (const Route& route : routes) {
        if (route.kind == command.kind) {
            route.handle(hub_, command, client);
            return;
        }
    }
}

void LibraryController::addDocumentKeys(Json& keys, const DocumentContext& context) const {
    keys["library"] = library ? entryList(library->images()) : Json::array();
    keys["projects"] = library ? entryList(library->projects()) : Json::array();

    const DrawingModel& model = hub_.model;
    if (model.image && model.image->id != context.knownImage && library) {
        try {
            const Bytes png = library->data(model.image->id);
            keys["imageSource"] = "data:image/png;base64," + base64::encode(png);
        } catch (const std::exception&) {
            // The device keeps asking with its old knownImage and gets the
            // image once the library can read it again.
        }
    }
}

}  // namespace vel
