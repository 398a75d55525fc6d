#pragma once

#include <memory>
#include <utility>

namespace vel {

class Hub;

// Wraps `f` so that it runs on `self` only while the hub that owns `self`
// still exists. A callback left on a service or the queue then goes quiet
// with the hub instead of reaching a part of it that is gone; the hub's
// parts live exactly as long as the hub.
template <class Self, class F>
auto whileHubLives(std::weak_ptr<Hub> hub, Self* self, F f) {
    return [hub = std::move(hub), self, f = std::move(f)](auto&&... args) mutable {
        if (const std::shared_ptr<Hub> strong = hub.lock()) f(*self, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace vel
