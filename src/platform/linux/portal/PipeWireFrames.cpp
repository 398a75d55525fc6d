#include "platform/linux/portal/PipeWireFrames.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

namespace vel {

namespace {

// B, G, R, A offsets of each offered format within a pixel.
struct Layout {
    int blue;
    int green;
    int red;
};

std::optional<Layout> layoutOf(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return Layout{0, 1, 2};
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return Layout{2, 1, 0};
        default:
            return std::nullopt;
    }
}

const char* nameOf(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
            return "BGRx";
        case SPA_VIDEO_FORMAT_BGRA:
            return "BGRA";
        case SPA_VIDEO_FORMAT_RGBx:
            return "RGBx";
        case SPA_VIDEO_FORMAT_RGBA:
            return "RGBA";
        default:
            return "?";
    }
}

void initPipeWire() {
    static const bool done = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

struct PipeWireFrames::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};

    // Touched on PipeWire's thread only.
    std::uint32_t videoFormat = 0;
    int width = 0;
    int height = 0;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    Picture newest;
    double copyMs = 0;
    bool over = false;
    std::string why;
    std::string agreed;

    void end(std::string reason) {
        {
            std::lock_guard lock(mutex);
            if (!over) why = std::move(reason);
            over = true;
        }
        arrived.notify_all();
    }

    static void onCoreError(void* data, std::uint32_t id, int /*seq*/, int res, const char* message) {
        // The remote itself failing ends everything; an error about one
        // object is the stream's, which says so through its state.
        if (id == PW_ID_CORE)
            static_cast<State*>(data)->end(std::string("the PipeWire remote failed: ") + (message ? message : "") +
                                           " (" + spa_strerror(res) + ")");
    }

    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            static_cast<State*>(data)->end(std::string("the stream went from ") + pw_stream_state_as_string(old) +
                                           " to " + pw_stream_state_as_string(state) +
                                           (error ? std::string(": ") + error : std::string()));
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<State*>(data);
        if (id != SPA_PARAM_Format || param == nullptr) return;
        spa_video_info_raw info{};
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
            return;
        self->videoFormat = info.format;
        self->width = static_cast<int>(info.size.width);
        self->height = static_cast<int>(info.size.height);
        {
            std::lock_guard lock(self->mutex);
            self->agreed = std::string(nameOf(info.format)) + " " + std::to_string(self->width) + "x" +
                           std::to_string(self->height);
        }
        // Buffers the process can read without a GPU.
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(self->stream, params, 1);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<State*>(data);
        // Only the newest buffer matters; older ones go back at once.
        pw_buffer* newest = nullptr;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
            if (newest) pw_stream_queue_buffer(self->stream, newest);
            newest = buffer;
        }
        if (!newest) return;
        self->take(newest->buffer);
        pw_stream_queue_buffer(self->stream, newest);
    }

    void take(const spa_buffer* buffer) {
        const std::optional<Layout> layout = layoutOf(videoFormat);
        if (!layout || buffer->n_datas < 1 || width <= 0 || height <= 0) return;
        const spa_data& plane = buffer->datas[0];
        // A buffer without pixels carries only the pointer's move.
        if (plane.data == nullptr || plane.chunk == nullptr || plane.chunk->size == 0 ||
            (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0)
            return;
        const std::size_t stride = plane.chunk->stride > 0 ? static_cast<std::size_t>(plane.chunk->stride)
                                                           : static_cast<std::size_t>(width) * 4;
        const std::size_t offset = plane.chunk->offset % std::max<std::uint32_t>(plane.maxsize, 1);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        if (stride < rowBytes || offset + stride * (height - 1) + rowBytes > plane.maxsize) return;
        const auto began = std::chrono::steady_clock::now();
        auto picture = std::make_shared<BgrxPicture>();
        picture->width = width;
        picture->height = height;
        picture->pixels.resize(rowBytes * height);
        const auto* source = static_cast<const std::uint8_t*>(plane.data) + offset;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = source + stride * y;
            std::uint8_t* out = picture->pixels.data() + rowBytes * y;
            if (layout->blue == 0) {
                std::memcpy(out, in, rowBytes);
                for (int x = 0; x < width; ++x) out[x * 4 + 3] = 0xff;
            } else {
                for (int x = 0; x < width; ++x) {
                    out[x * 4] = in[x * 4 + layout->blue];
                    out[x * 4 + 1] = in[x * 4 + layout->green];
                    out[x * 4 + 2] = in[x * 4 + layout->red];
                    out[x * 4 + 3] = 0xff;
                }
            }
        }
        {
            std::lock_guard lock(mutex);
            newest.picture = std::move(picture);
            ++newest.sequence;
            copyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        }
        arrived.notify_all();
    }
};

PipeWireFrames::PipeWireFrames(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<PipeWireFrames> PipeWireFrames::open(int fd, std::uint32_t node, std::string& error) {
    initPipeWire();
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &State::onCoreError;
        return events;
    }();
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &State::onStateChanged;
        events.param_changed = &State::onParamChanged;
        events.process = &State::onProcess;
        return events;
    }();
    auto state = std::make_unique<State>();
    State* s = state.get();
    s->loop = pw_thread_loop_new("Vellora.screen", nullptr);
    if (!s->loop) {
        ::close(fd);
        error = "PipeWire's loop could not be made";
        return nullptr;
    }
    std::unique_ptr<PipeWireFrames> frames(new PipeWireFrames(std::move(state)));
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context) {
        ::close(fd);
        error = "PipeWire's context could not be made";
        return nullptr;
    }
    if (pw_thread_loop_start(s->loop) < 0) {
        ::close(fd);
        error = "PipeWire's thread did not start";
        return nullptr;
    }
    pw_thread_loop_lock(s->loop);
    s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);
    if (!s->core) {
        pw_thread_loop_unlock(s->loop);
        error = "the screen's PipeWire remote refused the connection";
        return nullptr;
    }
    pw_core_add_listener(s->core, &s->coreListener, &coreEvents, s);
    // The node is named only through the connect call below, which says it as
    // a node id (node.target). target.object would be read as an object
    // serial, which a session manager such as WirePlumber then looks for in
    // vain once the daemon has reused ids: "no node available".
    s->stream = pw_stream_new(s->core, "Vellora screen",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s->stream) {
        pw_thread_loop_unlock(s->loop);
        error = "PipeWire made no stream";
        return nullptr;
    }
    pw_stream_add_listener(s->stream, &s->streamListener, &streamEvents, s);
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(30, 1);
    spa_fraction minRate = SPA_FRACTION(0, 1);
    spa_fraction maxRate = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    const int result = pw_stream_connect(
        s->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (result < 0) {
        error = std::string("PipeWire refused the screen's stream: ") + spa_strerror(result);
        return nullptr;
    }
    return frames;
}

PipeWireFrames::~PipeWireFrames() {
    State* s = state_.get();
    if (s->loop) pw_thread_loop_stop(s->loop);
    if (s->stream) pw_stream_destroy(s->stream);
    if (s->core) pw_core_disconnect(s->core);
    if (s->context) pw_context_destroy(s->context);
    if (s->loop) pw_thread_loop_destroy(s->loop);
}

std::optional<PipeWireFrames::Picture> PipeWireFrames::next(std::uint64_t after, double seconds) {
    std::unique_lock lock(state_->mutex);
    const bool came = state_->arrived.wait_for(lock, std::chrono::duration<double>(seconds),
                                               [&] { return state_->over || state_->newest.sequence > after; });
    if (!came || state_->newest.sequence <= after) return std::nullopt;
    return state_->newest;
}

PipeWireFrames::Picture PipeWireFrames::latest() const {
    std::lock_guard lock(state_->mutex);
    return state_->newest;
}

bool PipeWireFrames::ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->over;
}

std::string PipeWireFrames::endReason() const {
    std::lock_guard lock(state_->mutex);
    return state_->why;
}

std::string PipeWireFrames::format() const {
    std::lock_guard lock(state_->mutex);
    return state_->agreed;
}

double PipeWireFrames::copyMilliseconds() const {
    std::lock_guard lock(state_->mutex);
    return state_->copyMs;
}

BgrxPicture scaledPicture(const BgrxPicture& source, int width) {
    if (width <= 0 || width >= source.width || source.height <= 0) return source;
    const int height = std::max(1, static_cast<int>(static_cast<long long>(source.height) * width / source.width));
    BgrxPicture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // A whole number of source pixels to each target pixel (1920 to 960):
    // every box the same square.
    const int ratio = source.width / width;
    if (ratio * width == source.width && ratio * height == source.height) {
        const std::size_t sourceRow = static_cast<std::size_t>(source.width) * 4;
        const std::uint32_t count = static_cast<std::uint32_t>(ratio * ratio);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* outRow = out.pixels.data() + static_cast<std::size_t>(width) * 4 * y;
            const std::uint8_t* top = source.pixels.data() + sourceRow * y * ratio;
            for (int x = 0; x < width; ++x) {
                std::uint32_t b = 0, g = 0, r = 0;
                for (int dy = 0; dy < ratio; ++dy) {
                    const std::uint8_t* p = top + sourceRow * dy + static_cast<std::size_t>(x) * ratio * 4;
                    for (int dx = 0; dx < ratio; ++dx, p += 4) {
                        b += p[0];
                        g += p[1];
                        r += p[2];
                    }
                }
                outRow[x * 4] = static_cast<std::uint8_t>(b / count);
                outRow[x * 4 + 1] = static_cast<std::uint8_t>(g / count);
                outRow[x * 4 + 2] = static_cast<std::uint8_t>(r / count);
                outRow[x * 4 + 3] = 0xff;
            }
        }
        return out;
    }
    // Each target pixel averages the source box it covers, so thin lines
    // and text thin out instead of vanishing. Each source row is read once,
    // into the sums of the target columns its pixels fall in.
    std::vector<int> columnOf(source.width);
    std::vector<std::uint32_t> columns(width, 0);
    for (int x = 0; x < width; ++x) {
        const int from = static_cast<int>(static_cast<long long>(x) * source.width / width);
        const int to = static_cast<int>(static_cast<long long>(x + 1) * source.width / width);
        for (int sx = from; sx < to; ++sx) columnOf[sx] = x;
        columns[x] = static_cast<std::uint32_t>(to - from);
    }
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
    const std::size_t sourceRow = static_cast<std::size_t>(source.width) * 4;
    for (int y = 0; y < height; ++y) {
        const int top = static_cast<int>(static_cast<long long>(y) * source.height / height);
        const int bottom = std::max(top + 1, static_cast<int>(static_cast<long long>(y + 1) * source.height / height));
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = top; sy < bottom; ++sy) {
            const std::uint8_t* row = source.pixels.data() + sourceRow * sy;
            for (int sx = 0; sx < source.width; ++sx) {
                std::uint32_t* sum = sums.data() + static_cast<std::size_t>(columnOf[sx]) * 3;
                sum[0] += row[sx * 4];
                sum[1] += row[sx * 4 + 1];
                sum[2] += row[sx * 4 + 2];
            }
        }
        std::uint8_t* outRow = out.pixels.data() + static_cast<std::size_t>(width) * 4 * y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t count = static_cast<std::uint32_t>(bottom - top) * columns[x];
            outRow[x * 4] = static_cast<std::uint8_t>(sums[x * 3] / count);
            outRow[x * 4 + 1] = static_cast<std::uint8_t>(sums[x * 3 + 1] / count);
            outRow[x * 4 + 2] = static_cast<std::uint8_t>(sums[x * 3 + 2] / count);
            outRow[x * 4 + 3] = 0xff;
        }
    }
    return out;
}

bool allBlack(const BgrxPicture& picture) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    if (count == 0 || picture.pixels.size() < count * 4) return true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        if (p[0] | p[1] | p[2]) return false;
    }
    return true;
}

}  // namespace vel
