#pragma once

#include <memory>
#include <utility>

namespace vel {

// What a callback left on a service or the queue watches to know whether the
// part it reaches still exists: a weak reference to anything that lives
// exactly as long as that part (the hub, or a token a controller holds).
using LifeWatch = std::weak_ptr<const void>;

// Held by a controller whose parts hand out callbacks; declared after those
// parts, so it goes first and the callbacks are quiet while the parts go.
class LifeToken {
public:
    LifeWatch watch() const { return token_; }

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

// Wraps `f` so that it runs on `self` only while `owner` still exists. A
// callback left on a service or the queue then goes quiet with its owner
// instead of reaching a part that is gone.
template <class Self, class F>
auto whileAlive(LifeWatch owner, Self* self, F f) {
    return [owner = std::move(owner), self, f = std::move(f)](auto&&... args) mutable {
        if (const std::shared_ptr<const void> strong = owner.lock()) f(*self, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace vel
