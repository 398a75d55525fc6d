#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MainQueue.h"

// Xlib's own names, declared here so that this header leaves its macros
// (None, Bool, Status) out of files that also include Qt.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace vel {

// The one X connection the main thread's adapters share (the screens, the
// keys, the overlay's window-system needs), and the one pump that reads its
// events. Each adapter subscribes for the events it needs: the root
// window's event mask is the union of what the subscribers asked for, and
// every event read is offered to the subscribers in turn until one takes
// it. Once a batch of events has been read, each subscriber is told, so
// that several changes of one reconfiguration are acted on once.
//
// Connections on other threads (the capture workers, the redirection, the
// permission probe) and Qt's own stay apart: Xlib requests on one display
// from two threads would interleave.
//
// Main thread only.
class X11Connection : public std::enable_shared_from_this<X11Connection> {
public:
    // Connects to `displayName` ("" for $DISPLAY). Null when the server
    // cannot be reached.
    static std::shared_ptr<X11Connection> open(const std::string& displayName);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    unsigned long root() const { return root_; }

    // Reads events whenever the connection has some, on `queue`. Until then
    // (and after stopPump) they wait in the connection. Must be stopped
    // before the queue goes if the queue goes first.
    void pumpOn(MainQueue& queue);
    void stopPump();
    bool pumping() const { return queue_ != nullptr; }

    struct Handlers {
        // Returns whether the event was this subscriber's; the ones after it
        // are then not asked.
        std::function<bool(XEvent&)> event;
        // Every event of the batch has been offered.
        std::function<void()> settled;
    };

    // A subscription; ends with its owner. Its root events stay selected
    // only while it holds them.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        // Replaces the root window events this subscriber needs.
        void selectRootEvents(long mask);

    private:
        friend class X11Connection;
        struct Entry;
        Subscription(std::weak_ptr<X11Connection> connection, std::shared_ptr<Entry> entry);
        void reset();
        std::weak_ptr<X11Connection> connection_;
        std::shared_ptr<Entry> entry_;
    };

    Subscription subscribe(long rootEvents, Handlers handlers);

    // A request that waits for the server's answer may read events into
    // Xlib's queue, where the descriptor's readiness no longer shows them;
    // called after such a request, it has them handled on the next turn.
    void drainQueued();

    // The root window events all subscribers together need.
    long rootEvents() const;

private:
    X11Connection() = default;
    void applyRootEvents();
    void handleEvents();

    Display* display_ = nullptr;
    unsigned long root_ = 0;
    MainQueue* queue_ = nullptr;
    MainQueue::TaskId watch_ = 0;
    bool drainPosted_ = false;
    long selected_ = 0;
    std::vector<std::shared_ptr<Subscription::Entry>> entries_;
};

}  // namespace vel
