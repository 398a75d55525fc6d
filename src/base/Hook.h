#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace vel {

namespace detail {

// The one registered listener of a hook and its token.
template <class Signature>
class HookSlot {
public:
    using Token = std::uint64_t;

    HookSlot() = default;
    HookSlot(const HookSlot&) = delete;
    HookSlot& operator=(const HookSlot&) = delete;

    // Returns a token for withdraw(); never 0.
    Token listen(std::function<Signature> listener) {
        listener_ = std::move(listener);
        token_ = next_++;
        return token_;
    }
    void withdraw(Token token) {
        if (token != token_) return;
        listener_ = nullptr;
        token_ = 0;
    }
    explicit operator bool() const { return static_cast<bool>(listener_); }

protected:
    ~HookSlot() = default;
    // A copy, so the listener may withdraw or replace itself while it runs.
    std::function<Signature> current() const { return listener_; }

private:
    std::function<Signature> listener_;
    Token token_ = 0;
    Token next_ = 1;
};

}  // namespace detail

// A call its owner makes out to the one object that listens for it (the
// window layer, the tray, the controller that drives a port), which registers
// itself once and withdraws when it goes. Only `Owner` makes the call; a
// listener registered later replaces an earlier one, and withdrawing with a
// replaced token changes nothing. Nothing happens while nobody listens.
//
// A port declares its hooks with itself as the owner and hands its
// implementations protected `announce…` calls, since friendship does not
// pass to them.
template <class Owner, class... Args>
class Hook : public detail::HookSlot<void(Args...)> {
private:
    friend Owner;
    void operator()(Args... args) const {
        if (auto listener = this->current()) listener(args...);
    }
};

// The same for a question its owner asks the one object that answers it: the
// answer comes back, and a default-made one (an empty optional) while nobody
// listens.
template <class Owner, class Result, class... Args>
class Hook<Owner, Result(Args...)> : public detail::HookSlot<Result(Args...)> {
private:
    friend Owner;
    Result operator()(Args... args) const {
        if (auto listener = this->current()) return listener(args...);
        return Result{};
    }
};

}  // namespace vel
