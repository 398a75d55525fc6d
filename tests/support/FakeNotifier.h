#pragma once

// A notification server as the freedesktop Notifications interface behaves:
// Notify hands out a new non-zero id, or keeps the id it is asked to replace
// while that notification is still shown; CloseNotification removes one. The
// port's own ids map to the server's ids, as the D-Bus adapter keeps them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/ports/Notifier.h"

namespace vel::test {

class FakeNotifier final : public Notifier {
public:
    // The presenter answering a notification.
    using Notifier::announceResponse;

    struct Shown {
        std::string title;
        std::string body;
        std::string category;
        std::map<std::string, std::string> userInfo;
        std::uint32_t serverID = 0;
    };

    void post(const std::string& id, const std::string& title, const std::string& body, const std::string& category,
              const std::map<std::string, std::string>& userInfo, NotificationSound sound) override {
        ++notifyCalls;
        posted.push_back(id);
        std::uint32_t serverID = 0;
        if (auto known = ids_.find(id); known != ids_.end() && shown_.contains(known->second)) serverID = known->second;
        if (serverID == 0) serverID = next_++;
        shown_[serverID] = Shown{title, body, category, userInfo, serverID};
        ids_[id] = serverID;
        // A notification with a category rings unless it is told not to.
        if (!category.empty() && sound == NotificationSound::play) ++rings;
    }
    void withdraw(const std::string& id) override {
        auto known = ids_.find(id);
        if (known == ids_.end()) return;
        shown_.erase(known->second);
        ids_.erase(known);
        ++closeCalls;
    }
    void withdrawAllNow() override {
        closeCalls += static_cast<int>(ids_.size());
        shown_.clear();
        ids_.clear();
    }

    // The notification shown under a port id, if it is on screen.
    const Shown* find(const std::string& id) const {
        auto known = ids_.find(id);
        if (known == ids_.end()) return nullptr;
        auto it = shown_.find(known->second);
        return it == shown_.end() ? nullptr : &it->second;
    }
    std::size_t onScreen() const { return shown_.size(); }

    // Every port id posted, in order.
    std::vector<std::string> posted;
    int notifyCalls = 0;
    int closeCalls = 0;
    int rings = 0;

private:
    std::map<std::uint32_t, Shown> shown_;
    std::map<std::string, std::uint32_t> ids_;
    std::uint32_t next_ = 1;
};

}  // namespace vel::test
