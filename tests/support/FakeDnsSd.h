#pragma once

// A DNS-SD responder as the port describes one: every outcome arrives on a
// later turn of the queue, never from inside publish(), and nothing arrives
// for a registration that was dropped.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/MainQueue.h"
#include "connections/lan/DnsSdPublisher.h"

namespace vel::test {

class FakeDnsSd final : public DnsSdPublisher {
public:
    explicit FakeDnsSd(MainQueue& queue) : queue_(queue) {}

    // Whether the daemon answers: established when running, failed when not.
    bool running = true;
    // The next this many registrations meet the name already taken on the
    // network.
    int collisions = 0;
    std::vector<DnsSdService> published;

    std::unique_ptr<DnsSdRegistration> publish(const DnsSdService& service, Handler onEvent) override {
        published.push_back(service);
        auto registration = std::make_unique<Registration>();
        std::weak_ptr<bool> alive = registration->alive;
        Event outcome = running ? Event::established : Event::failed;
        if (running && collisions > 0) {
            --collisions;
            outcome = Event::collision;
        }
        queue_.post([alive, outcome, onEvent = std::move(onEvent)] {
            if (alive.lock()) onEvent(outcome);
        });
        return registration;
    }
    std::string alternativeName(std::string_view name) const override { return std::string(name) + " #2"; }

private:
    struct Registration final : DnsSdRegistration {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    MainQueue& queue_;
};

}  // namespace vel::test
