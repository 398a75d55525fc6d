#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "connections/participants/ControllerParticipant.h"

namespace vel {

// Where a device stands after `register` or `admission`. Only the first three
// are ever stored; the others describe the request, not the device.
enum class AdmissionStatus { approved, pending, denied, nameRequired, disconnected, full };

std::string_view toString(AdmissionStatus status);

// Whether the caller vouches for the device (it is remembered as always
// allowed), so it needs no approval from the presenter.
enum class Trust { askPresenter, alwaysAllowed };

// Whether a device that left asks to come back.
enum class Rejoin { fresh, resume };

// The hub's one list of devices that have asked to draw, keyed by the id each
// device chooses. Runs on the main thread; nothing here fails: refusals are
// statuses or false, and a refused request changes nothing.
//
// Ids are compared in NFC, so canonically equivalent spellings are one device.
// Entries of devices that were ever approved leave only through forget and
// forgetLocalCanvas. Entries nobody approved leave with time too (see
// `unapprovedWaitingKept` and `declinedKept`), so a stranger that asks again
// and again cannot take every place for the run.
class ParticipantRegistry {
public:
    static constexpr std::size_t idLimit = 80;
    static constexpr std::size_t nameLimit = 40;
    // Bytes checked before any Unicode work: normalising and counting the
    // characters of megabytes of combining marks takes seconds. No id of 80
    // characters that device software makes comes near 1 KiB, nor a name or
    // device description near 4 KiB (40 characters are kept of either); a
    // longer one is refused like an id of too many characters.
    static constexpr std::size_t idByteLimit = 1024;
    static constexpr std::size_t nameByteLimit = 4096;
    static constexpr std::size_t entryLimit = 128;
    // A new id is turned away once more than this many fresh devices wait.
    static constexpr std::size_t waitingLimit = 7;
    static constexpr double staleAfter = 30;
    // How long after its approval an approved device on a channel that
    // resumes may come back on a new session (always, if it is remembered).
    static constexpr double resumeWindow = 30;
    static constexpr double drawingWindow = 1.5;
    // A waiting entry nobody approved is dropped once it has not asked for
    // this long: a minute past the 30 s it is shown to the presenter, so a
    // device back from a short drop-out finds its entry. The room rule lets
    // at most 8 new waiting entries in per 30 s, so one stranger asking
    // again and again holds about 8 * (90 + 30) / 30 = 32 places, not all 128.
    static constexpr double unapprovedWaitingKept = 90;
    // A declined entry nobody approved is dropped an hour after the decline
    // or after it last asked again and was refused, whichever is later. Each
    // needs the presenter's decline, so these cannot fill the registry on
    // their own.
    static constexpr double declinedKept = 3600;
    // A device the presenter declined or removed may ask again, as it is told
    // and as the window's Remove promises: its request becomes a new one for
    // the presenter once it has been answered "denied" and then stayed quiet
    // this long. What it sends without a pause (a page asking every two
    // seconds while it waits, its join and pairing sent back to back, a
    // Bluetooth device's steady messages) is the same question still on its
    // way, and stays refused.
    static constexpr double askAgainPause = 2;

    explicit ParticipantRegistry(const Clock& clock) : clock_(clock) {}

    // Admits a new device or updates a known one. `session` names the
    // secure session that carried the request when the presenter is shown no
    // code for it (a device on the encrypted channel that joins with the
    // token); a non-empty `pairingCode` names it otherwise. Either way one
    // session keeps at most one id waiting: the newest it registered.
    AdmissionStatus registerDevice(std::string_view id, std::string_view credential, std::string_view name,
                                   std::string_view device, Channel channel, Trust trust, std::string_view pairingCode,
                                   Rejoin rejoin, double now, std::string_view session = {});

    // Whether a joined device's state or event request may proceed; refreshes
    // the entry when it may.
    bool access(std::string_view id, std::string_view credential, Channel channel, double now);
    bool access(std::string_view id, std::string_view credential, Channel channel) {
        return access(id, credential, channel, clock_.now());
    }

    // Lets a device whose resume proof the caller has checked back in on a
    // new session without a new approval, if its channel's link resumes.
    bool resume(std::string_view id, std::string_view pairingCode, Trust remembered, double now);
    bool resume(std::string_view id, std::string_view pairingCode, Trust remembered) {
        return resume(id, pairingCode, remembered, clock_.now());
    }

    void approve(std::string_view id, double now);
    void remove(std::string_view id, double now);
    void remove(std::string_view id) { remove(id, clock_.now()); }
    void forget(std::string_view id);
    AdmissionStatus admission(std::string_view id, std::string_view credential) const;
    bool leave(std::string_view id, std::string_view credential);
    void drawing(std::string_view id, double now);
    void drawing(std::string_view id) { drawing(id, clock_.now()); }
    void disconnected(std::string_view id);
    void forgetLocalCanvas();

    // Approved, unpaused devices heard from recently, sorted by id.
    std::vector<ControllerParticipant> active(double now) const;
    // The same devices as the JSON text of the list every device is sent
    // (each one's object(now)). Every poll of every device carries it, so it
    // is written again only when what it says changes; until then each
    // caller gets the same shared text.
    std::shared_ptr<const std::string> activeText(double now) const;
    // Waiting, unpaused devices heard from within 30 s, sorted by id.
    std::vector<ControllerParticipant> pending(double now) const;

    // Whether the device of this pairing session was let in by the presenter
    // (or vouched for) and is not refused since.
    bool approvedSession(std::string_view pairingCode) const;

    // The entry for an id, or nullptr.
    const ControllerParticipant* find(std::string_view id) const;
    std::size_t size() const { return entries_.size(); }
    // Every id the registry holds, in its stored (NFC) form.
    std::vector<std::string> ids() const;

    static std::string cleanName(std::string_view text);

private:
    // Drops the entries nobody approved whose time is up.
    void dropUnapproved(double now);
    // Whether the entry is an id that `session` keeps waiting and that the
    // presenter never let in. One session (one channel key) keeps at most
    // one such id, whatever route it registered on: a stranger who could
    // otherwise pair or join made-up ids from a single key would fill the
    // room by itself.
    static bool waitsUnder(const ControllerParticipant& entry, std::string_view session);
    // Drops such ids other than the one stored under `key`.
    void dropOtherWaitingIds(const std::string& key, std::string_view session);
    // Drops one entry nobody approved to make room; false when there is none.
    bool dropOneUnapproved();
    ControllerParticipant* lookup(std::string_view id);
    const ControllerParticipant* lookup(std::string_view id) const;
    // Compares the hash of a presented credential with the stored one without
    // telling, through timing, how much of it matched.
    static bool matches(const ControllerParticipant& entry, std::string_view credential);

    // Whether the entry is among the active devices at `now`.
    static bool isActive(const ControllerParticipant& entry, double now);

    // What the active list last said of each device, and its text.
    struct ShownParticipant {
        std::string id;
        std::string name;
        std::string device;
        Channel channel;
        bool drawing;
    };
    struct ActiveText {
        std::vector<ShownParticipant> shown;
        std::shared_ptr<const std::string> text;
    };

    const Clock& clock_;
    mutable ActiveText activeText_;
    // Keyed by the NFC form of the id; std::map's byte order on UTF-8 is code
    // point order, which is the order the lists are shown in.
    std::map<std::string, ControllerParticipant, std::less<>> entries_;
};

}  // namespace vel
