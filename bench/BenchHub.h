#pragma once
// The hub's surroundings for the benchmarks.

#include <functional>
#include <memory>
#include <vector>

#include "app/Hub.h"
#include "app/ports/Screens.h"
#include "base/MemorySettings.h"
#include "base/PollLoop.h"

namespace vel::bench {

// One large display, as a presenter's desk has.
class OneScreen final : public ScreenSource {
public:
    std::vector<Screen> screens() const override {
        return {Screen{42, "Studio Display", {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}};
    }
    ScreenPoint pointer() const override { return {}; }
};

// None of the desktop's services but one large display; the server, once
// started, on a port the system picks, on loopback only.
inline HubServices roomServices(MainQueue& queue, const Clock& clock, Settings& settings) {
    HubServices services(ServiceMode::withoutServices, queue, clock, settings);
    services.screens = std::make_shared<OneScreen>();
    services.serverPort = 0;
    services.serverBind = BindAddress::loopbackOnly;
    return services;
}

// A hub in such a room on a poll loop of its own, timed by `ClockType`: a
// ManualClock where only the hub's own work counts, a SystemClock where
// devices talk to it for real.
template <typename ClockType>
struct BenchHub {
    // `amend` gives the room more of the desktop's services before the hub
    // is made.
    explicit BenchHub(const std::function<void(HubServices&)>& amend = {}) : hub(made(amend)) {}

    ClockType clock;
    PollLoop loop{clock};
    MemorySettings settings;
    std::shared_ptr<Hub> hub;

private:
    std::shared_ptr<Hub> made(const std::function<void(HubServices&)>& amend) {
        HubServices services = roomServices(loop, clock, settings);
        if (amend) amend(services);
        return Hub::create(std::move(services));
    }
};

}  // namespace vel::bench
