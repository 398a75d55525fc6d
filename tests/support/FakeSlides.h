#pragma once

// A slides remote with no presentation program behind it: it counts polls,
// keeps every step with the session the device expected and who asked, and
// reports the switch, readiness, status, session and program the test sets.

#include <optional>
#include <string>
#include <vector>

#include "app/ports/SlidesPort.h"

namespace vel::test {

class FakeSlides final : public SlidesPort {
public:
    // What the remote does when its state moved.
    using SlidesPort::announceChange;

    struct Step {
        std::string kind;
        std::string expected;
        std::optional<double> sentAt;
        std::string device;

        bool operator==(const Step&) const = default;
    };

    void poll() override { ++polls; }
    void step(const std::string& kind, const std::string& expectedSession, std::optional<double> sentAt,
              const std::string& device) override {
        steps.push_back(Step{kind, expectedSession, sentAt, device});
        if (loseReadiness) isReady = false;
    }
    void setEnabled(bool on) override { enabled = on; }
    bool ready() const override { return isReady; }
    Phase phase() const override { return reportedPhase; }
    Report report() const override {
        return Report{.enabled = enabled, .ready = isReady, .status = status, .session = session, .app = app};
    }

    int polls = 0;
    bool enabled = false;
    bool isReady = true;
    // Readiness goes with the first step, as when the slideshow ends.
    bool loseReadiness = false;
    std::string session;
    std::string status;
    std::string app = "Keynote";
    Phase reportedPhase = Phase::off;
    std::vector<Step> steps;
};

}  // namespace vel::test
