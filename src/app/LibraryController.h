#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/Published.h"
#include "app/ports/ImageLibraryPort.h"
#include "app/ports/InkOverlay.h"
#include "connections/protocol/Wire.h"

namespace vel {

class DeviceRequests;
class LiveViewController;
struct DesktopServices;

// The presenter's library of images and saved projects: opening it, what
// devices may do with it, and what of it the state document carries. The
// outcome of each command is told to whoever asked for it.
// Main thread only; the decoding, re-encoding and rendering to PNG it asks
// for run on the desktop's image queue when there is one, and
// their outcomes come back here in the order they were asked for. A device
// reads its command's outcome in the reply, which waits for that work.
class LibraryController final : public FeatureController {
public:
    // The drawing is rendered by the overlay over the Live view frame; the
    // desktop's dialogs and image queue are read where each is used.
    LibraryController(const ControllerContext& context, const DesktopServices& desktop,
                      std::shared_ptr<InkOverlay> overlay, const LiveViewController& liveView, DeviceRequests& devices,
                      std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary);
    LibraryController(const LibraryController&) = delete;
    LibraryController& operator=(const LibraryController&) = delete;

    // Opens the library folder; a folder that cannot be opened is said once,
    // by the opener's LibraryFailure when it throws one.
    void open();
    // Why there is no library: what the open failed with, or `missing` when
    // there was nothing to open.
    LibraryError absence() const { return absence_; }

    // Empty: no library (none was given, or it could not be opened). The
    // absence is itself reported to devices, so there is no stand-in. Work
    // away from the main thread holds it by its own copy.
    const std::shared_ptr<ImageLibraryPort>& library() const { return library_; }
    // Whether a small preview of the image is kept.
    bool hasThumbnail(const std::string& id) const { return thumbnailCache_.contains(id); }
    static constexpr int thumbnailSide = 120;

    // Lets the presenter choose a picture file and adds it, shown.
    void importImage();
    // The chosen file: refused unread above 20,000,000 bytes; named after
    // the file without its last extension.
    void importImageFile(const std::filesystem::path& file);
    static constexpr std::uintmax_t maxImportBytes = 20'000'000;
    // Lets the presenter save the drawing as a PNG file: rendered first, so
    // nothing is asked when it cannot be made, then written atomically where
    // the presenter chose.
    void exportDrawing();
    // The export's proposed file name: the time stamp with no "/" or ":" in
    // it, as a file name may hold neither comfortably.
    static std::string exportFileName(const std::string& stamp);
    // Stores an image in the library, optionally placing it; throws
    // LibraryFailure. `client` asked for it and hears the outcome; the
    // presenter's own windows ask as the local client.
    void addImage(const Bytes& image, const std::string& name, bool show,
                  const std::string& client = std::string(wire::client::local));
    // The same with the re-encoding off the main thread; every outcome is
    // the notice. The canvas changes only once the image is stored.
    void addImageLater(Bytes image, const std::string& name, bool show,
                       const std::string& client = std::string(wire::client::local));
    // Re-encodes the picture as the library stores it off the main thread,
    // then stores it and hands `stored` the entry and the stored PNG; or
    // hands `failed` the notice of why not. Both on the main thread, and
    // not at all once this controller is gone.
    using Stored = std::function<void(LibraryController& self, const LibraryEntry& entry, const Bytes& png)>;
    using Failed = std::function<void(LibraryController& self, const Notice& notice)>;
    void storeImageLater(Bytes image, const std::string& name, Stored stored, Failed failed);
    // Proves off the main thread that the image's file decodes and keeps it
    // at hand for the overlay and the state document, then runs `then`; or
    // hands `failed` the notice of why not.
    void checkImageLater(const std::string& id, std::function<void(LibraryController& self)> then, Failed failed);
    // The drawing as the save-image command and the export write it: 1600
    // pixels wide over the Live view frame when there is one, without the
    // spotlight. `done` gets the PNG, or nullopt when it could not be made,
    // on the main thread; not at all once this controller is gone.
    void renderDrawing(std::function<void(LibraryController& self, std::optional<Bytes> png)> done);
    // prefix + " " + the current date and time, short styles.
    std::string timestamp(const std::string& prefix) const;
    // A PNG at most 120 pixels on its longest side, or nullopt; cached.
    // With an image queue a thumbnail not yet made is nullopt now; once it is
    // made a change is announced and the next call has it.
    std::optional<Bytes> thumbnail(const std::string& id);

    // True while a device's command runs: its reply carries the outcome,
    // so the work holds the reply (DeviceApi::holdReply), or is done at once
    // for a transport that cannot wait.
    bool answersInReply() const { return answerInReply_; }
    // Runs `step` as the rest of a device's command, when the work it waited
    // for is done: work it starts holds the reply as well.
    void continueInReply(const std::function<void()>& step);

    // A project was restored at the request of this client: whoever owned
    // the zoom or the spotlight before does no longer.
    Signal<const std::string&> projectRestored;

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;

private:
    std::shared_ptr<ImageLibraryPort> library_;
    // Small PNG previews of library images by id. Only successes are kept,
    // so a failed one is asked for again next time.
    std::map<std::string, Bytes> thumbnailCache_;

    struct Work;

    std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary_;
    const ControllerContext context_;
    const DesktopServices& desktop_;
    std::shared_ptr<InkOverlay> overlay_;
    const LiveViewController& liveView_;
    DeviceRequests& devices_;
    std::set<std::string> thumbnailsPending_;
    bool answerInReply_ = false;
    LibraryError absence_ = LibraryError::missing;
    // Held weakly by the work away from the main thread and the dialogs,
    // whose outcomes then go quiet with the controller.
    std::shared_ptr<LibraryController*> self_ = std::make_shared<LibraryController*>(this);
};

}  // namespace vel
