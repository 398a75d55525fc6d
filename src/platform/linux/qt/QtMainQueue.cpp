#include "platform/linux/qt/QtMainQueue.h"

#include <poll.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace vel {

namespace {

// Whole milliseconds, rounded up so that nothing runs before its time.
std::chrono::milliseconds toMilliseconds(double seconds, double minimum) {
    double ms = std::ceil(std::max(seconds, minimum) * 1000.0);
    if (!(ms < static_cast<double>(INT_MAX))) ms = INT_MAX;  // NaN and huge delays alike
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

// Cancelled timers and notifiers may be the sender whose signal is being
// delivered right now, so they are silenced at once and deleted later.
void retire(QObject* object) {
    object->disconnect();
    object->deleteLater();
}

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() {
    // The context's children are the timers and notifiers; deleting it also
    // discards posted tasks that have not run.
    context_.reset();
}

void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(
        context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

MainQueue::TaskId QtMainQueue::postAfter(double seconds, Task task) {
    return addTimer(seconds, false, std::move(task));
}

MainQueue::TaskId QtMainQueue::repeating(double interval, Task task) {
    return addTimer(interval, true, std::move(task));
}

MainQueue::TaskId QtMainQueue::addTimer(double seconds, bool repeats, Task task) {
    const TaskId id = nextId_++;
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    // A zero interval would spin; a millisecond is the shortest anything needs.
    timer->setInterval(toMilliseconds(seconds, repeats ? 0.001 : 0.0));
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id] { fire(id); });
    timers_.emplace(id, Timer{timer, std::make_shared<Task>(std::move(task))});
    timer->start();
    return id;
}

void QtMainQueue::fire(TaskId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The task may cancel its own timer; keep it alive until it returns.
    auto task = it->second.task;
    if (it->second.timer->isSingleShot()) {
        retire(it->second.timer);
        timers_.erase(it);
    }
    (*task)();
}

MainQueue::TaskId QtMainQueue::watch(int fd, unsigned events, std::function<void(unsigned)> onReady) {
    const TaskId id = nextId_++;
    // Made without a descriptor and enabled only for what is wanted: a notifier
    // that registers and unregisters at once would, on Qt's plain Unix
    // dispatcher, take another watch's registration of the same descriptor
    // with it.
    auto* read = new QSocketNotifier(QSocketNotifier::Read, context_.get());
    auto* write = new QSocketNotifier(QSocketNotifier::Write, context_.get());
    read->setSocket(static_cast<qintptr>(fd));
    write->setSocket(static_cast<qintptr>(fd));
    read->setEnabled((events & readable) != 0);
    write->setEnabled((events & writable) != 0);
    QObject::connect(read, &QSocketNotifier::activated, context_.get(), [this, id] { dispatch(id); });
    QObject::connect(write, &QSocketNotifier::activated, context_.get(), [this, id] { dispatch(id); });
    watches_.emplace(
        id, Watch{fd, events, read, write, std::make_shared<std::function<void(unsigned)>>(std::move(onReady))});
    return id;
}

void QtMainQueue::updateWatch(TaskId id, unsigned events) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    it->second.events = events;
    it->second.read->setEnabled((events & readable) != 0);
    it->second.write->setEnabled((events & writable) != 0);
}

void QtMainQueue::dispatch(TaskId id) {
    auto it = watches_.find(id);
    if (it == watches_.end() || it->second.events == 0) return;
    // The notifiers do not say whether they woke for data or for an error, and
    // a hang-up wakes only the read side. Asking the descriptor itself gives
    // the same flags as the poll loop: an error counts as every wanted event.
    const unsigned wanted = it->second.events;
    pollfd p{it->second.fd, 0, 0};
    if (wanted & readable) p.events |= POLLIN;
    if (wanted & writable) p.events |= POLLOUT;
    if (::poll(&p, 1, 0) <= 0) return;
    unsigned flags = 0;
    if (p.revents & POLLIN) flags |= readable;
    if (p.revents & POLLOUT) flags |= writable;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= wanted;
    flags &= wanted;
    if (flags == 0) return;
    auto onReady = it->second.onReady;
    (*onReady)(flags);
}

void QtMainQueue::cancel(TaskId id) {
    if (auto t = timers_.find(id); t != timers_.end()) {
        t->second.timer->stop();
        retire(t->second.timer);
        timers_.erase(t);
        return;
    }
    if (auto w = watches_.find(id); w != watches_.end()) {
        // Disabled at once: the owner usually closes the descriptor next, and
        // an enabled notifier on a closed descriptor would be polled again.
        w->second.read->setEnabled(false);
        w->second.write->setEnabled(false);
        retire(w->second.read);
        retire(w->second.write);
        watches_.erase(w);
    }
}

}  // namespace vel
