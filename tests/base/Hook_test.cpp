#include "base/Hook.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel {
namespace {

struct Doorbell {
    Hook<Doorbell, int> onRing;
    void ring(int times) { onRing(times); }
};
template <class H>
concept CallableByAnyone = requires(const H& hook) {
    hook(1);
};

TEST(HookTest, AHookIsCalledOnlyByItsOwnerAndAStaleWithdrawalLeavesTheNewListener) {
    static_assert(!CallableByAnyone<Hook<Doorbell, int>>);

    Doorbell door;
    door.ring(1);  // nobody listening yet: nothing happens
    std::vector<std::string> heard;
    const auto first = door.onRing.listen([&](int times) { heard.push_back("first " + std::to_string(times)); });
    door.ring(2);
    // A listener made later replaces the first; the first going away must
    // not take the new one with it.
    const auto second = door.onRing.listen([&](int times) { heard.push_back("second " + std::to_string(times)); });
    door.onRing.withdraw(first);
    EXPECT_TRUE(door.onRing);
    door.ring(3);
    door.onRing.withdraw(second);
    EXPECT_FALSE(door.onRing);
    door.ring(4);
    EXPECT_EQ(heard, (std::vector<std::string>{"first 2", "second 3"}));
}

// A front desk that asks the one clerk on duty for a room number.
struct FrontDesk {
    Hook<FrontDesk, std::optional<int>(const std::string& guest)> onAsk;
    std::optional<int> ask(const std::string& guest) const { return onAsk(guest); }
};

template <class H>
concept AskableByAnyone = requires(const H& hook) {
    hook(std::string("x"));
};

TEST(HookTest, AQuestionIsAskedOnlyByItsOwnerAndAnsweredByTheLatestListener) {
    static_assert(!AskableByAnyone<decltype(FrontDesk::onAsk)>);

    FrontDesk desk;
    EXPECT_EQ(desk.ask("Ada"), std::nullopt) << "nobody on duty: no answer";
    const auto first = desk.onAsk.listen([](const std::string&) { return std::optional<int>(1); });
    EXPECT_EQ(desk.ask("Ada"), 1);
    const auto second =
        desk.onAsk.listen([](const std::string& guest) { return std::optional<int>(int(guest.size()) + 100); });
    desk.onAsk.withdraw(first);  // the replaced clerk leaving must not take the new one along
    EXPECT_TRUE(desk.onAsk);
    EXPECT_EQ(desk.ask("Grace"), 105);
    desk.onAsk.withdraw(second);
    EXPECT_FALSE(desk.onAsk);
    EXPECT_EQ(desk.ask("Grace"), std::nullopt);
}

TEST(HookTest, AListenerMayWithdrawItselfWhileItAnswers) {
    FrontDesk desk;
    std::vector<std::string> heard;
    decltype(FrontDesk::onAsk)::Token token = 0;
    token = desk.onAsk.listen([&](const std::string& guest) {
        heard.push_back(guest);
        desk.onAsk.withdraw(token);
        return std::optional<int>(7);
    });
    EXPECT_EQ(desk.ask("Ada"), 7) << "the answer of a listener that withdrew while answering still counts";
    EXPECT_EQ(desk.ask("Grace"), std::nullopt);
    EXPECT_EQ(heard, std::vector<std::string>{"Ada"});
}

}  // namespace
}  // namespace vel
