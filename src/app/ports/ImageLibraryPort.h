#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Crypto.h"
#include "drawing/DrawingRecords.h"

namespace vel {

// Why a library operation failed.
enum class LibraryError {
    invalidImage,
    tooLarge,
    full,
    missing,
    invalidProject,
    // The disk (or the presenter's quota) has no room for the file.
    noSpace,
    // A listed file is there but cannot be read.
    unreadable,
    // An index is no list of entries; the library stays closed.
    damagedIndex,
    // The folder cannot be opened or written for any other reason.
    unavailable,
};

// The one sentence the presenter sees for each case.
constexpr std::string_view userText(LibraryError error) {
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
        case LibraryError::noSpace:
            return "There isn't enough disk space to save to your Library. Free up some space, then try again.";
        case LibraryError::unreadable:
            return "Vellora can't read that image or project from your Library. Delete it, then save or import it "
                   "again.";
        case LibraryError::damagedIndex:
            return "The list of images and projects in your Library is damaged, so Vellora can't use your Library. "
                   "Quit Vellora, move images.json and projects.json out of your Library folder, then reopen "
                   "Vellora.";
        case LibraryError::unavailable:
            return "Vellora can't open your Library, so images and projects can't be saved. Quit and reopen "
                   "Vellora. If this keeps happening, email support@vellora.example.";
    }
    return "That image or project is no longer in your library.";
}

class LibraryFailure : public std::runtime_error {
public:
    explicit LibraryFailure(LibraryError error) : std::runtime_error(std::string(userText(error))), error_(error) {}
    // `detail` (what() then) names the file for a log; the presenter still
    // sees the error's sentence.
    LibraryFailure(LibraryError error, const std::string& detail) : std::runtime_error(detail), error_(error) {}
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
// error as LibraryFailure with `invalidProject`). An opener may throw
// LibraryFailure too, to say why there is no library.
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
    // Adding in two steps, so that the costly re-encoding can run on another
    // thread. `imageEncoder` (main thread) refuses what it can without
    // decoding (a full library, too many bytes) and returns the re-encoding
    // as a job that any thread may run once: it touches nothing of the
    // library and throws LibraryFailure. `addEncoded` (main thread) stores
    // the job's PNG like `add` does, checking the room again.
    using EncodeJob = std::function<Bytes()>;
    virtual EncodeJob imageEncoder(Bytes image) const {
        return [image = std::move(image)] { return image; };
    }
    virtual LibraryEntry addEncoded(const Bytes& png, std::string_view name) { return add(png, name); }
    // The image's file as stored, neither decoded nor kept at hand; throws
    // LibraryFailure(missing) for an id no entry has.
    virtual Bytes storedData(std::string_view id) const { return data(id); }
    // `data` in steps, so that the decoding that proves the bytes can run on
    // another thread. `dataJob` (main thread) throws what `data` throws
    // before decoding and returns a job any thread may run once: the bytes,
    // or nullopt when they do not decode (`invalidImage`). `keepData` (main
    // thread) then keeps the job's bytes at hand as `data` would have, and
    // says whether the id is still listed.
    using DataJob = std::function<std::optional<Bytes>()>;
    virtual DataJob dataJob(std::string_view id) const {
        return [bytes = data(id)] { return std::optional<Bytes>(bytes); };
    }
    virtual bool keepData(std::string_view id, const Bytes& png) {
        (void)png;
        for (const LibraryEntry& entry : images()) {
            if (entry.id == id) return true;
        }
        return false;
    }
    // `loadProject` without reading its placed image: the caller does that
    // through `dataJob` and `keepData`. A placed image no longer listed is
    // dropped all the same.
    virtual SavedProject readProject(std::string_view id) { return loadProject(id); }

    // A PNG of the image at most `maxPixel` pixels on its longest side, made
    // from the file without touching what `data` keeps at hand; nullopt for
    // an unknown id, a size of 0 or less, or any failure.
    virtual std::optional<Bytes> thumbnail(std::string_view id, int maxPixel) const {
        (void)id;
        (void)maxPixel;
        return std::nullopt;
    }
    // `thumbnail` as a job any thread may run once, for the same answer; the
    // library is only looked at here.
    using ThumbnailJob = std::function<std::optional<Bytes>()>;
    virtual ThumbnailJob thumbnailJob(std::string_view id, int maxPixel) const {
        return [made = thumbnail(id, maxPixel)] { return made; };
    }
};

}  // namespace vel
