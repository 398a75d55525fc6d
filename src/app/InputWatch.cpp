#include "app/InputWatch.h"

#include <algorithm>
#include <vector>

#include "app/HubInputs.h"
#include "base/Clock.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

// A stroke whose input stopped this long ago is taken as abandoned, unless
// its device was heard from since: on a slow link the next batch comes only
// once the last reply is read, and a device still asking is still there.
constexpr double unfinishedInputAge = 4;
// However often its device asks, a stroke whose input stopped this long ago
// is ended: no finger rests that long mid-stroke.
constexpr double heardInputAge = 30;

void endStroke(DrawingModel& model, const std::string& client) {
    InkCommand cancel;
    cancel.kind = "cancel";
    model.apply(cancel, client);
}

}  // namespace

InputWatch::InputWatch(const Clock& clock, DrawingModel& model, const ParticipantRegistry& participants)
    : clock_(clock), model_(model), participants_(participants) {}

void InputWatch::drew(const std::string& client, bool strokeInProgress) {
    if (strokeInProgress) {
        inputTimes_[client] = clock_.now();
    } else {
        inputTimes_.erase(client);
    }
}

void InputWatch::heard(const std::string& client) {
    if (inputTimes_.contains(client)) heardTimes_[client] = clock_.now();
}

void InputWatch::endStopped(double now) {
    // Copied: ending a stroke may reach back into the books.
    const std::map<std::string, double> inputs = inputTimes_;
    std::erase_if(heardTimes_, [&](const auto& heard) { return !inputs.contains(heard.first); });
    for (const auto& [client, time] : inputs) {
        const auto heard = heardTimes_.find(client);
        const double last = heard != heardTimes_.end() ? std::max(time, heard->second) : time;
        const bool abandoned = now - last > unfinishedInputAge || now - time > heardInputAge;
        const bool gone = !isHubInput(client) && !participants_.find(client);
        if (!abandoned && !gone) continue;
        endStroke(model_, client);
        inputTimes_.erase(client);
    }
}

void InputWatch::endDeparted(const std::function<bool(const std::string&)>& admits) {
    std::vector<std::string> departed;
    for (const auto& [client, _] : inputTimes_) {
        if (isHubInput(client)) continue;
        if (!admits(client)) departed.push_back(client);
    }
    for (const std::string& client : departed) {
        inputTimes_.erase(client);
        // Without its input time nothing would ever end this stroke.
        if (model_.drafts().count(client)) endStroke(model_, client);
    }
}

void InputWatch::forget(const std::string& client) {
    inputTimes_.erase(client);
}

void InputWatch::clear() {
    inputTimes_.clear();
}

}  // namespace vel
