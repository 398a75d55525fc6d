// Clicks on a wlroots desktop as a mouse would make them, through the
// compositor's virtual pointer protocol:
//
//   wl-virtual-pointer WIDTH HEIGHT click X Y [click X Y | drag X Y TO_X TO_Y ...]
//
// A drag presses the left button at X Y, moves in a few steps to TO_X TO_Y
// and lets go there. X and Y are in the desktop's layout, WIDTH by HEIGHT its size. The pointer
// exists only while this program runs; the seat gains a pointer with it,
// which clients take up once told, so the clicks wait a moment for them.
// Prints "done" once the compositor has read every click; status 1 and a
// line on standard error otherwise.

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !globals->manager) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

int fail(const char* why) {
    std::fprintf(stderr, "wl-virtual-pointer: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: WIDTH HEIGHT click X Y ...");
    const auto width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    // A click is a drag that does not move.
    struct Gesture {
        uint32_t x, y, toX, toY;
    };
    std::vector<Gesture> gestures;
    for (int i = 3; i < argc;) {
        const auto number = [&](int at) { return static_cast<uint32_t>(std::strtoul(argv[at], nullptr, 10)); };
        if (std::strcmp(argv[i], "click") == 0 && i + 2 < argc) {
            gestures.push_back({number(i + 1), number(i + 2), number(i + 1), number(i + 2)});
            i += 3;
        } else if (std::strcmp(argv[i], "drag") == 0 && i + 4 < argc) {
            gestures.push_back({number(i + 1), number(i + 2), number(i + 3), number(i + 4)});
            i += 5;
        } else {
            return fail("expected: click X Y or drag X Y TO_X TO_Y");
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return fail("cannot reach the Wayland display");
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) return fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    wl_display_roundtrip(display);
    // The clients learn of the seat's new pointer and bind it meanwhile.
    ::usleep(300 * 1000);
    uint32_t time = 1;
    for (const Gesture& gesture : gestures) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, gesture.x, gesture.y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        ::usleep(50 * 1000);
        zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        if (gesture.toX != gesture.x || gesture.toY != gesture.y) {
            constexpr int steps = 5;
            for (int step = 1; step <= steps; ++step) {
                const auto along = [&](uint32_t from, uint32_t to) {
                    return static_cast<uint32_t>(static_cast<int64_t>(from) +
                                                 (static_cast<int64_t>(to) - static_cast<int64_t>(from)) * step /
                                                     steps);
                };
                zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, along(gesture.x, gesture.toX),
                                                        along(gesture.y, gesture.toY), width, height);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                ::usleep(20 * 1000);
            }
        }
        zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) return fail("the compositor closed the connection");
        ::usleep(50 * 1000);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    if (globals.seat) wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    std::puts("done");
    return 0;
}
