#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/Hook.h"
#include "base/MainQueue.h"

namespace vel {

// One stream of announcements: observers subscribe, the owner sends, each
// observer is called with what the owner sent. Main thread only.
template <class... Args>
class Signal {
public:
    using Token = std::uint64_t;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Returns a token for unsubscribe(); never 0.
    Token subscribe(std::function<void(Args...)> observer) {
        const Token token = next_++;
        observers_.emplace(token, std::move(observer));
        return token;
    }
    void unsubscribe(Token token) { observers_.erase(token); }

    // Calls every observer once, in the order they subscribed. An observer
    // may subscribe or unsubscribe while this runs: the ones present when
    // sending began are called unless they were removed meanwhile.
    void send(Args... args) const {
        if (observers_.empty()) return;
        std::vector<Token> tokens;
        tokens.reserve(observers_.size());
        for (const auto& entry : observers_) tokens.push_back(entry.first);
        for (Token token : tokens) {
            auto it = observers_.find(token);
            if (it == observers_.end()) continue;
            auto observer = it->second;
            observer(args...);
        }
    }

    std::size_t count() const { return observers_.size(); }

private:
    std::map<Token, std::function<void(Args...)>> observers_;
    Token next_ = 1;
};

// The "something is about to change" stream. Views subscribe to redraw on the
// next turn of the loop; the hub sends it before every published assignment
// and whenever a view edits a plain field it shows.
using ChangeNotifier = Signal<>;

// A property whose every assignment is announced before it takes effect, also
// when the new value equals the old one, because a view bound two ways must
// hear about its own write. Anyone may read and observe it; only `Owner` may
// assign it, so every change goes through one of the owner's intents.
// Without an owner (`void`) anyone may assign it.
template <class T, class Owner = void>
class Published;

template <class T>
class PublishedValue {
public:
    using Token = std::uint64_t;

    PublishedValue(ChangeNotifier& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    PublishedValue(const PublishedValue&) = delete;
    PublishedValue& operator=(const PublishedValue&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Receives each assigned value before it is stored.
    Token subscribe(std::function<void(const T&)> subscriber) { return subscribers_.subscribe(std::move(subscriber)); }
    void unsubscribe(Token token) { subscribers_.unsubscribe(token); }

protected:
    ~PublishedValue() = default;

    // The owner's stream, then this property's subscribers with the new value,
    // then the assignment.
    void set(T value) {
        owner_.send();
        subscribers_.send(value);
        value_ = std::move(value);
    }

    // For values recomputed on a timer: no announcement when nothing changed,
    // so views are not redrawn every second. Returns whether it assigned.
    bool setIfChanged(T value) {
        if (value == value_) return false;
        set(std::move(value));
        return true;
    }

private:
    ChangeNotifier& owner_;
    T value_;
    Signal<const T&> subscribers_;
};

template <class T, class Owner>
class Published : public PublishedValue<T> {
public:
    using PublishedValue<T>::PublishedValue;

private:
    friend Owner;
    using PublishedValue<T>::set;
    using PublishedValue<T>::setIfChanged;
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }
};

template <class T>
class Published<T, void> : public PublishedValue<T> {
public:
    using PublishedValue<T>::PublishedValue;
    using PublishedValue<T>::set;
    using PublishedValue<T>::setIfChanged;
    Published& operator=(T value) {
        this->set(std::move(value));
        return *this;
    }
};

// Folds every announcement of one turn of the loop into a single call on the
// next turn: a view that redraws on it draws once however many properties a
// request changed. Must not outlive the notifier it listens to; once it is
// destroyed a pending call is dropped.
class CoalescedChanges {
public:
    CoalescedChanges(ChangeNotifier& source, MainQueue& queue, std::function<void()> onChanges)
        : source_(source), queue_(queue), state_(std::make_shared<State>()) {
        state_->onChanges = std::move(onChanges);
        token_ = source_.subscribe([this] { schedule(); });
    }
    ~CoalescedChanges() { source_.unsubscribe(token_); }
    CoalescedChanges(const CoalescedChanges&) = delete;
    CoalescedChanges& operator=(const CoalescedChanges&) = delete;

private:
    struct State {
        bool pending = false;
        std::function<void()> onChanges;
    };

    void schedule() {
        if (state_->pending) return;
        state_->pending = true;
        queue_.post([weak = std::weak_ptr<State>(state_)] {
            auto state = weak.lock();
            if (!state) return;
            state->pending = false;
            auto onChanges = state->onChanges;
            onChanges();
        });
    }

    ChangeNotifier& source_;
    MainQueue& queue_;
    std::shared_ptr<State> state_;
    ChangeNotifier::Token token_ = 0;
};

}  // namespace vel
