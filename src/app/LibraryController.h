#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/FeatureController.h"
#include "app/ports/ImageLibraryPort.h"

namespace vel {

class Hub;

// The presenter's library of images and saved projects: opening it, what
// devices may do with it, and what of it the state document carries. The
// notice that reports its outcomes is the hub's, shared with every feature.
// Main thread only.
class LibraryController final : public FeatureController {
public:
    static constexpr std::string_view libraryFailureText =
        "Vellora can't open your Library, so images and projects can't be saved. Quit and reopen Vellora. "
        "If this keeps happening, email support@vellora.example.";

    LibraryController(Hub& hub, std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary);
    LibraryController(const LibraryController&) = delete;
    LibraryController& operator=(const LibraryController&) = delete;

    // Opens the library folder; a folder that cannot be opened is said once.
    void open();

    // Empty: no library (none was given, or it could not be opened). The
    // absence is itself reported to devices, so there is no stand-in.
    std::shared_ptr<ImageLibraryPort> library;
    // Small PNG previews of library images by id. Only successes are kept,
    // so a failed one is asked for again next time.
    std::map<std::string, Bytes> thumbnailCache;
    static constexpr int thumbnailSide = 120;

    // Lets the presenter choose a picture file and adds it, shown.
    void importImage();
    // The chosen file: refused unread above 20,000,000 bytes; named after
    // the file without its last extension.
    void importImageFile(const std::filesystem::path& file);
    static constexpr std::uintmax_t maxImportBytes = 20'000'000;
    void exportDrawing();
    // Stores an image in the library, optionally placing it; throws
    // LibraryFailure.
    void addImage(const Bytes& image, const std::string& name, bool show);
    // prefix + " " + the current date and time, short styles.
    std::string timestamp(const std::string& prefix) const;
    // A PNG at most 120 pixels on its longest side, or nullopt; cached.
    std::optional<Bytes> thumbnail(const std::string& id);

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;

private:
    std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary_;
    Hub& hub_;
};

}  // namespace vel
