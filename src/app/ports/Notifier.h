#pragma once

#include <map>
#include <string>

#include "base/Hook.h"

namespace vel {

// Whether a notification of a category rings: the presenter hears a request
// once, not again each time it is shown anew or updated.
enum class NotificationSound { play, silent };

// The desktop's notifications with action buttons. Responses arrive on the
// main queue.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Posts or replaces the notification with this id. A notification with a
    // category plays the desktop's sound unless told to be silent; one
    // without a category never does.
    virtual void post(const std::string& id, const std::string& title, const std::string& body,
                      const std::string& category, const std::map<std::string, std::string>& userInfo,
                      NotificationSound sound) = 0;
    // Withdraws it, shown or not; unknown ids are ignored.
    virtual void withdraw(const std::string& id) = 0;
    // The program is about to end: every notification still shown is
    // withdrawn before this returns, as far as the desktop answers in a
    // moment, since nothing would be left to hear an answer to it.
    virtual void withdrawAllNow() {}
    // False where the desktop shows no notifications at all, so the windows
    // say requests wait there instead.
    virtual bool available() const { return true; }

    // The presenter chose an action ("allow", "deny", or "" for the
    // notification itself) on the notification with this user information.
    Hook<Notifier, const std::string&, const std::map<std::string, std::string>&> onResponse;

protected:
    void announceResponse(const std::string& action, const std::map<std::string, std::string>& userInfo) const {
        onResponse(action, userInfo);
    }
};

}  // namespace vel
