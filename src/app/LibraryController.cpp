#include "app/LibraryController.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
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
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/DesktopServices.h"
#include "app/DeviceRequests.h"
#include "app/LiveViewController.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "connections/lan/Base64.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// Larger imports are refused before decoding; the library refuses anything
// above its own limit anyway, so this only bounds the work a device can cause.
constexpr std::size_t maxImportCharacters = 4'000'000;
constexpr int savedImageWidth = 1600;

constexpr std::string_view importedImageName = "Imported image";
constexpr std::string_view drawingPrefix = "Drawing";
constexpr std::string_view exportPrefix = "Vellora drawing";
constexpr InkOverlay::SpotlightLayer snapshotSpotlight = InkOverlay::SpotlightLayer::leftOut;
constexpr std::string_view projectPrefix = "Project";
constexpr std::string_view imageFallbackName = "Image";
constexpr std::string_view projectFallbackName = "Project";

// The notice for a failure of the library: its own refusals by their error,
// anything outside its rules (a folder gone) as `unavailable`, whose sentence
// gives the one step that can help.
Notice failureNotice(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LibraryFailure& refused) {
        return Notice::failed(refused.error());
    } catch (...) {
        return Notice::failed(LibraryError::unavailable);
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

Json entryList(const std::vector<LibraryEntry>& entries) {
    Json list = Json::array();
    for (const LibraryEntry& entry : entries)
        list.push_back(Json{{wire::key::id, entry.id}, {wire::key::name, entry.name}});
    return list;
}

}  // namespace

// The library's work: the device commands and the steps they share, with
// the controller's own parts at hand.
struct LibraryController::Work {
    // Runs `work` on the image queue and hands its result to `done` on the main
    // queue, unless this controller is gone by then. One queue keeps the results in the
    // order the work was asked for. A device's command holds the device's reply
    // until `done` has run, so the reply carries the outcome while the main loop
    // serves everyone else meanwhile. Without an image queue (a hub without its
    // platform), or for a device whose transport answers at once, both run now.
    //
    // A device's work goes to the devices' own queue, where there is one, so
    // the presenter's (a screenshot copy, an import from a file) never waits
    // behind it; and it is skipped when nobody waits for its reply any more.
    // A device's batches wait for each other, so it has at most one piece
    // of work in that queue at a time: the queue takes the devices in turn,
    // and one with many pictures waiting holds another up by one at most.
    template <class Job, class Done>
    static void offMainThread(LibraryController& self, Job work, Done done) {
        using Result = std::invoke_result_t<Job&>;
        const bool device = self.answersInReply();
        const std::shared_ptr<SerialQueue> queue =
            device && self.desktop_.deviceImageQueue ? self.desktop_.deviceImageQueue : self.desktop_.imageQueue;
        ReplyHold hold;
        if (queue && device) hold = self.devices_.holdReply();
        if (!queue || (device && !hold)) {
            done(self, work());
            return;
        }
        queue->async([main = &self.context_.queue, weak = std::weak_ptr<LibraryController*>(self.self_),
                      work = std::move(work), done = std::move(done), requester = hold.requester(),
                      hold = std::move(hold)]() mutable {
            if (requester.gone()) {
                main->post([weak, hold = std::move(hold)]() mutable {
                    if (weak.lock()) hold.abandon();
                });
                return;
            }
            Result result = work();
            main->post([weak, done = std::move(done), result = std::move(result), hold = std::move(hold)]() mutable {
                const std::shared_ptr<LibraryController*> alive = weak.lock();
                if (!alive) return;
                LibraryController& self = **alive;
                if (!hold) {
                    done(self, std::move(result));
                    return;
                }
                hold.release([&] { self.continueInReply([&] { done(self, std::move(result)); }); });
            });
        });
    }

    // The outcome told to whoever asked for it.
    static void tell(LibraryController& self, const std::string& client, const Notice& notice) {
        self.context_.notices.showOutcome(client, notice);
    }
    // The notice for a failure the caller has no words of its own for.
    static Failed sayFailure(const std::string& client) {
        return [client](LibraryController& self, const Notice& notice) { tell(self, client, notice); };
    }

    // Library work reports every failure as its one sentence and stops there, so
    // the model and the hub keep what they had before the failing step.
    template <class Job>
    static void libraryWork(LibraryController& self, const std::string& client, Job&& work) {
        try {
            const std::shared_ptr<ImageLibraryPort>& library = self.library_;
            if (!library) throw LibraryFailure(self.absence());
            work(*library);
        } catch (const LibraryFailure& failure) {
            tell(self, client, Notice::failed(failure.error()));
        } catch (const std::exception&) {
            // A library that breaks outside its own rules (a folder gone) leaves
            // the presenter with the one step that can help.
            tell(self, client, Notice::failed(LibraryError::unavailable));
        }
    }

    static void importImage(LibraryController& self, const InkCommand& command, const std::string& client) {
        std::optional<Bytes> bytes;
        if (command.imageData && command.imageData->size() <= maxImportCharacters) {
            bytes = base64::decode(*command.imageData);
        }
        if (!bytes) {
            tell(self, client, Notice::failed(LibraryError::invalidImage));
            return;
        }
        self.addImageLater(std::move(*bytes), command.name.value_or(std::string(importedImageName)), true, client);
    }

    static void showImage(LibraryController& self, const InkCommand& command, const std::string& client) {
        if (!command.imageID) {
            tell(self, client, Notice::failed(LibraryError::missing));
            return;
        }
        self.checkImageLater(
            *command.imageID,
            [id = *command.imageID, client](LibraryController& self) {
                self.context_.model.showImage(id);
                tell(self, client, Notice::of(Notice::Kind::imageShown));
            },
            sayFailure(client));
    }

    static void saveImage(LibraryController& self, const InkCommand& command, const std::string& client) {
        if (!self.library_) {
            tell(self, client, Notice::failed(self.absence()));
            return;
        }
        if (self.context_.model.strokes().empty() && !self.context_.model.image() && !self.liveView_.preview()) {
            tell(self, client, Notice::of(Notice::Kind::nothingToSave));
            return;
        }
        const std::string name = command.name ? *command.name : self.timestamp(std::string(drawingPrefix));
        self.renderDrawing([name, client](LibraryController& self, std::optional<Bytes> png) {
            if (!png) {
                tell(self, client, Notice::failed(LibraryError::invalidImage));
                return;
            }
            self.storeImageLater(
                std::move(*png), name,
                [client](LibraryController& self, const LibraryEntry& saved, const Bytes&) {
                    tell(self, client, Notice::about(Notice::Kind::savedWithoutSpotlight, saved.name));
                    self.context_.model.changed();
                },
                sayFailure(client));
        });
    }

    static void saveProject(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            const std::string name = command.name ? *command.name : self.timestamp(std::string(projectPrefix));
            library.saveProject(self.context_.model.project(), name);
            tell(self, client, Notice::of(Notice::Kind::projectSaved));
            self.context_.model.changed();
        });
    }

    static void loadProject(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            SavedProject project = library.readProject(requiredID(command));
            auto restore = [project, client](LibraryController& self) {
                const std::size_t leftOut = self.context_.model.restore(project);
                // The strokes whose input was being watched are gone, and so is
                // any zoom; a restored spotlight belongs to whoever restored it.
                self.devices_.stopWatchingInput();
                self.projectRestored.send(client);
                tell(self, client, Notice::of(leftOut ? Notice::Kind::projectTrimmed : Notice::Kind::projectRestored));
            };
            // The placed image is read and proved first, so the overlay can
            // draw it as soon as the project is back.
            if (!project.image) {
                restore(self);
                return;
            }
            self.checkImageLater(project.image->id, std::move(restore), sayFailure(client));
        });
    }

    static void deleteImage(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            const std::string& id = requiredID(command);
            const std::string name = entryName(library.images(), id, imageFallbackName);
            library.deleteImage(id);
            // Devices hear of the shorter list either way.
            if (self.context_.model.image() && self.context_.model.image()->id == id)
                self.context_.model.dropImage();
            else
                self.context_.model.changed();
            tell(self, client, Notice::about(Notice::Kind::deletedFromLibrary, name));
        });
    }

    static void deleteProject(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            const std::string& id = requiredID(command);
            const std::string name = entryName(library.projects(), id, projectFallbackName);
            library.deleteProject(id);
            self.context_.model.changed();
            tell(self, client, Notice::about(Notice::Kind::deletedFromLibrary, name));
        });
    }

    static void renameImage(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            const std::string& id = requiredID(command);
            if (!command.name) throw LibraryFailure(LibraryError::missing);
            library.renameImage(id, *command.name);
            // Devices learn the new name from their next state document.
            self.context_.model.changed();
        });
    }

    static void renameProject(LibraryController& self, const InkCommand& command, const std::string& client) {
        libraryWork(self, client, [&](ImageLibraryPort& library) {
            const std::string& id = requiredID(command);
            if (!command.name) throw LibraryFailure(LibraryError::missing);
            library.renameProject(id, *command.name);
            self.context_.model.changed();
        });
    }

    using Handler = void (*)(LibraryController& self, const InkCommand& command, const std::string& client);
    struct Route {
        std::string_view kind;
        Handler handle;
    };

    static constexpr std::array<Route, 9> routes = {{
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

    // Every kind the library owns has its route, and no other kind has one.
    static constexpr bool routesMatchOwnedKinds() {
        if (routes.size() != ownedCommandKinds<CommandOwner::library>.size()) return false;
        for (std::string_view kind : ownedCommandKinds<CommandOwner::library>) {
            if (std::none_of(routes.begin(), routes.end(), [&](const Route& route) { return route.kind == kind; }))
                return false;
        }
        return true;
    }
};

LibraryController::LibraryController(const ControllerContext& context, const DesktopServices& desktop,
                                     std::shared_ptr<InkOverlay> overlay, const LiveViewController& liveView,
                                     DeviceRequests& devices,
                                     std::function<std::shared_ptr<ImageLibraryPort>()> openLibrary)
    : openLibrary_(std::move(openLibrary)),
      context_(context),
      desktop_(desktop),
      overlay_(std::move(overlay)),
      liveView_(liveView),
      devices_(devices) {}

void LibraryController::open() {
    if (!openLibrary_) return;
    try {
        library_ = openLibrary_();
        if (!library_) absence_ = LibraryError::unavailable;
    } catch (const LibraryFailure& failure) {
        absence_ = failure.error();
    } catch (const std::exception&) {
        absence_ = LibraryError::unavailable;
    }
    // From now on every command that needs the library says the same.
    if (!library_) context_.notices.showNotice(Notice::failed(absence_));
}

void LibraryController::importImage() {
    desktop_.fileChooser->chooseImage(
        [weak = std::weak_ptr<LibraryController*>(self_)](std::optional<std::filesystem::path> file) {
            const std::shared_ptr<LibraryController*> alive = weak.lock();
            if (alive && file) (*alive)->importImageFile(*file);
        });
}

void LibraryController::importImageFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        context_.notices.showPresenterNotice(Notice{.kind = Notice::Kind::fileUnreadable, .fileError = error});
        return;
    }
    // Refused before a byte is read, with the library's own sentence.
    if (size > maxImportBytes) {
        context_.notices.showPresenterNotice(Notice::failed(LibraryError::tooLarge));
        return;
    }
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(static_cast<std::size_t>(size));
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        context_.notices.showPresenterNotice(
            Notice{.kind = Notice::Kind::fileUnreadable,
                   .fileError = std::error_code(errno ? errno : EIO, std::generic_category())});
        return;
    }
    addImageLater(std::move(bytes), file.stem().string(), true);
}

std::string LibraryController::exportFileName(const std::string& stamp) {
    std::string name = stamp;
    for (char& c : name) {
        if (c == '/') c = '-';
        if (c == ':') c = '.';
    }
    return name + ".png";
}

namespace {

// Writes the export where the presenter chose, off the main thread when
// there is an image queue; the notice only while the controller lives.
void writeExport(std::weak_ptr<LibraryController*> alive, Notices& notices, std::shared_ptr<SerialQueue> queue,
                 MainQueue& main, std::filesystem::path file, Bytes png) {
    auto report = [alive, notices = &notices, name = file.filename().string()](std::error_code error) {
        if (!alive.lock()) return;
        notices->showPresenterNotice(error ? Notice::of(Notice::Kind::exportFailed)
                                           : Notice::about(Notice::Kind::exported, name));
    };
    if (!queue) {
        report(writeFileAtomically(file, png));
        return;
    }
    queue->async([main = &main, report, file = std::move(file), png = std::move(png)] {
        const std::error_code error = writeFileAtomically(file, png);
        main->post([report, error] { report(error); });
    });
}

}  // namespace

void LibraryController::exportDrawing() {
    if (context_.model.strokes().empty() && !context_.model.image() && !liveView_.preview()) {
        context_.notices.showPresenterNotice(Notice::of(Notice::Kind::nothingToExport));
        return;
    }
    // Without a dialog there is nowhere to write to.
    if (!desktop_.fileChooser->available()) return;
    renderDrawing([](LibraryController& self, std::optional<Bytes> png) {
        if (!png) {
            self.context_.notices.showPresenterNotice(Notice::of(Notice::Kind::renderFailed));
            return;
        }
        self.desktop_.fileChooser->choosePngDestination(
            exportFileName(self.timestamp(std::string(exportPrefix))),
            [weak = std::weak_ptr<LibraryController*>(self.self_), notices = &self.context_.notices,
             queue = self.desktop_.imageQueue, main = &self.context_.queue,
             png = std::move(*png)](std::optional<std::filesystem::path> file) {
                // The file is written even when the controller has gone
                // meanwhile; only the notice needs it.
                if (file) writeExport(weak, *notices, queue, *main, *file, png);
            });
    });
}

void LibraryController::renderDrawing(std::function<void(LibraryController& self, std::optional<Bytes> png)> done) {
    const std::optional<std::string> frame = liveView_.preview();
    const std::shared_ptr<ImageCodec> codec = desktop_.imageCodec;
    if (!desktop_.imageQueue || !codec) {
        // The screen picture under the drawing, when there is one; a picture
        // that cannot be read leaves the drawing on its own.
        std::optional<Bytes> background;
        if (frame) background = base64::decode(*frame);
        std::optional<Bytes> png = overlay_->snapshot(background, savedImageWidth, snapshotSpotlight);
        if (png && png->empty()) png.reset();
        done(*this, std::move(png));
        return;
    }
    // Decoding the frame and encoding the PNG run on the image queue; only
    // the drawing itself is rendered here, where the model lives.
    Work::offMainThread(
        *this,
        [codec, frame]() -> std::optional<RgbaImage> {
            if (!frame) return std::nullopt;
            const std::optional<Bytes> jpeg = base64::decode(*frame);
            if (!jpeg) return std::nullopt;
            ImageCodec::Decoded decoded = codec->decode(*jpeg);
            if (auto* picture = std::get_if<RgbaImage>(&decoded)) return std::move(*picture);
            return std::nullopt;
        },
        [codec, done = std::move(done)](LibraryController& self, std::optional<RgbaImage> background) {
            std::optional<RgbaImage> pixels =
                self.overlay_->snapshotImage(background, savedImageWidth, snapshotSpotlight, *codec);
            if (!pixels || pixels->empty()) {
                done(self, std::nullopt);
                return;
            }
            Work::offMainThread(
                self,
                [codec, pixels = std::move(*pixels)]() -> std::optional<Bytes> {
                    ImageCodec::Encoded encoded = codec->encodePng(pixels);
                    if (auto* png = std::get_if<Bytes>(&encoded)) return std::move(*png);
                    return std::nullopt;
                },
                [done](LibraryController& self, std::optional<Bytes> png) { done(self, std::move(png)); });
        });
}

void LibraryController::addImageLater(Bytes image, const std::string& name, bool show, const std::string& client) {
    storeImageLater(
        std::move(image), name,
        [show, client](LibraryController& self, const LibraryEntry& saved, const Bytes& png) {
            if (show) {
                // Made by the codec just now, so proved: the state document
                // and the overlay find it at hand.
                if (self.library_) self.library_->keepData(saved.id, png);
                self.context_.model.showImage(saved.id);
            } else {
                self.context_.model.changed();
            }
            Work::tell(self, client, Notice::about(Notice::Kind::savedToLibrary, saved.name));
        },
        Work::sayFailure(client));
}

void LibraryController::storeImageLater(Bytes image, const std::string& name, Stored stored, Failed failed) {
    ImageLibraryPort::EncodeJob encode;
    try {
        if (!library_) throw LibraryFailure(absence_);
        encode = library_->imageEncoder(std::move(image));
    } catch (...) {
        failed(*this, failureNotice(std::current_exception()));
        return;
    }
    using Outcome = std::variant<Bytes, Notice>;
    Work::offMainThread(
        *this,
        [encode = std::move(encode)]() -> Outcome {
            try {
                return encode();
            } catch (...) {
                return failureNotice(std::current_exception());
            }
        },
        [name, stored = std::move(stored), failed = std::move(failed)](LibraryController& self, Outcome outcome) {
            if (const auto* failure = std::get_if<Notice>(&outcome)) {
                failed(self, *failure);
                return;
            }
            LibraryEntry saved;
            try {
                const std::shared_ptr<ImageLibraryPort>& library = self.library_;
                if (!library) throw LibraryFailure(LibraryError::missing);
                saved = library->addEncoded(std::get<Bytes>(outcome), name);
            } catch (...) {
                failed(self, failureNotice(std::current_exception()));
                return;
            }
            stored(self, saved, std::get<Bytes>(outcome));
        });
}

void LibraryController::checkImageLater(const std::string& id, std::function<void(LibraryController& self)> then,
                                        Failed failed) {
    ImageLibraryPort::DataJob read;
    try {
        if (!library_) throw LibraryFailure(absence_);
        read = library_->dataJob(id);
    } catch (...) {
        failed(*this, failureNotice(std::current_exception()));
        return;
    }
    using Outcome = std::variant<Bytes, Notice>;
    Work::offMainThread(
        *this,
        [read = std::move(read)]() -> Outcome {
            try {
                if (std::optional<Bytes> bytes = read()) return std::move(*bytes);
                return Notice::failed(LibraryError::invalidImage);
            } catch (...) {
                return failureNotice(std::current_exception());
            }
        },
        [id, then = std::move(then), failed = std::move(failed)](LibraryController& self, Outcome outcome) {
            if (const auto* failure = std::get_if<Notice>(&outcome)) {
                failed(self, *failure);
                return;
            }
            // Deleted while it was being read: gone after all.
            const std::shared_ptr<ImageLibraryPort>& library = self.library_;
            if (!library || !library->keepData(id, std::get<Bytes>(outcome))) {
                failed(self, Notice::failed(LibraryError::missing));
                return;
            }
            then(self);
        });
}

void LibraryController::addImage(const Bytes& image, const std::string& name, bool show, const std::string& client) {
    if (!library_) throw LibraryFailure(absence_);
    const LibraryEntry saved = library_->add(image, name);
    if (show) {
        context_.model.showImage(saved.id);
    } else {
        context_.model.changed();
    }
    context_.notices.showOutcome(client, Notice::about(Notice::Kind::savedToLibrary, saved.name));
}

std::optional<Bytes> LibraryController::thumbnail(const std::string& id) {
    if (auto cached = thumbnailCache_.find(id); cached != thumbnailCache_.end()) return cached->second;
    if (!library_) return std::nullopt;
    if (!desktop_.imageQueue) {
        std::optional<Bytes> made = library_->thumbnail(id, thumbnailSide);
        if (made) thumbnailCache_[id] = *made;
        return made;
    }
    // One job per id at a time, however often the window asks meanwhile.
    if (!thumbnailsPending_.insert(id).second) return std::nullopt;
    Work::offMainThread(*this, library_->thumbnailJob(id, thumbnailSide),
                        [id](LibraryController& self, std::optional<Bytes> made) {
                            self.thumbnailsPending_.erase(id);
                            if (!made) return;
                            self.thumbnailCache_[id] = std::move(*made);
                            self.context_.willChange.send();
                        });
    return std::nullopt;
}

std::string LibraryController::timestamp(const std::string& prefix) const {
    // The presenter's own short date and time, in their locale and zone.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!format) return prefix;
    icu::UnicodeString text;
    format->format(static_cast<UDate>(context_.clock.now() * 1000.0), text);
    std::string written;
    text.toUTF8String(written);
    return prefix + " " + written;
}

std::span<const std::string_view> LibraryController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::library>;
}

namespace {

// Sets a flag for the life of a scope, then gives it back its value.
struct FlagScope {
    bool& flag;
    bool before;
    FlagScope(bool& target, bool value) : flag(target), before(std::exchange(target, value)) {}
    ~FlagScope() { flag = before; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

}  // namespace

void LibraryController::handleCommand(const InkCommand& command, const std::string& client) {
    static_assert(Work::routesMatchOwnedKinds());
    // A browser page may show the library but not change it.
    if (commandHas(command.kind, CommandTrait::notFromBrowser) && devices_.isBrowserGuest(client)) return;
    // A device reads the outcome in the reply to this very request, and the
    // next command of its batch builds on it, so its reply waits for the
    // work; the presenter's own windows follow the hub's changes instead.
    const FlagScope inReply(answerInReply_, client != wire::client::local);
    for (const Work::Route& route : Work::routes) {
        if (route.kind == command.kind) {
            route.handle(*this, command, client);
            return;
        }
    }
}

void LibraryController::continueInReply(const std::function<void()>& step) {
    const FlagScope inReply(answerInReply_, true);
    step();
}

void LibraryController::addDocumentKeys(Json& keys, const DocumentContext& context) const {
    keys[std::string(wire::key::library)] = library_ ? entryList(library_->images()) : Json::array();
    keys[std::string(wire::key::projects)] = library_ ? entryList(library_->projects()) : Json::array();

    const DrawingModel& model = context_.model;
    if (model.image() && model.image()->id != context.knownImage && library_) {
        try {
            const Bytes png = library_->data(model.image()->id);
            keys[std::string(wire::key::imageSource)] = "data:image/png;base64," + base64::encode(png);
        } catch (const std::exception&) {
            // The device keeps asking with its old knownImage and gets the
            // image once the library can read it again.
        }
    }
}

}  // namespace vel
