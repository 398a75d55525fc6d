#include "platform/linux/wayland/WaylandOutputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace vel {

namespace {

struct Reading {
    zxdg_output_manager_v1* manager = nullptr;
    struct One {
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        WaylandOutput seen;
        // The mode's size in pixels and the scale, for a desktop without
        // xdg-output.
        int pixelsWide = 0;
        int pixelsHigh = 0;
        int scale = 1;
        bool logical = false;
    };
    std::vector<std::unique_ptr<One>> outputs;
};

void geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
              const char* make, const char* model, std::int32_t) {
    auto* one = static_cast<Reading::One*>(data);
    if (!one->logical) {
        one->seen.x = x;
        one->seen.y = y;
    }
    one->seen.make = make ? make : "";
    one->seen.model = model ? model : "";
}
void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* one = static_cast<Reading::One*>(data);
    one->pixelsWide = width;
    one->pixelsHigh = height;
}
void done(void*, wl_output*) {}
void scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Reading::One*>(data)->scale = std::max(1, factor);
}
void outputName(void* data, wl_output*, const char* name) {
    auto* one = static_cast<Reading::One*>(data);
    if (one->seen.name.empty() && name) one->seen.name = name;
}
void description(void*, wl_output*, const char*) {}
constexpr wl_output_listener outputListener{geometry, mode, done, scale, outputName, description};

void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* one = static_cast<Reading::One*>(data);
    one->logical = true;
    one->seen.x = x;
    one->seen.y = y;
}
void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* one = static_cast<Reading::One*>(data);
    one->logical = true;
    one->seen.width = width;
    one->seen.height = height;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    // The connector's name; it stands above wl_output's, which is the same
    // where both are sent.
    if (name) static_cast<Reading::One*>(data)->seen.name = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener xdgListener{logicalPosition, logicalSize, xdgDone, xdgName, xdgDescription};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* reading = static_cast<Reading*>(data);
    const std::string_view kind(interface);
    if (kind == wl_output_interface.name) {
        auto one = std::make_unique<Reading::One>();
        // Version 4 says the connector's name.
        one->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
        wl_output_add_listener(one->output, &outputListener, one.get());
        reading->outputs.push_back(std::move(one));
    } else if (kind == zxdg_output_manager_v1_interface.name && !reading->manager) {
        // Version 2 names the output.
        reading->manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registryListener{global, globalRemove};

}  // namespace

std::vector<WaylandOutput> readWaylandOutputs(const char* display) {
    wl_display* connection = wl_display_connect(display);
    if (!connection) return {};
    Reading reading;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &reading);
    // The globals; then what each output says of itself.
    bool read = wl_display_roundtrip(connection) >= 0;
    if (read && reading.manager) {
        for (const auto& one : reading.outputs) {
            one->xdg = zxdg_output_manager_v1_get_xdg_output(reading.manager, one->output);
            zxdg_output_v1_add_listener(one->xdg, &xdgListener, one.get());
        }
    }
    read = read && wl_display_roundtrip(connection) >= 0;
    std::vector<WaylandOutput> outputs;
    for (const auto& one : reading.outputs) {
        if (read) {
            WaylandOutput seen = one->seen;
            if (!one->logical) {
                seen.width = one->pixelsWide / one->scale;
                seen.height = one->pixelsHigh / one->scale;
            }
            outputs.push_back(std::move(seen));
        }
        if (one->xdg) zxdg_output_v1_destroy(one->xdg);
        if (wl_output_get_version(one->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(one->output);
        } else {
            wl_output_destroy(one->output);
        }
    }
    if (reading.manager) zxdg_output_manager_v1_destroy(reading.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return outputs;
}

std::optional<WaylandOutput> outputAt(const std::vector<WaylandOutput>& outputs, int x, int y, int width, int height) {
    for (const WaylandOutput& output : outputs) {
        if (output.x == x && output.y == y && output.width == width && output.height == height) return output;
    }
    return std::nullopt;
}

}  // namespace vel
