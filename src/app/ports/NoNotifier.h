#pragma once

#include <map>
#include <string>

#include "app/ports/Notifier.h"

namespace vel {

// Stands in where the desktop shows no notifications: nothing is posted, and
// it says it is not available.
class NoNotifier final : public Notifier {
public:
    void post(const std::string&, const std::string&, const std::string&, const std::string&,
              const std::map<std::string, std::string>&, NotificationSound) override {}
    void withdraw(const std::string&) override {}
    bool available() const override { return false; }
};

}  // namespace vel
