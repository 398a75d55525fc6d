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
// which waits for the server to answer every request sent so far.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    bool failed();
    // The X error code of the latest error failed() saw (BadAccess for a
    // grab someone else holds), 0 when there was none.
    int code() const { return code_; }

private:
    Display* display_;
    unsigned long before_;
    int code_ = 0;
};

}  // namespace vel::x11
