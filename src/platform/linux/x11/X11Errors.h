#pragma once

// Xlib's default error handler ends the process on any protocol error. Our
// connections report errors instead: a request that may be refused (a grab
// someone else holds, a window that went away) is wrapped in an ErrorTrap.

typedef struct _XDisplay Display;

namespace vel::x11 {

// Replaces Xlib's fatal default once per process; errors are counted per
// connection instead. Idempotent.
void installErrorHandler();

// Counts the errors of one connection between construction and failed(),
// which waits for the server to answer every request sent so far. A toolkit
// may have put its own handler in place since installErrorHandler() (Qt's
// X11 platform does), so ours is put back for the trap's lifetime.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool failed();
    // The X error code of the latest error failed() saw (BadAccess for a
    // grab someone else holds), 0 when there was none.
    int code() const { return code_; }

private:
    Display* display_;
    unsigned long before_;
    int code_ = 0;
    // The handler that was in place, as a plain function pointer: Xlib's
    // error event type cannot be named without its header.
    void (*previous_)() = nullptr;
};

}  // namespace vel::x11
