#include "connections/participants/ControllerParticipant.h"

#include "connections/protocol/Wire.h"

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

std::string_view shownChannel(Channel channel) {
    switch (channel) {
        case Channel::local:
            return "Vellora Canvas";
        case Channel::network:
            return "Wi-Fi";
        case Channel::bluetooth:
            return "Bluetooth";
        case Channel::usb:
            return "USB";
    }
    return "Wi-Fi";
}

std::string ControllerParticipant::connectionDescription() const {
    if (channel == Channel::local) return std::string(shownChannel(channel));
    std::string out = device;
    out += " \u00B7 ";
    out += shownChannel(channel);
    return out;
}

Json ControllerParticipant::object(double now) const {
    // Every document lists every device in the room, so with many guests
    // polling this runs thousands of times a second: the members go
    // straight into the object, without the nested lists an initializer
    // list of pairs builds and takes apart again.
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.emplace("id", id);
    members.emplace("name", name);
    members.emplace("device", device);
    members.emplace("channel", wireName(channel));
    members.emplace("status", std::string(toString(status)));
    members.emplace("drawing", now < drawingUntil);
    return out;
}

}  // namespace vel
