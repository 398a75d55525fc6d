#include "slides/TapClock.h"

#include <cmath>
#include <limits>

namespace vel {

void TapClock::record(const std::string& device, double lag, double now) {
    if (!std::isfinite(lag)) return;
    std::vector<Sample> kept;
    if (const auto found = samples_.find(device); found != samples_.end())
        for (const Sample& s : found->second)
            if (now - s.at <= maxAge) kept.push_back(s);
    kept.push_back({lag, now});
    if (kept.size() > perDevice) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(perDevice));
    samples_[device] = std::move(kept);

    if (samples_.size() > maxDevices) {
        auto oldest = samples_.end();
        double oldestAt = std::numeric_limits<double>::infinity();
        for (auto it = samples_.begin(); it != samples_.end(); ++it) {
            const double newest = it->second.empty() ? -std::numeric_limits<double>::infinity() : it->second.back().at;
            if (oldest == samples_.end() || newest < oldestAt) {
                oldest = it;
                oldestAt = newest;
            }
        }
        samples_.erase(oldest);
    }
}

std::optional<double> TapClock::baseline(const std::string& device, double now) const {
    const auto found = samples_.find(device);
    if (found == samples_.end()) return std::nullopt;
    std::vector<Sample> recent;
    for (const Sample& s : found->second)
        if (now - s.at <= maxAge) recent.push_back(s);
    for (std::size_t a = recent.size(); a-- > 1;)
        for (std::size_t b = a; b-- > 0;)
            if (recent[a].at - recent[b].at >= minSpacing &&
                std::fabs(recent[a].lag - recent[b].lag) <= maxDisagreement)
                return std::min(recent[a].lag, recent[b].lag);
    return std::nullopt;
}

}  // namespace vel
