// Three browser guests wait and the presenter double-clicks the first card's
// Allow with the real pointer (XTest), on openbox without a compositor and on
// xfwm4 compositing itself: the first click lets that guest in, and the
// second, landing on the card that slid into its place, lets nobody else in.
// A deliberate click on that card a moment later still answers it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "AccessibleVellora.h"
#include "VelloraProcess.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "support/AtSpi.h"

// clang-format off
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::AtSpi;
using test::Manager;

struct Desktop {
    Manager manager;
    bool compositor;
};

class VelloraRequestClicksTest : public test::AccessibleVelloraTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        if (auto why = test::WindowManager::missing(GetParam().manager)) GTEST_SKIP() << *why;
        launch({"--browser-guests"});
        if (IsSkipped() || HasFatalFailure()) return;
        std::optional<std::string> link;
        ASSERT_TRUE(AtSpi::waitFor(
            [&] { return (link = test::lineAfter(vellora_.output(), "Any browser: ")).has_value(); }, 20))
            << vellora_.output();
        const auto tokenAt = link->find("/plain/?t=");
        ASSERT_NE(tokenAt, std::string::npos) << *link;
        token_ = link->substr(tokenAt + 10);
    }
    void beforeLaunch() override {
        ASSERT_TRUE(manager_.start(x_, GetParam().manager, GetParam().compositor)) << manager_.failure;
    }

    std::string join(const std::string& client, const std::string& name) {
        credentials_[client] = crypto::hexLower(crypto::randomBytes(32));
        const Json body{{"client", client}, {"credential", credentials_[client]}, {"name", name}};
        return test::admissionOf(test::httpPost(port_, "/plain/api/join?t=" + token_, body.dump()));
    }
    std::string admission(const std::string& client) {
        return test::admissionOf(test::httpGet(port_, "/plain/api/state?client=" + client + "&t=" + token_,
                                               {{"X-Vellora-Controller", credentials_[client]}}));
    }
    // The centre of the Allow button on the card of `name`, on the screen.
    std::optional<std::pair<int, int>> allowOf(const std::string& name) {
        const auto card = atspi_.find(app_, ATSPI_ROLE_PANEL, QString::fromStdString(name + " wants to draw"), 2);
        const auto allow = card ? atspi_.find(*card, ATSPI_ROLE_PUSH_BUTTON, "Allow", 2) : std::nullopt;
        const auto box = allow ? atspi_.extents(*allow) : std::nullopt;
        if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
        return std::pair{box->x + box->width / 2, box->y + box->height / 2};
    }

    test::WindowManager manager_;
    std::string token_;
    std::map<std::string, std::string> credentials_;
};

INSTANTIATE_TEST_SUITE_P(Desktops, VelloraRequestClicksTest,
                         ::testing::Values(Desktop{Manager::openbox, false}, Desktop{Manager::xfwm4, true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(test::managerName(info.param.manager)) +
                                    (info.param.compositor ? "_composited" : "_uncomposited");
                         });

TEST_P(VelloraRequestClicksTest, ADoubleClickOnAllowLetsInOnlyTheDeviceItWasAimedAt) {
    for (const auto& [client, name] : {std::pair{"g1", "Ana"}, std::pair{"g2", "Bo"}, std::pair{"g3", "Cy"}})
        ASSERT_EQ(join(client, name), "pending") << vellora_.output();
    ASSERT_TRUE(atspi_.find(app_, ATSPI_ROLE_PANEL, "Requests: 3 devices want to draw")) << vellora_.output();
    std::optional<std::pair<int, int>> first;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (first = allowOf("Ana")).has_value(); }, 20)) << vellora_.output();
    // The window takes the pointer and the keyboard as a person's click gives
    // them, and the cards that just came have had their moment.
    const auto strip = atspi_.find(app_, ATSPI_ROLE_PANEL, "Requests: 3 devices want to draw");
    const auto heading = strip ? atspi_.extents(*strip) : std::nullopt;
    ASSERT_TRUE(heading);
    x_.click(heading->x + heading->width - 8, heading->y + 8);
    AtSpi::waitFor([] { return false; }, 1.5);

    x_.click(first->first, first->second);
    ASSERT_TRUE(AtSpi::waitFor([&] { return admission("g1") == "approved"; }, 20)) << vellora_.output();
    // The card answered, Bo's slides into its place under the pointer, and
    // the second click of the double click follows as a person's does,
    // within the desktop's double-click time of the first.
    AtSpi::waitFor([] { return false; }, 0.2);
    x_.click(first->first, first->second);
    AtSpi::waitFor([] { return false; }, 1.5);
    EXPECT_EQ(admission("g2"), "pending") << "the second click let in a device the presenter never saw";
    EXPECT_EQ(admission("g3"), "pending");

    // Aimed at Bo's card once it has been in view a moment, a click answers it.
    std::optional<std::pair<int, int>> second;
    ASSERT_TRUE(AtSpi::waitFor([&] { return (second = allowOf("Bo")).has_value(); }, 20));
    x_.click(second->first, second->second);
    EXPECT_TRUE(AtSpi::waitFor([&] { return admission("g2") == "approved"; }, 20)) << vellora_.output();
    EXPECT_EQ(admission("g3"), "pending");
}

}  // namespace
}  // namespace vel
