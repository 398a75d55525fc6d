#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "connections/participants/Channel.h"

namespace vel {

// The date long before any real time that stands for "never". Finite, so that
// `now - distantPast` is an ordinary large age rather than an overflow.
inline constexpr double distantPast = -62135596800.0;

// Where a stored entry stands with the presenter.
enum class ParticipantStatus { pending, approved, denied };

std::string_view toString(ParticipantStatus status);
std::optional<ParticipantStatus> participantStatusFrom(std::string_view text);

// How people are told which channel a device is on: the canvas window by its
// own name, a device's link by the link's.
std::string_view shownChannel(Channel channel);

// One device that has asked to draw. Times are wall-clock Unix seconds.
struct ControllerParticipant {
    std::string id;
    // Lower-case hex SHA-256 of the device's credential; never leaves the computer.
    std::string credentialHash;
    std::string name;
    std::string device;
    Channel channel = Channel::network;
    double seen = distantPast;
    ParticipantStatus status = ParticipantStatus::pending;
    // Comparison code of the device's current secure session; empty where the
    // channel has none.
    std::string pairingCode;
    // The secure session (the channel key, named by its comparison code) the
    // device last registered on, whether or not the presenter is shown its
    // code; empty where the channel has none. One session keeps one id
    // waiting.
    std::string session;
    double drawingUntil = distantPast;
    bool paused = false;
    double approvedAt = distantPast;
    // When the presenter removed or declined the device, or it last asked
    // again and was refused; the distant past while it is not denied.
    double refusedAt = distantPast;
    // The device has been answered "denied" since the presenter turned it
    // away, so a later request of its own is a new question.
    bool refusalHeard = false;

    // The line shown in lists of connections.
    std::string connectionDescription() const;

    // What devices see of a participant: exactly id, name, device, channel,
    // status and drawing. The credential hash, pairing code and times stay here.
    Json object(double now) const;

    bool operator==(const ControllerParticipant&) const = default;
};

}  // namespace vel
