#include "platform/linux/capture/X11ScreenBeneath.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
    // The overlay the picture is laid in, left out of it.
    std::uint32_t over = 0;
    struct Held {
        ScreenRect area;
        std::uint32_t over = 0;
    };
    std::optional<Held> held;
    // Bumped by every hold and let-go; the hold the reading thread last
    // kept the windows for (0: none since the last read).
    std::uint64_t holdGeneration = 0;
    std::uint64_t keptHold = 0;
    bool unavailable = false;
    int socket = -1;
    // Wakes the reading thread from its wait for the server to tell of a
    // change, as `wake` does from the others.
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread;

    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    // With the mutex held or not.
    void nudge() {
        wake.notify_all();
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    Callbacks callbacks;

    bool current(std::uint64_t of) {
        std::lock_guard lock(mutex);
        return generation == of && !stopping;
    }

    // On the reading thread: waits until the server tells of a change to
    // what the latest picture was made of, or the watch moved or stopped;
    // nothing is read meanwhile, so a still screen costs nothing.
    void awaitChange(X11FrameGrabber& grabber, std::uint64_t of) {
        for (;;) {
            if (grabber.changed()) return;
            {
                std::lock_guard lock(mutex);
                if (stopping || generation != of) return;
            }
            pollfd fds[2] = {{grabber.socket(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const nfds_t count = wakeFd >= 0 ? 2 : 1;
            if (::poll(fds, count, -1) < 0 && errno != EINTR) return;
            if (count == 2 && (fds[1].revents & POLLIN)) {
                std::uint64_t drained = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd, &drained, sizeof drained);
            }
        }
    }

    struct Request {
        ScreenRect area;
        std::uint32_t over = 0;
        std::uint64_t generation = 0;
        // Only the windows there are to be kept (a hold's generation).
        bool keepOnly = false;
    };
    // On the reading thread: waits until something is watched and may be
    // read, or a hold wants its windows kept; nullopt once stopping. A
    // screen that keeps changing (a video beneath) is read no more often
    // than every interval; a new watch at once.
    std::optional<Request> nextRead(X11FrameGrabber* grabber,
                                    const std::optional<std::chrono::steady_clock::time_point>& lastRead,
                                    std::uint64_t lastGeneration, std::chrono::steady_clock::duration interval) {
        std::unique_lock lock(mutex);
        const auto reading = [&] { return area && !unavailable; };
        const auto keeping = [&] { return held && grabber && keptHold != holdGeneration; };
        const auto wanted = [&] { return stopping || reading() || keeping(); };
        for (;;) {
            if (!wanted() && !held && grabber) {
                // Nothing watched or held: the other windows need not keep
                // their contents until something is again.
                lock.unlock();
                grabber->letGo();
                lock.lock();
            }
            // A hold let go wakes it to give the windows back.
            const std::uint64_t holdSeen = holdGeneration;
            wake.wait(lock, [&] { return wanted() || holdGeneration != holdSeen; });
            if (stopping) return std::nullopt;
            if (!wanted()) continue;
            if (!reading()) return Request{held->area, held->over, holdGeneration, true};
            if (lastRead && lastGeneration == generation) {
                const std::uint64_t of = generation;
                wake.wait_until(lock, *lastRead + interval, [&] { return stopping || generation != of; });
                if (stopping) return std::nullopt;
                if (!wanted()) continue;
            }
            return Request{*area, over, generation};
        }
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
    shared_->nudge();
    if (shared_->thread.joinable()) shared_->thread.join();
    shared_->callbacks = {};
}

void X11ScreenBeneath::watch(const ScreenRect& area, WindowId over, Callbacks callbacks) {
    shared_->callbacks = std::move(callbacks);
    bool unavailable = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->area = area;
        shared_->over = static_cast<std::uint32_t>(over);
        generation = ++shared_->generation;
        unavailable = shared_->unavailable;
    }
    if (unavailable) {
        // Said again for a new watcher, on the queue as always.
        const std::shared_ptr<Shared> shared = shared_;
        queue_.post([shared, generation] { shared->deliver(generation, nullptr); });
        return;
    }
    shared_->nudge();
    if (shared_->thread.joinable()) return;
    shared_->thread =
        std::thread([&queue = queue_, options = options_, shared = shared_] { readLoop(queue, options, shared); });
}

void X11ScreenBeneath::readLoop(MainQueue& queue, const Options& options, const std::shared_ptr<Shared>& shared) {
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
    std::optional<std::chrono::steady_clock::time_point> lastRead;
    std::uint64_t lastGeneration = 0;
    for (;;) {
        const std::optional<Shared::Request> request =
            shared->nextRead(grabber.get(), lastRead, lastGeneration, interval);
        if (!request) break;
        const ScreenRect area = request->area;
        const std::uint32_t over = request->over;
        const std::uint64_t generation = request->generation;
        if (request->keepOnly) {
            // A server that cannot keep them has nothing to give back either.
            grabber->keepBeneath(static_cast<int>(std::lround(area.x)), static_cast<int>(std::lround(area.y)),
                                 static_cast<int>(std::lround(area.width)), static_cast<int>(std::lround(area.height)),
                                 over);
            std::lock_guard lock(shared->mutex);
            shared->keptHold = generation;
            continue;
        }
        if (options.onRead) options.onRead();
        lastRead = std::chrono::steady_clock::now();
        lastGeneration = generation;
        auto read = grabber
                        ? grabber->beneath(static_cast<int>(std::lround(area.x)), static_cast<int>(std::lround(area.y)),
                                           static_cast<int>(std::lround(area.width)),
                                           static_cast<int>(std::lround(area.height)), over)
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
            auto picture =
                std::make_shared<BeneathPicture>(BeneathPicture{area, shot.width, shot.height, std::move(shot.pixels)});
            // An unchanged screen costs the main thread nothing.
            if (!last || delivered != generation || !samePicture(*last, *picture)) {
                last = picture;
                delivered = generation;
                post(generation, std::move(picture));
            }
        }
        if (grabber->followsChanges()) {
            shared->awaitChange(*grabber, generation);
            continue;
        }
        std::unique_lock lock(shared->mutex);
        shared->wake.wait_for(lock, interval, [&] { return shared->stopping || shared->generation != generation; });
    }
    std::lock_guard lock(shared->mutex);
    shared->socket = -1;
}

void X11ScreenBeneath::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->area.reset();
        ++shared_->generation;
        // A hold goes on without the watch: its windows are kept again,
        // and the changes the watch followed no longer are.
        shared_->keptHold = 0;
    }
    shared_->callbacks = {};
    shared_->nudge();
}

void X11ScreenBeneath::hold(const ScreenRect& area, WindowId over) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->held = Shared::Held{area, static_cast<std::uint32_t>(over)};
        ++shared_->holdGeneration;
    }
    shared_->nudge();
    if (shared_->thread.joinable()) return;
    shared_->thread =
        std::thread([&queue = queue_, options = options_, shared = shared_] { readLoop(queue, options, shared); });
}

void X11ScreenBeneath::letGo() {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->held) return;
        shared_->held.reset();
        ++shared_->holdGeneration;
    }
    shared_->nudge();
}

}  // namespace vel
