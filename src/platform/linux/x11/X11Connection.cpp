#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "platform/linux/x11/X11Errors.h"

namespace vel {

struct X11Connection::Subscription::Entry {
    Handlers handlers;
    long rootEvents = 0;
    // Cleared when the subscription ends, so a batch under way skips it.
    bool active = true;
};

std::shared_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    x11::installErrorHandler();
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    std::shared_ptr<X11Connection> connection(new X11Connection());
    connection->display_ = display;
    connection->root_ = DefaultRootWindow(display);
    return connection;
}

X11Connection::~X11Connection() {
    stopPump();
    for (const auto& entry : entries_) entry->active = false;
    if (display_) XCloseDisplay(display_);
}

void X11Connection::pumpOn(MainQueue& queue) {
    if (queue_) return;
    queue_ = &queue;
    std::weak_ptr<X11Connection> weak = weak_from_this();
    watch_ = queue.watch(ConnectionNumber(display_), MainQueue::readable, [weak](unsigned) {
        // Held for the batch: a subscriber may drop the last other owner.
        if (const auto self = weak.lock()) self->handleEvents();
    });
    // Events that came before the pump wait in Xlib's queue already.
    drainQueued();
}

void X11Connection::stopPump() {
    if (!queue_) return;
    queue_->cancel(watch_);
    queue_ = nullptr;
    watch_ = 0;
    drainPosted_ = false;
}

X11Connection::Subscription X11Connection::subscribe(long rootEvents, Handlers handlers) {
    auto entry = std::make_shared<Subscription::Entry>();
    entry->handlers = std::move(handlers);
    entry->rootEvents = rootEvents;
    entries_.push_back(entry);
    applyRootEvents();
    return Subscription(weak_from_this(), std::move(entry));
}

long X11Connection::rootEvents() const {
    long mask = 0;
    for (const auto& entry : entries_) mask |= entry->rootEvents;
    return mask;
}

void X11Connection::applyRootEvents() {
    // A client has one event mask per window: a subscriber's selection would
    // otherwise replace another's.
    const long wanted = rootEvents();
    if (wanted == selected_) return;
    selected_ = wanted;
    XSelectInput(display_, root_, wanted);
    XFlush(display_);
}

void X11Connection::drainQueued() {
    if (!queue_ || drainPosted_ || XQLength(display_) == 0) return;
    drainPosted_ = true;
    std::weak_ptr<X11Connection> weak = weak_from_this();
    queue_->post([weak] {
        if (const auto self = weak.lock(); self && self->queue_) self->handleEvents();
    });
}

void X11Connection::handleEvents() {
    drainPosted_ = false;
    // Those subscribed when the batch began; one that ends meanwhile is
    // skipped, one that begins waits for the next batch.
    const std::vector<std::shared_ptr<Subscription::Entry>> subscribers = entries_;
    while (queue_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        for (const auto& entry : subscribers) {
            if (entry->active && entry->handlers.event && entry->handlers.event(event)) break;
        }
    }
    for (const auto& entry : subscribers) {
        if (entry->active && entry->handlers.settled) entry->handlers.settled();
    }
    drainQueued();
}

X11Connection::Subscription::Subscription(std::weak_ptr<X11Connection> connection, std::shared_ptr<Entry> entry)
    : connection_(std::move(connection)), entry_(std::move(entry)) {}

X11Connection::Subscription::~Subscription() {
    reset();
}

X11Connection::Subscription::Subscription(Subscription&& other) noexcept
    : connection_(std::move(other.connection_)), entry_(std::move(other.entry_)) {}

X11Connection::Subscription& X11Connection::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        connection_ = std::move(other.connection_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void X11Connection::Subscription::selectRootEvents(long mask) {
    const auto connection = connection_.lock();
    if (!entry_ || !connection) return;
    entry_->rootEvents = mask;
    connection->applyRootEvents();
}

void X11Connection::Subscription::reset() {
    if (!entry_) return;
    entry_->active = false;
    if (const auto connection = connection_.lock()) {
        std::erase(connection->entries_, entry_);
        connection->applyRootEvents();
    }
    entry_.reset();
    connection_.reset();
}

}  // namespace vel
