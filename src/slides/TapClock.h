#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vel {

// How far each device's taps usually lag behind this computer's clock (its
// clock offset plus the network's delay), so a tap that arrives much later
// or earlier than that device's taps usually do can be refused. The estimate
// comes only from two samples that agree with each other. Times are wall
// seconds since 1970.
class TapClock {
public:
    struct Sample {
        double lag;
        double at;
        bool operator==(const Sample&) const = default;
    };

    static constexpr double maxAge = 600;
    static constexpr std::size_t perDevice = 6;
    static constexpr std::size_t maxDevices = 32;
    static constexpr double minSpacing = 0.5;
    static constexpr double maxDisagreement = 0.25;

    // Keeps one sample; a lag that is no number leaves everything as it was.
    void record(const std::string& device, double lag, double now);
    // The smaller lag of the newest agreeing pair, or none.
    std::optional<double> baseline(const std::string& device, double now) const;

    const std::map<std::string, std::vector<Sample>>& samples() const { return samples_; }

private:
    std::map<std::string, std::vector<Sample>> samples_;
};

}  // namespace vel
