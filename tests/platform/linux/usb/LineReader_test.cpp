#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/usb/LinuxUsbBridge.h"

namespace vel {
namespace {

struct ReadCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

class LineReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LineReaderTest, LinesSurviveHowTheyWereCutIntoReads) {
    LineReader reader;
    std::vector<std::string> lines;
    for (const std::string& chunk : GetParam().chunks) {
        for (std::string& line : reader.feed(chunk)) lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LineReaderTest,
    ::testing::Values(ReadCase{"WholeLine", {"status connected\n"}, {"status connected"}},
                      ReadCase{"WordSplitAcrossReads", {"status no-", "device\n"}, {"status no-device"}},
                      ReadCase{"PrefixSplitAcrossReads",
                               {"sta", "tus refused\nstatus conn", "ected\n"},
                               {"status refused", "status connected"}},
                      ReadCase{"ByteByByte", {"s", "t", "a", "t", "u", "s", " ", "u", "s", "b", "\n"}, {"status usb"}},
                      ReadCase{"EmptyLinesDropped", {"\n\nstatus a\n\n"}, {"status a"}},
                      ReadCase{"UnfinishedLineWaits", {"status connected"}, {}},
                      ReadCase{"OverlongLineDroppedWhole",
                               {"status " + std::string(3000, 'x'), std::string(3000, 'y') + "\nstatus after\n"},
                               {"status after"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
