#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/ImageCodec.h"
#include "app/ports/ImageLibraryPort.h"

namespace vel {

// The library as one folder of plain files: "images.json" and
// "projects.json" (JSON arrays of {id, name}, newest first), one "<ID>.png"
// per image and one "<ID>.vellora" per project (the project's JSON).
//
// Every file is replaced atomically (a temporary file in the folder, fsync,
// rename, fsync of the folder) and a data file always reaches the disk before
// the index that lists it, so a crash at any point leaves the previous index
// and every file it lists readable. An id becomes a file name only once it
// is a canonical UUID; names live in the indexes alone. What a cut write
// left behind is cleared at opening: only the library's own temporary files,
// and none in a folder that is a symbolic link.
//
// Main thread only, but for the jobs it hands out. File failures are thrown
// as std::runtime_error with a sentence naming the file; the library's own
// refusals, a full disk, a damaged index and a listed file that is gone or
// cannot be read as LibraryFailure.
class FolderImageLibrary final : public ImageLibraryPort {
public:
    static constexpr std::size_t maxEntries = 100;
    static constexpr std::size_t maxInputBytes = 20'000'000;
    static constexpr std::size_t maxStoredBytes = 1'500'000;
    static constexpr int largestSide = 1600;
    static constexpr int smallestSide = 400;
    static constexpr std::size_t maxNameCharacters = 80;
    // What a picture may declare before anything is decoded: generous for a
    // camera's panorama, far below what a forged header can ask for. What
    // decoding it may hold at once keeps one device's import within about
    // a hundred megabytes: a 32-megapixel progressive camera JPEG fits.
    static constexpr ImageLimits inputLimits{32768, 100'000'000, 100, 1'600'000'000, 100'000'000};

    // Opens (and creates, with its parents) the folder and reads both
    // indexes, keeping of each at most `maxEntries` entries whose ids are
    // UUIDs (how many are left out goes to standard error). Throws
    // std::runtime_error when the folder cannot be made or opened, or an
    // index exists but cannot be read as a list of entries (LibraryFailure
    // `damagedIndex`); nothing in the folder is changed then.
    FolderImageLibrary(const std::filesystem::path& folder, std::shared_ptr<const ImageCodec> codec);
    ~FolderImageLibrary() override;
    FolderImageLibrary(const FolderImageLibrary&) = delete;
    FolderImageLibrary& operator=(const FolderImageLibrary&) = delete;

    // $XDG_DATA_HOME/vellora/library, with ~/.local/share when the variable
    // is unset or not an absolute path; nullopt without either.
    static std::optional<std::filesystem::path> defaultFolder();

    // The trimmed text, cut to 80 characters, or the fallback when nothing
    // is left.
    static std::string cleanName(std::string_view name, std::string_view fallback);
    // 8-4-4-4-12 hexadecimal digits, nothing else.
    static bool isUuid(std::string_view id);

    const std::filesystem::path& folder() const { return folder_; }

    std::vector<LibraryEntry> images() const override { return images_; }
    std::vector<LibraryEntry> projects() const override { return projects_; }

    LibraryEntry add(const Bytes& image, std::string_view name) override;
    Bytes data(std::string_view id) const override;
    LibraryEntry saveProject(const SavedProject& project, std::string_view name) override;
    SavedProject loadProject(std::string_view id) override;
    void deleteImage(std::string_view id) override;
    void deleteProject(std::string_view id) override;
    void renameImage(std::string_view id, std::string_view name) override;
    void renameProject(std::string_view id, std::string_view name) override;
    std::optional<Bytes> thumbnail(std::string_view id, int maxPixel) const override;
    // The file is read here; decoding and encoding are the job's.
    ThumbnailJob thumbnailJob(std::string_view id, int maxPixel) const override;
    EncodeJob imageEncoder(Bytes image) const override;
    LibraryEntry addEncoded(const Bytes& png, std::string_view name) override;
    Bytes storedData(std::string_view id) const override;
    DataJob dataJob(std::string_view id) const override;
    bool keepData(std::string_view id, const Bytes& png) override;
    SavedProject readProject(std::string_view id) override;

    // The picture re-encoded as the library stores it: a PNG of at most
    // 1,500,000 bytes, its longest side at most 1600 pixels and shrunk by
    // quarters until it fits. Touches no file.
    Bytes normalized(const Bytes& image) const;
    // The same with any codec, on any thread.
    static Bytes normalized(const ImageCodec& codec, const Bytes& image);

private:
    enum class Kind { image, project };

    std::string fileName(std::string_view id, Kind kind) const;
    Bytes readFile(const std::string& name, std::size_t limit) const;
    // A listed entry's file: LibraryFailure `missing` when it is gone,
    // `unreadable` when it cannot be read.
    Bytes readEntry(std::string_view id, Kind kind, std::size_t limit) const;
    void removeEntryFile(std::string_view id, Kind kind) const;
    void writeFile(const std::string& name, const Bytes& bytes) const;
    void writeIndex(Kind kind, const std::vector<LibraryEntry>& entries) const;
    std::vector<LibraryEntry> readIndex(Kind kind) const;
    void removeStaleTemporaries() const;

    std::filesystem::path folder_;
    int folderFd_ = -1;
    std::shared_ptr<const ImageCodec> codec_;
    std::vector<LibraryEntry> images_;
    std::vector<LibraryEntry> projects_;
    // The last image read, so the state document's repeated reads of the
    // placed image do not touch the disk.
    mutable std::optional<std::string> cachedID_;
    mutable Bytes cachedData_;
};

}  // namespace vel
