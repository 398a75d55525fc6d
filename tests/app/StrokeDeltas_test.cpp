// Names of committed strokes hold within one run of the program: the serials
// behind them count from the start again in the next run, so a page that
// kept a name across a restart must be sent the strokes whole, never edits
// from a form the new run happens to number alike.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/StrokeDeltas.h"

namespace vel {
namespace {

// A document whose committed strokes are `texts`, each its own stamp, joined
// under `serial` as the model would join them.
StateDocument documentOf(std::uint64_t serial, const std::vector<std::string>& texts, std::uint64_t firstStamp) {
    StateDocument document;
    auto committed = std::make_shared<std::vector<DrawingModel::CommittedText>>();
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined.push_back(',');
        joined += text;
        committed->push_back({firstStamp++, std::make_shared<const std::string>(text)});
    }
    document.model.head = "\"drafts\":[],\"strokes\":[";
    document.model.strokes = std::make_shared<const std::string>(joined);
    document.model.strokesSerial = serial;
    document.model.committed = committed;
    document.model.tail = "]";
    return document;
}

TEST(StrokeDeltasTest, ANameFromAnEarlierRunIsAnsweredWithTheWholeStrokes) {
    const std::string earlierRun = "run-1";
    const std::string thisRun = "run-2";
    StrokeDeltas before(earlierRun);
    StrokeDeltas now(thisRun);

    StateDocument old = documentOf(7, {R"({"id":"a"})", R"({"id":"b"})"}, 1);
    before.answer(old, "");
    const std::string held = old.keys.at("strokesName");

    // The new run numbers a form of its own alike, and a page that holds it
    // is sent edits.
    StateDocument same = documentOf(7, {R"({"id":"x"})"}, 1);
    now.answer(same, "");
    StateDocument next = documentOf(8, {R"({"id":"x"})", R"({"id":"y"})"}, 1);
    now.answer(next, same.keys.at("strokesName").get<std::string>());
    EXPECT_TRUE(next.written.contains("strokesSince"));

    StateDocument reply = documentOf(8, {R"({"id":"x"})", R"({"id":"y"})"}, 1);
    now.answer(reply, held);
    EXPECT_FALSE(reply.written.contains("strokesSince"));
    EXPECT_EQ(reply.text(), R"({"drafts":[],"strokes":[{"id":"x"},{"id":"y"}],"strokesName":")" +
                                reply.keys.at("strokesName").get<std::string>() + "\"}");
}

}  // namespace
}  // namespace vel
