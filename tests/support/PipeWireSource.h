#pragma once

// A PipeWire daemon of the test's own (the real `pipewire` program with a
// small configuration, in a folder of its own) and a video source on it that
// plays a screen the test paints: the left half one colour, the right half
// another, as 32-bit pixels in the format the test chooses. A compositor's
// screen stream drives itself and sends a picture whenever the screen
// changes; so does this one, at most 30 times a second. With no session
// manager here, the source also does that manager's one job: it links itself
// to each video stream that asks to read it.

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace vel::test {

// A session manager's one job for video readers, shared by the stand-ins
// that do it: note each reader node (and the node it names, if any), and
// once an input port of one shows, link it to the node it should read.
class VideoReaderLinks {
public:
    // Called with every global the registry announces.
    void onGlobal(pw_core* core, std::uint32_t output, bool followTargets, std::uint32_t id, const char* type,
                  const spa_dict* props) {
        if (!props) return;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            if (!mediaClass || std::strcmp(mediaClass, "Stream/Input/Video") != 0) return;
            readers_.push_back(id);
            const char* target = spa_dict_lookup(props, PW_KEY_TARGET_OBJECT);
            char* end = nullptr;
            const unsigned long named = target ? std::strtoul(target, &end, 10) : 0;
            if (target && end && *end == '\0' && named > 0) targets_[id] = static_cast<std::uint32_t>(named);
            return;
        }
        if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0) return;
        const char* node = spa_dict_lookup(props, PW_KEY_NODE_ID);
        const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
        if (!node || !direction || std::strcmp(direction, "in") != 0) return;
        const auto reader = static_cast<std::uint32_t>(std::strtoul(node, nullptr, 10));
        if (std::find(readers_.begin(), readers_.end(), reader) == readers_.end()) return;
        const auto named = targets_.find(reader);
        pw_properties* linkProps = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
        pw_properties_setf(linkProps, PW_KEY_LINK_OUTPUT_NODE, "%u",
                           followTargets && named != targets_.end() ? named->second : output);
        pw_properties_setf(linkProps, PW_KEY_LINK_INPUT_NODE, "%u", reader);
        pw_properties_setf(linkProps, PW_KEY_LINK_INPUT_PORT, "%u", id);
        links_.push_back(static_cast<pw_proxy*>(
            pw_core_create_object(core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &linkProps->dict, 0)));
        pw_properties_free(linkProps);
        ++linked_;
    }

    int linked() const { return linked_; }

    void destroy() {
        for (pw_proxy* link : links_) pw_proxy_destroy(link);
        links_.clear();
    }

private:
    std::vector<std::uint32_t> readers_;
    // The node each reader that named one asked for.
    std::map<std::uint32_t, std::uint32_t> targets_;
    std::vector<pw_proxy*> links_;
    std::atomic<int> linked_{0};
};

class PrivatePipeWire {
public:
    PrivatePipeWire() = default;
    ~PrivatePipeWire() { process_.stop(); }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    static bool available() { return !findProgram("pipewire").empty(); }

    // A daemon with what screen streams need and nothing else: no devices,
    // no D-Bus.
    static std::string configuration() {
        return "context.properties = {\n"
               "    core.daemon = true\n"
               "    core.name = pipewire-0\n"
               "    support.dbus = false\n"
               "}\n"
               "context.spa-libs = { support.* = support/libspa-support }\n"
               "context.modules = [\n"
               "    { name = libpipewire-module-protocol-native }\n"
               "    { name = libpipewire-module-access }\n"
               "    { name = libpipewire-module-client-node }\n"
               "    { name = libpipewire-module-adapter }\n"
               "    { name = libpipewire-module-link-factory }\n"
               "]\n";
    }

    // Starts the daemon and waits for its socket; false when it did not come.
    bool start() {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.path() / "run");
        fs::permissions(dir_.path() / "run", fs::perms::owner_all);
        std::ofstream(dir_.path() / "pipewire.conf") << configuration();
        ChildProcess::Options options;
        options.output = ChildProcess::Stream::discarded;
        options.errorFile = dir_.path() / "pipewire.log";
        options.input = "";
        options.environment = {"XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(),
                               "PIPEWIRE_RUNTIME_DIR=" + (dir_.path() / "run").string()};
        if (!process_.start({findProgram("pipewire"), "-c", (dir_.path() / "pipewire.conf").string()}, options))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(socketPath())) {
            if (process_.exited() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string socketPath() const { return (dir_.path() / "run" / "pipewire-0").string(); }

    // A new connection to the daemon, as a portal hands one over; -1 on
    // failure.
    int connect() const { return connectTo(socketPath()); }
    static int connectTo(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void stop() { process_.stop(); }

private:
    TempDir dir_;
    ChildProcess process_;
};

class PipeWireVideoSource {
public:
    struct Options {
        int width = 640;
        int height = 360;
        spa_video_format format = SPA_VIDEO_FORMAT_BGRx;
        // 0xRRGGBB of each half.
        std::uint32_t left = 0xcc3311;
        std::uint32_t right = 0x1144ee;
        // A whole picture in the stream's format (width * height * 4 bytes),
        // shown instead of the halves when given.
        std::vector<std::uint8_t> pixels;
    };

    explicit PipeWireVideoSource(Options options) : options_(options) {
        left_ = options.left;
        right_ = options.right;
    }
    ~PipeWireVideoSource() { stop(); }
    PipeWireVideoSource(const PipeWireVideoSource&) = delete;
    PipeWireVideoSource& operator=(const PipeWireVideoSource&) = delete;

    // Connects over `fd` and offers the stream; its node id, or 0.
    std::uint32_t start(int fd) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-source", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (!core_) {
            pw_thread_loop_unlock(loop_);
            return 0;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.param_changed = &PipeWireVideoSource::onParamChanged;
            events.process = &PipeWireVideoSource::onProcess;
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = &PipeWireVideoSource::onGlobal;
            return events;
        }();
        stream_ = pw_stream_new(core_, "test screen",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                  PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size =
            SPA_RECTANGLE(static_cast<std::uint32_t>(options_.width), static_cast<std::uint32_t>(options_.height));
        spa_fraction rate = SPA_FRACTION(0, 1);
        spa_fraction maxRate = SPA_FRACTION(30, 1);
        spa_fraction minRate = SPA_FRACTION(1, 1);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(options_.format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &minRate, &maxRate)));
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), &PipeWireVideoSource::onTimer, this);
        timespec first{0, 1};
        timespec every{0, 33'000'000};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &first, &every, false);
        pw_thread_loop_unlock(loop_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pw_thread_loop_lock(loop_);
            const std::uint32_t node = pw_stream_get_node_id(stream_);
            pw_thread_loop_unlock(loop_);
            if (node != SPA_ID_INVALID) {
                node_ = node;
                return node;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // What the screen shows from the next picture on.
    void paint(std::uint32_t left, std::uint32_t right) {
        left_ = left;
        right_ = right;
    }
    // Pictures sent so far.
    int sent() const { return sent_; }

    void stop() {
        if (!loop_) return;
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        readerLinks_.destroy();
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

private:
    static void onTimer(void* data, std::uint64_t) {
        auto* self = static_cast<PipeWireVideoSource*>(data);
        if (self->negotiated_) pw_stream_trigger_process(self->stream_);
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWireVideoSource*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        const int stride = self->options_.width * 4;
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * self->options_.height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(self->stream_, params, 1);
        self->negotiated_ = true;
    }

    static void onProcess(void* data) {
        auto* self = static_cast<PipeWireVideoSource*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer) return;
        spa_data& plane = buffer->buffer->datas[0];
        const int width = self->options_.width;
        const int stride = width * 4;
        if (plane.data && !self->options_.pixels.empty() && plane.maxsize >= self->options_.pixels.size()) {
            std::memcpy(plane.data, self->options_.pixels.data(), self->options_.pixels.size());
            plane.chunk->offset = 0;
            plane.chunk->stride = stride;
            plane.chunk->size = static_cast<std::uint32_t>(self->options_.pixels.size());
        } else if (plane.data && plane.maxsize >= static_cast<std::uint32_t>(stride * self->options_.height)) {
            auto* pixels = static_cast<std::uint8_t*>(plane.data);
            const bool rgb =
                self->options_.format == SPA_VIDEO_FORMAT_RGBx || self->options_.format == SPA_VIDEO_FORMAT_RGBA;
            const std::uint32_t left = self->left_;
            const std::uint32_t right = self->right_;
            for (int y = 0; y < self->options_.height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t c = x < width / 2 ? left : right;
                    std::uint8_t* p = pixels + y * stride + x * 4;
                    const std::uint8_t r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
                    p[0] = rgb ? r : b;
                    p[1] = g;
                    p[2] = rgb ? b : r;
                    p[3] = 0xff;
                }
            }
            plane.chunk->offset = 0;
            plane.chunk->stride = stride;
            plane.chunk->size = static_cast<std::uint32_t>(stride * self->options_.height);
        }
        pw_stream_queue_buffer(self->stream_, buffer);
        ++self->sent_;
    }

    // A reader of video appeared: once its input port shows, it is linked
    // to this source, as a session manager links a stream to the node it
    // targets.
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<PipeWireVideoSource*>(data);
        self->readerLinks_.onGlobal(self->core_, pw_stream_get_node_id(self->stream_), false, id, type, props);
    }

    Options options_;
    std::atomic<std::uint32_t> left_{0};
    std::atomic<std::uint32_t> right_{0};
    std::atomic<int> sent_{0};
    std::atomic<bool> negotiated_{false};
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_hook streamListener_{};
    spa_hook registryListener_{};
    VideoReaderLinks readerLinks_;
    std::uint32_t node_ = 0;
};

// What a session manager does for a screen stream, and nothing else: each
// video stream that appears on the daemon and asks to read is linked, once
// its input port shows, to the node it names as its target, else to one
// output node (a compositor's screen).
class PipeWireLinker {
public:
    PipeWireLinker() = default;
    ~PipeWireLinker() { stop(); }
    PipeWireLinker(const PipeWireLinker&) = delete;
    PipeWireLinker& operator=(const PipeWireLinker&) = delete;

    // Watches the daemon over `fd`; false when it cannot connect.
    bool start(int fd, std::uint32_t output) {
        output_ = output;
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-linker", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        if (core_) {
            static const pw_registry_events events = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = &PipeWireLinker::onGlobal;
                return e;
            }();
            registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
            pw_registry_add_listener(registry_, &listener_, &events, this);
        }
        pw_thread_loop_unlock(loop_);
        return core_ != nullptr;
    }

    int linked() const { return readerLinks_.linked(); }

    void stop() {
        if (!loop_) return;
        pw_thread_loop_stop(loop_);
        if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        readerLinks_.destroy();
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

private:
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<PipeWireLinker*>(data);
        self->readerLinks_.onGlobal(self->core_, self->output_, true, id, type, props);
    }

    std::uint32_t output_ = 0;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook listener_{};
    VideoReaderLinks readerLinks_;
};

}  // namespace vel::test
