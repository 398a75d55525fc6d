#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Crypto.h"
#include "drawing/DrawingRecords.h"

namespace vel {

// Why a library operation failed.
enum class LibraryError { invalidImage, tooLarge, full, missing, invalidProject };

// The one sentence the presenter sees for each case.
inline std::string_view userText(LibraryError error) {
    switch (error) {
        case LibraryError::invalidImage:
            return "Vellora can't open that image. Choose a PNG, JPEG or HEIC image.";
        case LibraryError::tooLarge:
            return "Choose an image smaller than 20 MB.";
        case LibraryError::full:
            return "Your library is full. Delete an image or project to make room.";
        case LibraryError::missing:
            return "That image or project is no longer in your library.";
        case LibraryError::invalidProject:
            return "This project was saved by a newer version of Vellora. Update Vellora, then try again.";
    }
    return "That image or project is no longer in your library.";
}

class LibraryFailure : public std::runtime_error {
public:
    explicit LibraryFailure(LibraryError error) : std::runtime_error(std::string(userText(error))), error_(error) {}
    LibraryError error() const { return error_; }

private:
    LibraryError error_;
};

// An entry of either index.
struct LibraryEntry {
    std::string id;
    std::string name;

    bool operator==(const LibraryEntry&) const = default;
};

// The folder of saved images and projects. Operations that may fail throw
// LibraryFailure (or, for a project file that cannot be read, its reading
// error as LibraryFailure with `invalidProject`).
class ImageLibraryPort {
public:
    virtual ~ImageLibraryPort() = default;

    virtual std::vector<LibraryEntry> images() const = 0;
    virtual std::vector<LibraryEntry> projects() const = 0;

    // Stores the image re-encoded as PNG under a new id; returns its entry.
    virtual LibraryEntry add(const Bytes& image, std::string_view name) = 0;
    // The stored PNG bytes.
    virtual Bytes data(std::string_view id) const = 0;
    virtual LibraryEntry saveProject(const SavedProject& project, std::string_view name) = 0;
    virtual SavedProject loadProject(std::string_view id) = 0;
    virtual void deleteImage(std::string_view id) = 0;
    virtual void deleteProject(std::string_view id) = 0;
    virtual void renameImage(std::string_view id, std::string_view name) = 0;
    virtual void renameProject(std::string_view id, std::string_view name) = 0;
    // A PNG of the image at most `maxPixel` pixels on its longest side, made
    // from the file without touching what `data` keeps at hand; nullopt for
    // an unknown id, a size of 0 or less, or any failure.
    virtual std::optional<Bytes> thumbnail(std::string_view id, int maxPixel) const {
        (void)id;
        (void)maxPixel;
        return std::nullopt;
    }
};

}  // namespace vel
