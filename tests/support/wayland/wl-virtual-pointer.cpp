// Clicks on a wlroots desktop or KWin as a mouse would make them, through the
// compositor's virtual pointer protocol (wlroots) or its fake input (KWin):
//
//   wl-virtual-pointer WIDTH HEIGHT click X Y [click X Y | drag X Y TO_X TO_Y |
//                                              chord KEY[,KEY...] ...]
//
// A drag presses the left button at X Y, moves in a few steps to TO_X TO_Y
// and lets go there. X and Y are in the desktop's layout, WIDTH by HEIGHT its size. A chord
// presses the keys (Linux input key codes) in order and lets them go in
// reverse; KWin's fake input only. The pointer exists only while this
// program runs; the seat gains a pointer with it, which clients take up once
// told, so the clicks wait a moment for them. Prints "done" once the
// compositor has read every gesture; status 1 and a line on standard error
// otherwise.

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwin-fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    uint32_t fakeInputVersion = 0;
    wl_seat* seat = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !globals->manager) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !globals->fakeInput) {
        // Absolute motion came with version 3, keys with 4.
        globals->fakeInputVersion = std::min<uint32_t>(version, 4);
        globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, globals->fakeInputVersion));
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
    // A click is a drag that does not move; a chord has keys and no place.
    struct Gesture {
        uint32_t x, y, toX, toY;
        std::vector<uint32_t> keys;
    };
    std::vector<Gesture> gestures;
    for (int i = 3; i < argc;) {
        const auto number = [&](int at) { return static_cast<uint32_t>(std::strtoul(argv[at], nullptr, 10)); };
        if (std::strcmp(argv[i], "click") == 0 && i + 2 < argc) {
            gestures.push_back({number(i + 1), number(i + 2), number(i + 1), number(i + 2), {}});
            i += 3;
        } else if (std::strcmp(argv[i], "drag") == 0 && i + 4 < argc) {
            gestures.push_back({number(i + 1), number(i + 2), number(i + 3), number(i + 4), {}});
            i += 5;
        } else if (std::strcmp(argv[i], "chord") == 0 && i + 1 < argc) {
            Gesture chord{0, 0, 0, 0, {}};
            for (const char* at = argv[i + 1]; *at;) {
                char* end = nullptr;
                chord.keys.push_back(static_cast<uint32_t>(std::strtoul(at, &end, 10)));
                if (end == at) return fail("a chord is key codes joined by commas");
                at = *end == ',' ? end + 1 : end;
            }
            gestures.push_back(chord);
            i += 2;
        } else {
            return fail("expected: click X Y, drag X Y TO_X TO_Y or chord KEY,KEY...");
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return fail("cannot reach the Wayland display");
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager && !globals.fakeInput)
        return fail("the compositor offers neither zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input");
    if (!globals.manager && globals.fakeInputVersion < 4)
        return fail("KWin's fake input is older than version 4: no absolute motion or keys");
    const bool chords = std::any_of(gestures.begin(), gestures.end(), [](const Gesture& g) { return !g.keys.empty(); });
    if (globals.manager && chords) return fail("chords need KWin's fake input");

    zwlr_virtual_pointer_v1* pointer = nullptr;
    if (globals.manager) {
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    } else {
        // KWin admits the device's events once it has said who it is.
        org_kde_kwin_fake_input_authenticate(globals.fakeInput, "wl-virtual-pointer", "test input");
    }
    if (wl_display_roundtrip(display) < 0) return fail("the compositor closed the connection");
    // The clients learn of the seat's new pointer and bind it meanwhile.
    ::usleep(300 * 1000);
    uint32_t time = 1;
    const auto moveTo = [&](uint32_t x, uint32_t y) {
        if (pointer) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else {
            org_kde_kwin_fake_input_pointer_motion_absolute(globals.fakeInput, wl_fixed_from_int(static_cast<int>(x)),
                                                            wl_fixed_from_int(static_cast<int>(y)));
        }
    };
    const auto leftButton = [&](uint32_t state) {
        if (pointer) {
            zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT, state);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else {
            org_kde_kwin_fake_input_button(globals.fakeInput, BTN_LEFT, state);
        }
    };
    for (const Gesture& gesture : gestures) {
        if (!gesture.keys.empty()) {
            for (const uint32_t key : gesture.keys) {
                org_kde_kwin_fake_input_keyboard_key(globals.fakeInput, key, WL_KEYBOARD_KEY_STATE_PRESSED);
                wl_display_roundtrip(display);
                ::usleep(30 * 1000);
            }
            for (auto key = gesture.keys.rbegin(); key != gesture.keys.rend(); ++key) {
                org_kde_kwin_fake_input_keyboard_key(globals.fakeInput, *key, WL_KEYBOARD_KEY_STATE_RELEASED);
                wl_display_roundtrip(display);
                ::usleep(30 * 1000);
            }
            if (wl_display_roundtrip(display) < 0) return fail("the compositor closed the connection");
            continue;
        }
        moveTo(gesture.x, gesture.y);
        wl_display_roundtrip(display);
        ::usleep(50 * 1000);
        leftButton(WL_POINTER_BUTTON_STATE_PRESSED);
        if (gesture.toX != gesture.x || gesture.toY != gesture.y) {
            constexpr int steps = 5;
            for (int step = 1; step <= steps; ++step) {
                const auto along = [&](uint32_t from, uint32_t to) {
                    return static_cast<uint32_t>(static_cast<int64_t>(from) +
                                                 (static_cast<int64_t>(to) - static_cast<int64_t>(from)) * step /
                                                     steps);
                };
                moveTo(along(gesture.x, gesture.toX), along(gesture.y, gesture.toY));
                wl_display_roundtrip(display);
                ::usleep(20 * 1000);
            }
        }
        leftButton(WL_POINTER_BUTTON_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) return fail("the compositor closed the connection");
        ::usleep(50 * 1000);
    }
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (globals.manager) zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    if (globals.fakeInput) org_kde_kwin_fake_input_destroy(globals.fakeInput);
    if (globals.seat) wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    std::puts("done");
    return 0;
}
