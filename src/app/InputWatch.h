#pragma once

#include <functional>
#include <map>
#include <string>

namespace vel {

class Clock;
class DrawingModel;
class ParticipantRegistry;

// Which clients have a stroke in progress and when its input last came: a
// finger that lifts while the link drops sends no end, so a stroke whose
// input stopped, or whose device is gone, is ended here. Main thread only.
class InputWatch final {
public:
    // Strokes are ended in `model`; `participants` tells who is gone.
    InputWatch(const Clock& clock, DrawingModel& model, const ParticipantRegistry& participants);

    // After each of a client's commands: its stroke in progress, if it has
    // one, is watched from now; without one it is watched no more.
    void drew(const std::string& client, bool strokeInProgress);
    // The client asked something: on a slow link a device still asking is
    // still there, though its next batch waits for the last reply.
    void heard(const std::string& client);
    // Ends the strokes whose input stopped some seconds before `now` (and
    // whose device has not asked anything since) or whose device is gone
    // from the registry.
    void endStopped(double now);
    // Ends the strokes of the devices `admits` no longer lets in.
    void endDeparted(const std::function<bool(const std::string&)>& admits);
    void forget(const std::string& client);
    void clear();

    // Time of each client's last drawing input of an unfinished stroke.
    const std::map<std::string, double>& times() const { return inputTimes_; }

private:
    const Clock& clock_;
    DrawingModel& model_;
    const ParticipantRegistry& participants_;
    std::map<std::string, double> inputTimes_;
    // When each device with a stroke in progress last asked anything; kept
    // only beside an input time.
    std::map<std::string, double> heardTimes_;
};

}  // namespace vel
