#include "platform/linux/capture/X11ScreenBeneath.h"

#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "platform/linux/capture/X11FrameGrabber.h"

namespace vel {

// What the reading thread and the main thread share; the callbacks are
// touched on the main thread only.
struct X11ScreenBeneath::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::optional<ScreenRect> area;
    // Bumped by every watch and stop, so a picture of an area no longer
    // watched is dropped on its way.
    std::uint64_t generation = 0;
    bool unavailable = false;
    int socket = -1;
    std::thread thread;

    Callbacks callbacks;

    bool current(std::uint64_t of) {
        std::lock_guard lock(mutex);
        return generation == of && !stopping;
    }

    // On the main thread: a picture, or null for the word that none can be
    // had, to the watch it was taken for. The callback runs from a copy, so
    // it may stop or move the watch, which replaces the callbacks.
    void deliver(std::uint64_t of, const Picture& picture) {
        if (!current(of)) return;
        if (picture) {
            if (auto onPicture = callbacks.onPicture) onPicture(picture);
        } else if (auto onUnavailable = callbacks.onUnavailable) {
            onUnavailable();
        }
    }
};

namespace {

bool samePicture(const BeneathPicture& a, const BeneathPicture& b) {
    return a.area == b.area && a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

X11ScreenBeneath::X11ScreenBeneath(MainQueue& queue, Options options)
    : queue_(queue), options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

X11ScreenBeneath::~X11ScreenBeneath() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        ++shared_->generation;
        // A server that stopped answering would hold the thread in a read;
        // cutting the connection ends the wait.
        if (shared_->socket >= 0) ::shutdown(shared_->socket, SHUT_RDWR);
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
    shared_->callbacks = {};
}

void X11ScreenBeneath::watch(const ScreenRect& area, Callbacks callbacks) {
    shared_->callbacks = std::move(callbacks);
    bool unavailable = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->area = area;
        generation = ++shared_->generation;
        unavailable = shared_->unavailable;
    }
    if (unavailable) {
        // Said again for a new watcher, on the queue as always.
        const std::shared_ptr<Shared> shared = shared_;
        queue_.post([shared, generation] { shared->deliver(generation, nullptr); });
        return;
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) return;
    shared_->thread = std::thread([&queue = queue_, options = options_, shared = shared_] {
        const auto post = [&](std::uint64_t generation, ScreenBeneath::Picture picture) {
            queue.post([shared, generation, picture = std::move(picture)] { shared->deliver(generation, picture); });
        };
        auto opened = X11FrameGrabber::open(options.displayName, options.ownPid, options.redirection);
        std::unique_ptr<X11FrameGrabber> grabber;
        if (auto* made = std::get_if<std::unique_ptr<X11FrameGrabber>>(&opened)) grabber = std::move(*made);
        {
            std::lock_guard lock(shared->mutex);
            if (grabber) shared->socket = grabber->socket();
        }
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.interval));
        std::shared_ptr<const BeneathPicture> last;
        std::uint64_t delivered = 0;
        for (;;) {
            ScreenRect area;
            std::uint64_t generation = 0;
            {
                std::unique_lock lock(shared->mutex);
                const auto wanted = [&] { return shared->stopping || (shared->area && !shared->unavailable); };
                if (!wanted() && grabber) {
                    // Nothing watched: the other windows need not keep their
                    // contents until something is again.
                    lock.unlock();
                    grabber->letGo();
                    lock.lock();
                }
                shared->wake.wait(lock, wanted);
                if (shared->stopping) break;
                area = *shared->area;
                generation = shared->generation;
            }
            if (options.onRead) options.onRead();
            auto read =
                grabber ? grabber->beneath(static_cast<int>(std::lround(area.x)), static_cast<int>(std::lround(area.y)),
                                           static_cast<int>(std::lround(area.width)),
                                           static_cast<int>(std::lround(area.height)))
                        : std::variant<BgrxPicture, ScreenPreviewError>(ScreenPreviewError::didNotStart);
            if (std::holds_alternative<ScreenPreviewError>(read)) {
                {
                    std::lock_guard lock(shared->mutex);
                    shared->unavailable = true;
                }
                post(generation, nullptr);
                continue;
            }
            BgrxPicture& shot = std::get<BgrxPicture>(read);
            if (shot.width > 0) {
                auto picture = std::make_shared<BeneathPicture>(
                    BeneathPicture{area, shot.width, shot.height, std::move(shot.pixels)});
                // An unchanged screen costs the main thread nothing.
                if (!last || delivered != generation || !samePicture(*last, *picture)) {
                    last = picture;
                    delivered = generation;
                    post(generation, std::move(picture));
                }
            }
            std::unique_lock lock(shared->mutex);
            shared->wake.wait_for(lock, interval, [&] { return shared->stopping || shared->generation != generation; });
        }
        std::lock_guard lock(shared->mutex);
        shared->socket = -1;
    });
}

void X11ScreenBeneath::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->area.reset();
        ++shared_->generation;
    }
    shared_->callbacks = {};
    shared_->wake.notify_all();
}

}  // namespace vel
