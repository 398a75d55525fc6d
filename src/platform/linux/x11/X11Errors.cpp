#include "platform/linux/x11/X11Errors.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace vel::x11 {

namespace {

std::mutex& errorsMutex() {
    static std::mutex mutex;
    return mutex;
}

struct Errors {
    unsigned long count = 0;
    int lastCode = 0;
};

std::map<Display*, Errors>& errorCounts() {
    static std::map<Display*, Errors> counts;
    return counts;
}

int countError(Display* display, XErrorEvent* error) {
    std::lock_guard lock(errorsMutex());
    Errors& errors = errorCounts()[display];
    ++errors.count;
    errors.lastCode = error ? error->error_code : 0;
    return 0;
}

Errors errorsOf(Display* display) {
    std::lock_guard lock(errorsMutex());
    auto it = errorCounts().find(display);
    return it == errorCounts().end() ? Errors{} : it->second;
}

}  // namespace

void installErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(countError); });
}

using Handler = int (*)(Display*, XErrorEvent*);

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    previous_ = reinterpret_cast<void (*)()>(XSetErrorHandler(countError));
    before_ = errorsOf(display_).count;
}

ErrorTrap::~ErrorTrap() {
    // Errors of the trapped requests are answered before the handler goes.
    XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<Handler>(previous_));
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    const Errors now = errorsOf(display_);
    if (now.count == before_) return false;
    code_ = now.lastCode;
    return true;
}

}  // namespace vel::x11
