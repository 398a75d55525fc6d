#include "connections/participants/ControllerParticipant.h"

namespace vel {

std::string_view toString(ParticipantStatus status) {
    switch (status) {
        case ParticipantStatus::pending:
            return wire::admission::pending;
        case ParticipantStatus::approved:
            return wire::admission::approved;
        case ParticipantStatus::denied:
            return wire::admission::denied;
    }
    return wire::admission::pending;
}

std::optional<ParticipantStatus> participantStatusFrom(std::string_view text) {
    if (text == wire::admission::pending) return ParticipantStatus::pending;
    if (text == wire::admission::approved) return ParticipantStatus::approved;
    if (text == wire::admission::denied) return ParticipantStatus::denied;
    return std::nullopt;
}

std::string ControllerParticipant::connectionDescription() const {
    if (transport == transport::thisComputer) return "Vellora Canvas";
    std::string_view shown = transport;
    if (transport == transport::network) shown = "Wi-Fi";
    std::string out = device;
    out += " \u00B7 ";
    out += shown;
    return out;
}

Json ControllerParticipant::object(double now) const {
    return Json{
        {"id", id},
        {"name", name},
        {"device", device},
        {"channel", transport},
        {"status", std::string(toString(status))},
        {"drawing", now < drawingUntil},
    };
}

}  // namespace vel
