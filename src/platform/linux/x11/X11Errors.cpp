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

std::map<Display*, unsigned long>& errorCounts() {
    static std::map<Display*, unsigned long> counts;
    return counts;
}

int countError(Display* display, XErrorEvent*) {
    std::lock_guard lock(errorsMutex());
    ++errorCounts()[display];
    return 0;
}

unsigned long errorsOf(Display* display) {
    std::lock_guard lock(errorsMutex());
    auto it = errorCounts().find(display);
    return it == errorCounts().end() ? 0 : it->second;
}

}  // namespace

void installErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(countError); });
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    before_ = errorsOf(display_);
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return errorsOf(display_) != before_;
}

}  // namespace vel::x11
