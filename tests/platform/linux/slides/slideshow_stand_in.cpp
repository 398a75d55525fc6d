// A slideshow window as a presentation program shows one, for the slides
// driver's tests: full-screen, of LibreOffice's slideshow window class, owned
// by this process. Started through a link named like the program's process,
// so the kernel gives it that name. Writes the name of every key it receives,
// one a line, to the file given, and runs until it is ended.
//
//   slideshow-stand-in FILE

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: slideshow-stand-in FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "a");
    Display* display = XOpenDisplay(nullptr);
    if (!out || !display) return 1;
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x204080;
    attributes.event_mask = KeyPressMask | FocusChangeMask | ExposureMask;
    const Window window = XCreateWindow(display, root, 0, 0, 400, 300, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "Slideshow");
    char instance[] = "libreoffice";
    char className[] = "LibreOffice 7.4";
    XClassHint hint{instance, className};
    XSetClassHint(display, window, &hint);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(display, window, &wm);
    const long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&full), 1);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(key);
        std::fprintf(out, "%s\n", name ? name : "?");
        std::fflush(out);
    }
}
