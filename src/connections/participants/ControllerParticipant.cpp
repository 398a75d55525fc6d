#include "connections/participants/ControllerParticipant.h"

namespace vel {

std::string_view toString(ParticipantStatus status) {
    switch (status) {
        case ParticipantStatus::pending:
            return "pending";
        case ParticipantStatus::approved:
            return "approved";
        case ParticipantStatus::denied:
            return "denied";
    }
    return "pending";
}

std::optional<ParticipantStatus> participantStatusFrom(std::string_view text) {
    if (text == "pending") return ParticipantStatus::pending;
    if (text == "approved") return ParticipantStatus::approved;
    if (text == "denied") return ParticipantStatus::denied;
    return std::nullopt;
}

std::string ControllerParticipant::connectionDescription() const {
    if (transport == transport::thisComputer) return "Dad izirad";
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
