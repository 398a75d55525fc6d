#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/Hub.h"

namespace vel {

namespace {

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& kinds, std::string_view kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Kinds whose stroke the overlay reveals smoothly for remote devices.
constexpr std::array<std::string_view, 3> playbackKinds = {"begin", "points", "end"};
// Kinds that move a laser trail; its "end" leaves the trail to fade.
constexpr std::array<std::string_view, 2> laserKinds = {"begin", "points"};
// Kinds that show the participant as drawing for a moment.
constexpr std::array<std::string_view, 7> drawingKinds = {"begin",         "points",         "textUpsert", "spotlight",
                                                          "imagePosition", "imageTransform", "erase"};
// Kinds that need the bandwidth of USB or Wi-Fi.
constexpr std::array<std::string_view, 3> wideKinds = {"preview", "previewQuality", "importImage"};

// The only kinds a browser without the encrypted channel may send: drawing
// and presenting, never the library, projects, screenshots or settings.
const std::unordered_set<std::string_view>& plainKinds() {
    static const std::unordered_set<std::string_view> kinds = {
        "begin",          "points",       "end",       "cancel",     "undo",      "redo",          "clear",
        "textUpsert",     "textPosition", "spotlight", "visibility", "slideNext", "slidePrevious", "preview",
        "previewQuality", "screenZoom",   "erase",     "board",      "timer",     "timerMove"};
    return kinds;
}

}  // namespace

bool Hub::admitsInput(const std::string& client) const {
    const ControllerParticipant* entry = participants.find(client);
    // The exact id it joined with: the registry also matches other spellings
    // of the same text, and each spelling would otherwise grow its own
    // acknowledgement, input time and stroke in progress.
    return entry && entry->id == client && entry->status == ParticipantStatus::approved && !entry->paused;
}

void Hub::sweepIntake(Sweep when) {
    const double now = clock.now();
    if (when == Sweep::whenDue && now - intakeSweptAt < housekeepingInterval && now >= intakeSweptAt) return;
    intakeSweptAt = now;

    std::erase_if(lastIDs, [&](const auto& entry) { return !admitsInput(entry.first); });

    std::vector<std::string> departed;
    for (const auto& [client, _] : inputTimes) {
        // The computer's own mouse and menus are not participants.
        if (client == localClient || client == mouseClient) continue;
        if (!admitsInput(client)) departed.push_back(client);
    }
    for (const std::string& client : departed) {
        inputTimes.erase(client);
        // Without its input time nothing would ever end this stroke.
        if (model.drafts.count(client)) {
            InkCommand cancel;
            cancel.kind = "cancel";
            model.apply(cancel, client);
        }
    }
}

void Hub::apply(const std::vector<InkCommand>& events, const std::string& client) {
    sweepIntake();
    if (!admitsInput(client)) return;

    const ControllerParticipant* entry = participants.find(client);
    // The computer's own canvas window draws on this computer already; replaying its
    // strokes would draw them twice.
    const bool drawsOnThisComputer = entry && entry->transport == transport::thisComputer;

    // Stroke ids to hand to the playback once the batch is done, each in the
    // form it has then: a stroke that ended in the batch goes over finished,
    // one cancelled or erased in the batch is not replayed at all.
    std::map<std::string, bool> remote;

    for (const InkCommand& event : events) {
        const auto last = lastIDs.find(client);
        if (last != lastIDs.end() ? event.id <= last->second : event.id < 1) continue;

        std::optional<std::string> before;
        if (auto draft = model.drafts.find(client); draft != model.drafts.end()) before = draft->second.id;

        handleCommand(event, client);
        lastIDs[client] = event.id;

        const auto draft = model.drafts.find(client);
        const InkStroke* current = draft != model.drafts.end() ? &draft->second : nullptr;

        if (!drawsOnThisComputer && oneOf(playbackKinds, event.kind)) {
            if (current) {
                remote[current->id] = true;
            } else if (before) {
                remote[*before] = true;
            }
        }
        if (current && current->tool == "laser" && oneOf(laserKinds, event.kind) && overlay) {
            overlay->laserMoved(*current);
        }
        if (oneOf(drawingKinds, event.kind)) participants.drawing(client);

        if (current) {
            inputTimes[client] = clock.now();
        } else {
            inputTimes.erase(client);
        }
    }

    if (remote.empty() || !overlay) return;
    for (const auto& entry : remote) {
        // A named reference, not a structured binding: clang does not let a
        // lambda capture a binding.
        const auto& strokeID = entry.first;
        auto draft = model.drafts.find(client);
        if (draft != model.drafts.end() && draft->second.id == strokeID) {
            overlay->receiveRemoteInk(draft->second);
            continue;
        }
        const auto& finished = model.strokes();
        auto found = std::find_if(finished.rbegin(), finished.rend(),
                                  [&](const InkStroke& stroke) { return stroke.id == strokeID; });
        if (found != finished.rend()) overlay->receiveRemoteInk(*found);
    }
}

void Hub::applyRemote(const std::vector<InkCommand>& events, const std::string& client, EventChannel channel) {
    sweepIntake();
    // Nothing is applied or acknowledged for a device the presenter has not
    // let in, so a stranger cannot claim an entry here either.
    if (!admitsInput(client)) return;

    const bool plain = plainGuests.count(client) > 0;
    std::vector<InkCommand> kept;
    kept.reserve(events.size());
    std::int64_t highest = 0;
    for (const InkCommand& event : events) {
        highest = std::max(highest, event.id);
        if (channel == EventChannel::bluetooth && oneOf(wideKinds, event.kind)) continue;
        if (plain && !plainKinds().count(event.kind)) continue;
        kept.push_back(event);
    }

    apply(kept, client);
    if (overlay) overlay->displayNow();

    // A command may have ended the participant's session; its entry must not
    // come back then.
    if (!admitsInput(client)) return;
    // Dropped kinds are acknowledged too, so the device stops resending them.
    std::int64_t& acknowledged = lastIDs[client];
    acknowledged = std::max(acknowledged, highest);
}

}  // namespace vel
