// The hub's command handler: every InkCommand, from a device or from the
// computer itself, passes through handleCommand. A kind a feature handles goes
// to that feature; the other kinds that concern the computer (library, fade
// settings, slides) are handled here; every other kind goes to the drawing
// model untouched.

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
        if (!hub.library) throw LibraryFailure(LibraryError::missing);
        work(*hub.library);
    } catch (const LibraryFailure& failure) {
        hub.showNotice(std::string(userText(failure.error())));
    } catch (const std::exception&) {
        // A library that breaks outside its own rules (a full disk, a folder
        // gone) leaves the presenter with the one step that can help.
        hub.showNotice(std::string(Hub::libraryFailureText));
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

// Writes the fade settings as they now stand in the model, so the next start
// finds them. Reports a refused write once.
void storeFadeSettings(Hub& hub) {
    const DrawingModel& model = hub.model;
    Json groups = Json::array();
    for (std::string_view group : DrawingModel::fadeGroups) {
        if (model.fadeTools.contains(std::string(group))) groups.push_back(std::string(group));
    }
    Json seconds = Json::object();
    for (const auto& [group, delay] : model.fadeSeconds) seconds[group] = delay;

    const std::array<std::optional<SettingsError>, 4> outcomes = {
        hub.settings.setValue(Hub::Keys::drawingTimeoutEnabled, Json(model.timeoutEnabled())),
        hub.settings.setValue(Hub::Keys::drawingFadeTools, groups),
        hub.settings.setValue(Hub::Keys::drawingFadeSeconds, seconds),
        hub.settings.setValue(Hub::Keys::drawingTimeoutSeconds, Json(model.timeoutSeconds)),
    };
    for (const auto& error : outcomes) {
        if (error) {
            hub.showNotice(std::string(userText(*error)));
            return;
        }
    }
}

// ---- Kinds the hub handles ------------------------------------------------

void fadeSettings(Hub& hub, const InkCommand& command, const std::string&) {
    // Fading is the presenter's setting for the whole canvas, whoever asks.
    hub.model.apply(command, std::string(Hub::localClient));
    if (hub.servicesOn) storeFadeSettings(hub);
}

void slideStep(Hub& hub, const InkCommand& command, const std::string& client) {
    if (!hub.slides) return;
    // A send time that is no time cannot be compared with the clock.
    std::optional<double> sentAt = command.value;
    if (sentAt && !std::isfinite(*sentAt)) sentAt.reset();
    hub.slides->step(command.kind, command.name.value_or(""), sentAt, client);
}

// ---- Library kinds --------------------------------------------------------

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
        hub.addImage(*bytes, command.name.value_or(std::string(importedImageName)), true);
    } catch (const LibraryFailure& failure) {
        hub.showNotice(std::string(userText(failure.error())));
    } catch (const std::exception&) {
        hub.showNotice(std::string(Hub::libraryFailureText));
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
        const std::string name = command.name ? *command.name : hub.timestamp(std::string(drawingPrefix));
        const LibraryEntry saved = library.add(*png, name);
        hub.showNotice("Saved " + saved.name + " to your Library. The spotlight isn't included.");
        hub.model.changed();
    });
}

void saveProject(Hub& hub, const InkCommand& command, const std::string&) {
    libraryWork(hub, [&](ImageLibraryPort& library) {
        const std::string name = command.name ? *command.name : hub.timestamp(std::string(projectPrefix));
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

struct Route {
    std::string_view kind;
    Handler handle;
};

constexpr std::array<Route, 12> routes = {{
    {"timeout", fadeSettings},
    {"slideNext", slideStep},
    {"slidePrevious", slideStep},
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

// A browser page may show the library but not change it.
bool isLibraryEdit(std::string_view kind) {
    return kind == "deleteImage" || kind == "renameImage" || kind == "deleteProject" || kind == "renameProject";
}

}  // namespace

void Hub::handleCommand(const InkCommand& command, const std::string& client) {
    if (isLibraryEdit(command.kind) && isBrowserGuest(*this, client)) return;
    if (FeatureController* feature = featureFor(command.kind)) {
        feature->handleCommand(command, client);
        return;
    }
    for (const Route& route : routes) {
        if (route.kind == command.kind) {
            route.handle(*this, command, client);
            return;
        }
    }
    model.apply(command, client);
}

void Hub::addImage(const Bytes& image, const std::string& name, bool show) {
    if (!library) throw LibraryFailure(LibraryError::missing);
    const LibraryEntry saved = library->add(image, name);
    if (show) {
        model.showImage(saved.id);
    } else {
        model.changed();
    }
    showNotice("Saved " + saved.name + " to your Library.");
}

std::string Hub::timestamp(const std::string& prefix) const {
    // The presenter's own short date and time, in their locale and zone.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!format) return prefix;
    icu::UnicodeString text;
    format->format(static_cast<UDate>(clock.now() * 1000.0), text);
    std::string written;
    text.toUTF8String(written);
    return prefix + " " + written;
}

}  // namespace vel
