#pragma once

#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

#include "app/ports/SleepInhibitor.h"
#include "base/MainQueue.h"

namespace vel {

// Keeps the computer awake through a logind inhibitor lock ("idle:sleep",
// mode "block") on the system bus. logind hands back a descriptor; the lock
// lasts exactly as long as that descriptor is open, so releasing is closing
// it (and a crash releases it too).
//
// The request is asynchronous, so the main loop never waits for logind: hold()
// reports true from the moment it is asked for. A refusal is retried a second
// later for as long as the hold is still wanted; when the bus or logind itself
// is missing, every call is a silent no-op that reports false.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";
    static constexpr double retryDelay = 1.0;

    LogindSleepInhibitor(MainQueue& queue, QDBusConnection bus);
    ~LogindSleepInhibitor() override;

    bool hold(const std::string& reason) override;
    void release() override;

    // The lock is in force: logind answered and its descriptor is open.
    bool held() const { return fd_ >= 0; }
    // logind is known to be missing; nothing will be asked again.
    bool unavailable() const { return unavailable_; }

private:
    void request();
    void answered(int fd, bool serviceMissing);

    MainQueue& queue_;
    QDBusConnection bus_;
    std::string reason_;
    bool wanted_ = false;
    bool inFlight_ = false;
    bool unavailable_ = false;
    int fd_ = -1;
    MainQueue::TaskId retry_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
