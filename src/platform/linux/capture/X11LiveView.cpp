#include "platform/linux/capture/X11LiveView.h"

#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "connections/lan/Base64.h"
#include "platform/linux/capture/LiveFrameHandOver.h"
#include "platform/linux/capture/PreviewJpeg.h"
#include "platform/linux/capture/X11FrameGrabber.h"

namespace vel {

namespace {

struct Shared : LiveFrameShare {
    // The display connection's socket while the thread reads it; guarded
    // by `mutex`.
    int socket = -1;
};

class Stream final : public ScreenPreviewStream {
public:
    Stream(MainQueue& queue, X11LiveView::Options options, std::uint32_t displayID, PreviewEncoding encoding,
           LiveViewPort::Callbacks callbacks)
        : shared_(std::make_shared<Shared>()) {
        shared_->callbacks = std::move(callbacks);
        thread_ = std::thread([&queue, options = std::move(options), displayID, encoding, shared = shared_] {
            run(queue, options, displayID, encoding, shared);
        });
    }
    ~Stream() override {
        shared_->alive = false;
        shared_->callbacks = {};
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
            // A server that stopped answering would hold the thread in a
            // read; cutting the connection ends the wait.
            if (shared_->socket >= 0) ::shutdown(shared_->socket, SHUT_RDWR);
        }
        shared_->wake.notify_all();
        thread_.join();
    }

    void setDemand(FrameDemand demand) override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->demand = demand;
        }
        shared_->wake.notify_all();
    }

private:
    enum class Phase { starting, running };

    static void report(MainQueue& queue, const std::shared_ptr<Shared>& shared, Phase phase, ScreenPreviewError error) {
        queue.post([shared, phase, error] {
            if (!shared->alive) return;
            const auto& callback =
                phase == Phase::starting ? shared->callbacks.onStartFailed : shared->callbacks.onError;
            if (callback) {
                // The owner may drop the stream from inside its callback.
                const auto call = callback;
                call(error);
            }
        });
    }

    static void run(MainQueue& queue, const X11LiveView::Options& options, std::uint32_t displayID,
                    PreviewEncoding encoding, const std::shared_ptr<Shared>& shared) {
        auto opened = X11FrameGrabber::open(options.displayName, options.ownPid, options.redirection);
        if (auto* error = std::get_if<ScreenPreviewError>(&opened)) {
            report(queue, shared, Phase::starting, *error);
            return;
        }
        const std::unique_ptr<X11FrameGrabber> grabber = std::move(std::get<std::unique_ptr<X11FrameGrabber>>(opened));
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) return;
            shared->socket = grabber->socket();
        }
        Phase phase = Phase::starting;
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.frameInterval));
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait_until(lock, next, [&] { return shared->stopping; });
                if (!shared->stopping && shared->inFlight >= options.framesInFlight) {
                    lock.unlock();
                    if (options.onHeldBack) options.onHeldBack();
                    lock.lock();
                    // Nobody wanting frames any more ends this wait too, so
                    // the thread goes idle at once, not after the main queue
                    // has taken what is held.
                    shared->wake.wait(lock, [&] {
                        return shared->stopping || shared->inFlight < options.framesInFlight ||
                               shared->demand == FrameDemand::idle;
                    });
                }
                // Nobody shows the frames: the screen is neither read nor
                // encoded until someone does.
                if (!shared->stopping && shared->demand == FrameDemand::idle) {
                    lock.unlock();
                    grabber->letGo();
                    if (options.onIdle) options.onIdle();
                    lock.lock();
                    shared->wake.wait(lock, [&] { return shared->stopping || shared->demand == FrameDemand::wanted; });
                }
                if (shared->stopping) break;
            }
            if (options.onGrab) options.onGrab();
            next = std::chrono::steady_clock::now() + interval;
            auto grabbed = grabber->grab(displayID, encoding);
            if (auto* error = std::get_if<ScreenPreviewError>(&grabbed)) {
                report(queue, shared, phase, *error);
                break;
            }
            phase = Phase::running;
            std::optional<Bytes> jpeg = encodePreviewJpeg(std::get<BgrxPicture>(grabbed), encoding.jpegQuality);
            // A picture that could not be read or encoded is left out.
            if (!jpeg) continue;
            LiveViewPort::Frame frame{std::move(*jpeg), {}};
            frame.base64 = base64::encode(frame.jpeg);
            LiveFrameShare::handOver(queue, shared, std::move(frame));
        }
        std::lock_guard lock(shared->mutex);
        shared->socket = -1;
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace

X11LiveView::X11LiveView(MainQueue& queue, Options options) : queue_(queue), options_(std::move(options)) {}

std::unique_ptr<ScreenPreviewStream> X11LiveView::start(std::uint32_t displayID, const std::string& quality,
                                                        Callbacks callbacks) {
    return std::make_unique<Stream>(queue_, options_, displayID, PreviewEncoding::of(quality), std::move(callbacks));
}

}  // namespace vel
