#pragma once

#include <string>

#include "connections/protocol/Wire.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class DrawingModel;
class FeatureDirectory;

// The one path of every InkCommand, from a device or from the computer
// itself: a kind some feature declares goes to that feature; every other kind
// goes to the drawing model untouched. Never fails. Main thread only.
class CommandRouter {
public:
    CommandRouter(const FeatureDirectory& features, DrawingModel& model) : features_(features), model_(model) {}
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    void handleCommand(const InkCommand& command, const std::string& client = std::string(wire::client::local));

private:
    const FeatureDirectory& features_;
    DrawingModel& model_;
};

}  // namespace vel
