#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "connections/participants/Channel.h"

namespace vel {

// How a channel's state document is written: the model's members first and
// then the hub's (what every device has always read), or every member in
// sorted order (what any-browser guests have always read).
enum class DocumentOrder { modelFirst, sorted };

// What a channel's devices are sent of the state document.
struct DocumentShape {
    // The placed image and the Live view frame go to a device that lacks
    // them; a narrow link never carries either, and its device is told it
    // already has both.
    bool media = true;
    // Whether the document says of itself that the device is let in (every
    // remote device's does; the computer's own window is the presenter).
    bool admitted = true;
    // Whether the library's caption is news to the device: a page without
    // the library is told nothing instead.
    bool libraryCaption = true;
    // Keys never sent.
    std::span<const std::string_view> withheldKeys;
    // Features never offered.
    std::span<const std::string_view> withheldFeatures;
    // A key set to true in every document, telling the page which channel it
    // is on; empty for none.
    std::string_view mark;
    DocumentOrder order = DocumentOrder::modelFirst;
    // Each state reply names its document, and a device that names the one
    // it holds is told it is unchanged rather than sent it again: for pages
    // that poll over a transport that carries the name beside the body.
    bool named = false;
};

// What sets one channel's devices apart, handed to the device API by the
// transport that carries them with every request. The device API asks the
// policy and never which channel it is, so a new transport defines its policy
// beside its own code and changes nothing here or in the device API. A policy
// lives as long as the program: a batch's reply may be written after the
// request that named it.
struct ChannelPolicy {
    // The channel the registry records for the devices it carries; its link
    // says what they may do.
    Channel channel = Channel::network;
    // A guest the presenter lets in; only the computer's own canvas window is
    // not one, as it is the presenter.
    bool guest = true;
    // Whether a device on the channel may use this id: guests never take an
    // id the hub gives its own inputs, and the cable takes only those.
    bool (*claims)(std::string_view client) = nullptr;
    // The most events one request may carry.
    std::size_t batchLimit = 0;
    // Devices that join over it are browsers, never offered the screenshot.
    bool joinsAreBrowsers = false;
    DocumentShape document;

    const ChannelLink& link() const { return linkOf(channel); }
};

}  // namespace vel
