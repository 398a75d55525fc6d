#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "drawing/DrawingModel.h"
#include "support/DrawnStrokes.h"
#include "support/InkCommands.h"

namespace vel::test {

// A model on a manual clock that counts its notifications, so every test can
// check that an accepted command notified exactly once and a rejected one left
// no trace.
class DrawingModelTest : public ::testing::Test {
protected:
    static constexpr double kStart = 1700000000.0;

    // `strokeTextBudget`: the bytes the drawing's strokes may take.
    explicit DrawingModelTest(std::size_t strokeTextBudget = DrawingModel::strokeTextLimit)
        : model(clock, strokeTextBudget) {
        model.onChange.listen([this] {
            ++notifications;
            seenRevision = model.revision();
        });
    }

    // Applies and returns whether the command notified; checks that revision
    // and onChange moved together, once at most.
    bool apply(const InkCommand& command, const std::string& client = "a") {
        const std::int64_t before = model.revision();
        const int notifiedBefore = notifications;
        model.apply(command, client);
        const std::int64_t delta = model.revision() - before;
        EXPECT_LE(delta, 1) << command.kind;
        EXPECT_EQ(delta, notifications - notifiedBefore) << command.kind;
        if (delta) {
            EXPECT_EQ(seenRevision, model.revision()) << "onChange ran before revision moved";
        }
        return delta == 1;
    }

    static std::vector<InkPoint> line(std::size_t count, double pressure = 1.0) {
        std::vector<InkPoint> points;
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            points.push_back({0.1 + 0.8 * static_cast<double>(i % 1000) / 1000.0, 0.5, pressure});
        return points;
    }

    static InkStroke stroke(const std::string& id, const std::string& tool = "pen", std::size_t points = 3) {
        InkStroke s = ink::stroke(id, tool, "#ff5a54", 4, line(points));
        if (tool::shapeOf(tool) == ToolShape::badge) s.text = "1";
        return s;
    }

    static InkStroke text(const std::string& id, const std::string& body = "Hello") {
        InkStroke s;
        s.id = id;
        s.tool = "text";
        s.color = "#112233";
        s.width = 1;
        s.points = {{0.3, 0.4, 1.0}};
        s.text = body;
        s.fontSize = 24;
        return s;
    }

    static InkCommand command(const std::string& kind) { return ink::command(kind, 1); }
    static InkCommand begin(const InkStroke& s) { return ink::begin(s, 1); }
    static InkCommand points(const std::string& id, std::vector<InkPoint> p) {
        return ink::points(id, std::move(p), 1);
    }
    static InkCommand end(const std::string& id) { return ink::end(id, 1); }
    static InkCommand erase(const std::string& id) { return ink::erase(id, 1); }
    static InkCommand timeout(std::optional<double> value, std::optional<std::string> name,
                              std::optional<bool> enabled) {
        auto c = command("timeout");
        c.value = value;
        c.name = std::move(name);
        c.enabled = enabled;
        return c;
    }
    static InkCommand upsert(const InkStroke& s) {
        auto c = command("textUpsert");
        c.stroke = s;
        return c;
    }

    // Every tool fades, after the default delay.
    static DrawingModel::FadePreferences everyGroupFading() {
        DrawingModel::FadePreferences preferences;
        preferences.setAllFade(true);
        return preferences;
    }

    // Draws and commits one stroke as client "a".
    void commit(const InkStroke& s, const std::string& client = "a") {
        ASSERT_TRUE(apply(begin(s), client));
        ASSERT_TRUE(apply(end(s.id), client));
    }

    std::vector<std::string> strokeIds() const {
        std::vector<std::string> ids;
        for (const auto& s : model.strokes()) ids.push_back(s.id);
        return ids;
    }

    ManualClock clock{kStart};
    DrawingModel model;
    int notifications = 0;
    std::int64_t seenRevision = 0;
};

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

// `piece` written `count` times over.
inline std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace vel::test
