#pragma once

#include <array>
#include <string_view>

#include "connections/protocol/Wire.h"

namespace vel {

// The way a participant reaches the hub. Decisions read this value and the
// link below, never the text a device or a window is shown for it.
enum class Channel {
    // The computer's own canvas window.
    local,
    // The encrypted channel and the browsers on the network.
    network,
    bluetooth,
    usb,
};

// What a channel's link allows, whoever is on it. A new channel is one more
// enum value and one more row here; everything that differs by channel reads
// its row.
struct ChannelLink {
    Channel channel;
    // How long a device counts as connected, and a contact as live, after it
    // was last heard from: a slow link's requests are further apart.
    double activeWindow;
    // How long a silent device keeps the zoom or spotlight it set: a little
    // longer than it stays connected, so a short drop-out does not undo what
    // it showed.
    double ownerWindow;
    // Whether an approved device may come back on a new session with a proof
    // of the old one, without asking the presenter again.
    bool resumes;
    // A narrow link carries drawing and controls only: commands that need a
    // wide one (pictures) are dropped, and its devices are never sent the
    // placed image or the Live view frame.
    bool narrow;
    // The text a device is sent in a participant's "channel"; devices have
    // always read these, so they stay as they are.
    std::string_view wireName;
};

namespace channel_links {
inline constexpr ChannelLink local{Channel::local, 3, 10, false, false, wire::transport::thisComputer};
inline constexpr ChannelLink network{Channel::network, 3, 10, false, false, wire::transport::network};
inline constexpr ChannelLink bluetooth{Channel::bluetooth, 15, 20, true, true, wire::transport::bluetooth};
inline constexpr ChannelLink usb{Channel::usb, 3, 10, false, false, wire::transport::usb};
}  // namespace channel_links

// Every row, for whatever lists the channels.
inline constexpr std::array<ChannelLink, 4> channelLinks{channel_links::local, channel_links::network,
                                                         channel_links::bluetooth, channel_links::usb};

// A switch without a default, so that a channel without its row is a
// compiler warning rather than another channel's link.
constexpr const ChannelLink& linkOf(Channel channel) {
    switch (channel) {
        case Channel::local:
            return channel_links::local;
        case Channel::network:
            return channel_links::network;
        case Channel::bluetooth:
            return channel_links::bluetooth;
        case Channel::usb:
            return channel_links::usb;
    }
    return channel_links::network;
}

constexpr std::string_view wireName(Channel channel) {
    return linkOf(channel).wireName;
}

}  // namespace vel
