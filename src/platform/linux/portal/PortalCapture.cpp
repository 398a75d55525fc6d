#include "platform/linux/portal/PortalCapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "connections/lan/Base64.h"
#include "platform/linux/capture/LiveFrameHandOver.h"
#include "platform/linux/capture/PreviewJpeg.h"

namespace vel {

namespace {

// The use of the screen and the listener are the main thread's.
struct Shared : LiveFrameShare {
    std::unique_ptr<PortalScreenCast::Use> use;
    std::uint64_t listener = 0;
};

class Stream final : public ScreenPreviewStream {
public:
    Stream(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast, PortalLiveView::Options options,
           PreviewEncoding encoding, LiveViewPort::Callbacks callbacks)
        : queue_(queue),
          cast_(std::move(cast)),
          options_(std::move(options)),
          encoding_(encoding),
          shared_(std::make_shared<Shared>()) {
        shared_->callbacks = std::move(callbacks);
        shared_->use = cast_->use();
        shared_->listener = cast_->listen([this] { changed(); });
        changed();
    }
    ~Stream() override {
        shared_->alive = false;
        shared_->callbacks = {};
        cast_->unlisten(shared_->listener);
        stopThread();
        shared_->use.reset();
    }

    void setDemand(FrameDemand demand) override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->demand = demand;
        }
        shared_->wake.notify_all();
    }

private:
    void stopThread() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wake.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void changed() {
        switch (cast_->state()) {
            case PortalScreenCast::State::running:
                if (!thread_.joinable() && cast_->frames()) {
                    thread_ = std::thread([&queue = queue_, options = options_, encoding = encoding_,
                                           frames = cast_->frames(),
                                           shared = shared_] { run(queue, options, encoding, frames, shared); });
                    tell(&LiveViewPort::Callbacks::onStreamStarted);
                }
                break;
            case PortalScreenCast::State::refused:
                report(ScreenPreviewError::screenNotChosen);
                break;
            case PortalScreenCast::State::failed:
                report(shared_->delivered ? ScreenPreviewError::stopped : ScreenPreviewError::didNotStart);
                break;
            case PortalScreenCast::State::asking:
                // The desktop's dialog may be open now, for as long as the
                // presenter takes.
                if (!thread_.joinable()) tell(&LiveViewPort::Callbacks::onAwaitingChoice);
                break;
            case PortalScreenCast::State::idle:
                break;
        }
    }

    // Told on a later turn of the main queue: the owner may drop the stream
    // from inside its callback.
    void tell(std::function<void()> LiveViewPort::Callbacks::*which) {
        queue_.post([shared = shared_, which] {
            if (!shared->alive || !(shared->callbacks.*which)) return;
            const auto call = shared->callbacks.*which;
            call();
        });
    }
    void report(ScreenPreviewError error) {
        queue_.post([shared = shared_, error] {
            if (!shared->alive) return;
            const auto& callback = shared->delivered ? shared->callbacks.onError : shared->callbacks.onStartFailed;
            if (callback) {
                const auto call = callback;
                call(error);
            }
        });
    }

    static void run(MainQueue& queue, const PortalLiveView::Options& options, PreviewEncoding encoding,
                    const std::shared_ptr<PipeWireFrames>& frames, const std::shared_ptr<Shared>& shared) {
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.frameInterval));
        auto next = std::chrono::steady_clock::now();
        std::uint64_t sequence = 0;
        for (;;) {
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait_until(lock, next, [&] { return shared->stopping; });
                shared->wake.wait(lock, [&] {
                    return shared->stopping ||
                           (shared->demand == FrameDemand::wanted && shared->inFlight < options.framesInFlight);
                });
                if (shared->stopping) return;
            }
            // A short wait, so a stop is heard soon even on a still screen.
            const std::optional<PipeWireFrames::Picture> picture = frames->next(sequence, 0.1);
            if (!picture) {
                if (frames->ended()) return;
                continue;
            }
            sequence = picture->sequence;
            next = std::chrono::steady_clock::now() + interval;
            const auto began = std::chrono::steady_clock::now();
            const BgrxPicture scaled = scaledPicture(*picture->picture, encoding.width);
            std::optional<Bytes> jpeg = encodePreviewJpeg(scaled, encoding.jpegQuality);
            if (!jpeg) continue;
            LiveViewPort::Frame frame{std::move(*jpeg), {}};
            frame.base64 = base64::encode(frame.jpeg);
            if (options.onEncoded)
                options.onEncoded(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
            LiveFrameShare::handOver(queue, shared, std::move(frame));
        }
    }

    MainQueue& queue_;
    std::shared_ptr<PortalScreenCast> cast_;
    PortalLiveView::Options options_;
    PreviewEncoding encoding_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// What a still's background thread waits for from the main thread.
struct StillWait {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::shared_ptr<PipeWireFrames> frames;
    std::string problem;
    // The main thread's.
    std::unique_ptr<PortalScreenCast::Use> use;
    std::uint64_t listener = 0;
};

RgbaImage rgbaOf(const BgrxPicture& picture) {
    RgbaImage image(picture.width, picture.height);
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = picture.pixels.data() + i * 4;
        std::uint8_t* out = image.pixels.data() + i * 4;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0xff;
    }
    return image;
}

}  // namespace

PortalLiveView::PortalLiveView(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast, Options options)
    : queue_(queue), cast_(std::move(cast)), options_(std::move(options)) {}

std::unique_ptr<ScreenPreviewStream> PortalLiveView::start(std::uint32_t /*displayID*/, const std::string& quality,
                                                           Callbacks callbacks) {
    return std::make_unique<Stream>(queue_, cast_, options_, PreviewEncoding::of(quality), std::move(callbacks));
}

PortalScreenCapture::PortalScreenCapture(MainQueue& queue, std::shared_ptr<PortalScreenCast> cast, Options options)
    : queue_(queue), cast_(std::move(cast)), options_(options) {}

std::optional<RgbaImage> PortalScreenCapture::read(std::uint32_t /*displayID*/, std::string& problem) {
    problem.clear();
    const auto wait = std::make_shared<StillWait>();
    queue_.post([cast = cast_, wait] {
        const auto look = [cast, wait] {
            std::lock_guard lock(wait->mutex);
            if (wait->done) return;
            if (cast->state() == PortalScreenCast::State::running && cast->frames()) {
                wait->frames = cast->frames();
            } else if (cast->state() == PortalScreenCast::State::refused ||
                       cast->state() == PortalScreenCast::State::failed) {
                wait->problem = cast->problem();
            } else {
                return;
            }
            wait->done = true;
            wait->answered.notify_all();
        };
        wait->use = cast->use();
        wait->listener = cast->listen(look);
        look();
    });
    std::shared_ptr<PipeWireFrames> frames;
    {
        std::unique_lock lock(wait->mutex);
        if (!wait->answered.wait_for(lock, std::chrono::duration<double>(options_.answerSeconds),
                                     [&] { return wait->done; })) {
            wait->done = true;
            problem = std::string(PortalScreenCast::failedText);
        }
        frames = wait->frames;
        if (problem.empty()) problem = wait->problem;
    }
    // The screen is let go on the main thread once this still is taken.
    struct Release {
        MainQueue& queue;
        std::shared_ptr<PortalScreenCast> cast;
        std::shared_ptr<StillWait> wait;
        ~Release() {
            queue.post([cast = cast, wait = wait] {
                cast->unlisten(wait->listener);
                wait->use.reset();
            });
        }
    } release{queue_, cast_, wait};
    if (!frames) {
        if (problem.empty()) problem = std::string(PortalScreenCast::failedText);
        return std::nullopt;
    }
    // A picture begun after the call shows the screen without the windows
    // the caller took away: the first one to arrive may have been on its way
    // already, so the second is taken. A screen where nothing moves sends
    // none, and the newest one is taken then.
    PipeWireFrames::Picture picture = frames->latest();
    if (picture.sequence == 0) {
        if (std::optional<PipeWireFrames::Picture> first = frames->next(0, options_.firstSeconds)) picture = *first;
    }
    if (std::optional<PipeWireFrames::Picture> fresh = frames->next(picture.sequence + 1, options_.freshSeconds)) {
        picture = *fresh;
    } else {
        picture = frames->latest();
    }
    if (!picture.picture || picture.picture->width <= 0) {
        problem = std::string(PortalScreenCast::failedText);
        return std::nullopt;
    }
    if (allBlack(*picture.picture)) {
        problem = std::string(blackText);
        return std::nullopt;
    }
    return rgbaOf(*picture.picture);
}

}  // namespace vel
