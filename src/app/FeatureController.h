#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/StateDocument.h"
#include "base/Json.h"
#include "drawing/DrawingRecords.h"

namespace vel {

// What the state document builder hands every feature: the image and the Live
// view frame the device already has, so large payloads are sent only once.
struct DocumentContext {
    const std::string& knownImage;
    std::int64_t knownPreview;
};

// One room of the hub: a feature that owns its state, its published
// properties and its part of the work. The hub keeps only what every feature
// shares (queue, clock, settings, secrets, drawing, participants, notices,
// the change notification) and treats its features alike through this
// interface, so a new feature adds itself instead of a branch in every loop.
//
// Every member has a do-nothing default: a feature overrides only what it
// takes part in. Main thread only.
class FeatureController {
public:
    virtual ~FeatureController() = default;

    // The command kinds this feature handles. The router hands each such
    // command to it and never to the drawing model; a kind belongs to one
    // feature only.
    virtual std::span<const std::string_view> commandKinds() const { return {}; }
    virtual void handleCommand(const InkCommand& /*command*/, const std::string& /*client*/) {}

    // Adds this feature's keys to the state document every device receives.
    virtual void addDocumentKeys(Json& /*keys*/, const DocumentContext& /*context*/) const {}
    // Adds this feature's keys whose values are the same for every device,
    // as text written once and shared by every document.
    virtual void addWrittenKeys(WrittenMembers& /*written*/) const {}

    // Every client id this feature keeps anything for, so that resetting all
    // connections reaches each of them.
    virtual void collectClients(std::set<std::string>& /*ids*/) const {}
    // The client is gone (removed, forgotten, reset or dropped): whatever is
    // kept for it goes.
    virtual void forgetClient(const std::string& /*client*/) {}

    // Once a second, from the hub's housekeeping timer.
    virtual void tick(double /*now*/) {}
    // The application quits: stop what this feature runs outside the process.
    virtual void shutdown() {}
};

// The features as one, for whoever holds them: which one handles a command
// kind (what the command router asks), and what they all keep for clients
// (what the presenter's removals and resets reach).
class FeatureDirectory {
public:
    virtual ~FeatureDirectory() = default;
    virtual FeatureController* featureFor(std::string_view kind) const = 0;
    // Every client id some feature keeps anything for.
    virtual void collectClientsInFeatures(std::set<std::string>& ids) const = 0;
    // The client is gone: every feature drops what it keeps for it.
    virtual void forgetClientInFeatures(const std::string& client) = 0;
};

}  // namespace vel
