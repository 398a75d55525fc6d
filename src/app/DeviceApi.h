#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ChannelDocuments.h"
#include "app/ChannelPolicy.h"
#include "app/ControllerContext.h"
#include "app/DeviceBatches.h"
#include "app/DeviceRequests.h"
#include "app/FeatureController.h"
#include "app/InputWatch.h"
#include "app/Published.h"
#include "app/ReplyHold.h"
#include "app/StateDocument.h"
#include "app/StrokeDeltas.h"
#include "app/WhileAlive.h"
#include "app/ports/InkOverlay.h"
#include "base/Json.h"
#include "connections/participants/ControllerParticipant.h"
#include "connections/participants/ParticipantRegistry.h"
#include "drawing/DrawingRecords.h"

namespace vel {

class CommandRouter;
class ConnectionsController;
class DeviceMemory;
class DeviceServing;
class LiveViewController;
class PairingController;

// Why a device's request was turned away, by the device API or by the
// transport in front of it. Each has exactly one status and one sentence,
// the only form in which it leaves the hub.
enum class DeviceRefusal {
    originNotAllowed,
    methodNotAllowed,
    channelFull,
    newKeysTooFast,
    codeOutOfDate,
    notFromThisComputer,
    ownerKeyRequired,
    canvasClosed,
    newDevicesOff,
    badRequest,
    notFound,
    // The device has as many batches waiting as it may.
    busy,
    // The body is larger than the route takes: sending it again as it is,
    // or with a fresh code, changes nothing.
    tooLarge,
};

int statusOf(DeviceRefusal refusal);
std::string_view userText(DeviceRefusal refusal);

// What the device API answers, before a transport writes it in its own form.
struct DeviceReply {
    int status = 200;
    // An admission reply, or {"error": sentence} with the refusal's status.
    Json body = Json::object();
    // Set for a state document, which is then the 200 reply's whole body.
    std::optional<StateDocument> document;
    // The name of the document this reply carries, or of the one it says the
    // device already holds; empty when the channel does not name documents.
    std::string documentTag;

    static DeviceReply refused(DeviceRefusal refusal);
};

// How the device API's answer reaches the transport that asked: once, on the
// main thread, at once for most requests and later for a batch whose commands
// wait on work away from the main thread (a device's picture being decoded).
// Never once the hub is gone.
using DeviceRespond = std::function<void(DeviceReply)>;

struct JoinRequest {
    std::string client;
    std::string credential;
    std::optional<std::string> name;
    std::optional<std::string> device;
    Rejoin rejoin = Rejoin::fresh;
    // The secure session that carried the request, on channels that have one
    // but show the presenter no code for a join (the encrypted Wi-Fi
    // channel's key): it keeps one id waiting.
    std::string session;
    // The device would rather its waiting join were answered when the
    // presenter decides than at once.
    bool wait = false;
};

// A device on the encrypted Wi-Fi channel that pairs with its pairing code,
// or leaves.
struct PairRequest {
    std::string client;
    std::string credential;
    std::string pairingCode;
    std::optional<std::string> name;
    std::optional<std::string> device;
    Rejoin rejoin = Rejoin::fresh;
    bool leave = false;
};

struct LeaveRequest {
    std::string client;
    std::string credential;
};

struct StateRequest {
    // Absent when the request named no client.
    std::optional<std::string> client;
    std::string credential;
    std::string knownImage;
    std::int64_t knownPreview = -1;
    // The name of the document the device holds, as an earlier reply gave
    // it; empty when it holds none.
    std::string knownDocument;
    // The committed strokes the device holds, by the name a reply gave them
    // ("" for none); absent for a device that never says, which is sent
    // them whole.
    std::optional<std::string> knownStrokes;
};

struct EventsRequest {
    std::string client;
    std::string credential;
    std::vector<InkCommand> events;
    // A name registers the device again before the batch is applied.
    std::optional<std::string> name;
    std::optional<std::string> device;
    Rejoin rejoin = Rejoin::fresh;
    // The run of the computer the device last heard from.
    std::optional<std::string> instance;
    std::string knownImage;
    std::int64_t knownPreview = -1;
    // As for a state request.
    std::optional<std::string> knownStrokes;
    // The comparison code the presenter sees beside the request, on channels
    // whose session has one (Bluetooth).
    std::string pairingCode;
    // The secure session that carried the request where no code is shown
    // for it (the encrypted Wi-Fi channel's key), as for a join.
    std::string session;
    // Set by a transport that vouches for the device itself (a resume proof
    // on this very Bluetooth session, the code typed for the USB cable);
    // otherwise the remembered devices decide.
    std::optional<Trust> trust;
    // A batch the transport could not read or that is over its channel's
    // limit: the device is still registered, then refused.
    enum class Batch { read, refused };
    Batch batch = Batch::read;
    // The USB exchange builds its own document for the next exchange, so it
    // asks for no reply document.
    enum class Reply { document, admissionOnly };
    Reply reply = Reply::document;
    // Who waits for the reply, on transports that can tell.
    Requester requester;
};

// The one device API every transport adapts: the encrypted Wi-Fi channel's
// inner requests, plain guests, the computer's own canvas window and
// Bluetooth all join, leave, fetch the state and send events through it. It
// keeps the books of event intake (acknowledged ids, input times) and builds
// the state documents. Main thread only.
//
// A device reads each command's outcome in the reply to its own request, and
// the next command of its batch builds on it; so a batch whose command waits
// on the image queue stops there, the main loop goes on serving everyone
// else, and the batch goes on (and its reply is sent) when the work is done.
// Batches of one device run one after another, in the order they came.
class DeviceApi final : public FeatureController {
public:
    // Who the device API works with: the run it tells devices about, what
    // the server gives them, the remembered devices, the transports' guests,
    // where commands go, who is there, the nearby name and Live view.
    struct Collaborators {
        const std::string& instance;
        const DeviceServing& serving;
        const DeviceMemory& memory;
        DeviceRequests& devices;
        CommandRouter& router;
        ConnectionsController& connections;
        const PairingController& pairing;
        LiveViewController& liveView;
    };

    // A batch's frame goes to the overlay before its reply is written.
    DeviceApi(const ControllerContext& context, Collaborators collaborators, std::shared_ptr<InkOverlay> overlay);
    ~DeviceApi() override;

    // The request readers of the JSON bodies every transport carries; nullopt
    // when a member the operation needs is missing or of the wrong type.
    static std::optional<JoinRequest> joinRequest(const Json* body);
    static std::optional<PairRequest> pairRequest(const Json& request);
    static std::optional<std::string> leavingClient(const Json* body);
    // `credential` is what the transport carried beside the body, if
    // anything; the body's own "credential" stands in when it carried none.
    static std::optional<EventsRequest> eventsRequest(const Json* body, const std::string* credential);

    // The four device routes as every transport that speaks in methods and
    // paths carries them: the body already read (nullptr when it was not
    // JSON), the credential the transport carried beside it, if any, and the
    // secure session that carried the request, if the transport has one.
    using Query = std::map<std::string, std::string>;
    void route(const ChannelPolicy& channel, std::string_view method, std::string_view path, const Query& query,
               const Json* body, const std::string* credential, DeviceRespond respond, Requester requester = {},
               std::string_view session = {});

    // The ids a channel's devices may use, for the channels' policies: any
    // id (the presenter's own window), and any but those the hub gives its
    // own inputs (every guest but the cable's).
    static bool anyClient(std::string_view client);
    static bool guestClient(std::string_view client);
    // The most events one request may carry on a wide link; every request
    // reader counts against it before decoding.
    static constexpr std::size_t wideBatchLimit = 256;
    static constexpr std::size_t batchesPerDevice = DeviceBatches::perDevice;
    // How long before its transport would cut off a request whose batch
    // still waits the device is answered anyway, with what was taken so far:
    // room for the reply to be written, sealed and sent.
    static constexpr double answerAhead = 1.5;
    // How long a waiting device's join is held open for the presenter's
    // answer, and how many are held at once.
    static constexpr double heldJoinSeconds = 6;
    static constexpr std::size_t heldJoinLimit = 64;

    DeviceReply join(const ChannelPolicy& channel, const JoinRequest& request);
    DeviceReply pair(const PairRequest& request);
    DeviceReply leave(const ChannelPolicy& channel, const LeaveRequest& request);
    DeviceReply state(const ChannelPolicy& channel, const StateRequest& request);
    void events(const ChannelPolicy& channel, const EventsRequest& request, DeviceRespond respond);
    // Answered before it returns, for a transport that cannot answer later:
    // the work of the batch's commands is done on the main thread.
    DeviceReply events(const ChannelPolicy& channel, const EventsRequest& request);

    // {admission, instance, ack 0, hostName}.
    Json admission(std::string_view status) const;

    // ---- State document -------------------------------------------------

    // The state documents every channel and window reads, for the transports
    // and the windows that ask the device API.
    const ChannelDocuments& documents() const { return documents_; }

    // ---- Event intake ---------------------------------------------------

    // The batch in order: each event with an id above the client's last one
    // goes to the command router. With `done`, the batch may wait for the
    // work its commands start (see holdReply) and `done` runs once all of it
    // is applied; without, everything is done before this returns.
    // A batch whose requester is gone by its turn, or while its work waits for
    // the image queue, ends there unanswered and unacknowledged from the
    // waiting command on.
    using Done = std::function<void()>;
    void apply(const std::vector<InkCommand>& events, const std::string& client, Done done = {},
               Requester requester = {});
    // Drops the kinds the sender's channel's link may not carry, applies the
    // rest and acknowledges the whole batch.
    void applyRemote(const std::vector<InkCommand>& events, const std::string& client, Channel channel, Done done = {},
                     Requester requester = {});
    // For a command of a device's batch that starts work away from the main
    // thread: a hold when the batch can wait for it, else empty.
    ReplyHold holdReply();
    // Whether events under this exact client id may be applied: an approved,
    // present participant that joined with this id.
    bool admitsInput(const std::string& client) const;
    // Drops lastIDs and inputTimes entries of clients no longer admitted (and
    // their strokes in progress); at most once a second unless forced.
    enum class Sweep { whenDue, now };
    void sweepIntake(Sweep when = Sweep::whenDue);
    // Ends the strokes whose input stopped some seconds before `now` (and
    // whose device has not asked anything since) or whose device is gone
    // from the registry; follows every participants refresh.
    void endStoppedInput(double now);

    // Highest applied event id per client; the "ack" of every reply. Only
    // clients the registry admitted get an entry, under the exact id they
    // joined with; entries of devices that left or were dropped are swept.
    const std::map<std::string, std::int64_t>& lastIDs() const { return batches_.acks(); }
    // Time of each client's last drawing input of an unfinished stroke; the
    // connections refresh ends strokes whose input stopped.
    const std::map<std::string, double>& inputTimes() const { return inputWatch_.times(); }
    // A device whose page is gone for good: its next event ids count from the
    // start and no stroke of it is watched any more.
    void forgetDevice(const std::string& client);
    // No stroke in progress is watched for stopped input any more.
    void stopWatchingInput();
    // Clients that joined as browsers.
    const std::set<std::string>& browserGuests() const { return browserGuests_; }

    void collectClients(std::set<std::string>& ids) const override;
    void forgetClient(const std::string& client) override;

private:
    enum class Waiting { allowed, never };
    void answerEvents(const ChannelPolicy& channel, const EventsRequest& request, Waiting waiting,
                      DeviceRespond respond);

    // Waiting joins the presenter has not answered yet, held open so the
    // device hears the answer the moment it is given. Each is answered
    // "pending" after heldJoinSeconds (or before its transport cuts it off),
    // and past heldJoinLimit of them a join is answered at once, so many
    // waiting devices hold no more than that many requests.
    struct HeldJoin {
        std::uint64_t serial = 0;
        // The id as the waiting room knows it: spellings of one id are one.
        std::string identity;
        std::string client;
        std::string credential;
        Channel channel = Channel::network;
        DeviceRespond respond;
        Requester requester;
        double until = 0;
    };
    void holdJoin(const ChannelPolicy& channel, const JoinRequest& request, DeviceRespond respond, Requester requester);
    // Answers every held join whose device is no longer waiting, whose time
    // is up or whose requester is gone.
    void answerHeldJoins();
    std::vector<HeldJoin> heldJoins_;
    std::uint64_t heldJoinSerial_ = 0;
    MainQueue::TaskId heldJoinTimer_ = 0;

    // When lastIDs and inputTimes were last swept of departed clients.
    double intakeSweptAt_ = distantPast;
    std::set<std::string> browserGuests_;

    bool remembers(const std::string& client, const std::string& credential) const;

    const ControllerContext context_;
    const std::string& instance_;
    const DeviceServing& serving_;
    const DeviceMemory& memory_;
    DeviceRequests& devices_;
    ConnectionsController& connections_;
    const PairingController& pairing_;
    std::shared_ptr<InkOverlay> overlay_;
    Signal<double>::Token participantsToken_ = 0;
    InputWatch inputWatch_;
    DeviceBatches batches_;
    ChannelDocuments documents_;
    StrokeDeltas strokeDeltas_;
    // Last, so it goes first: a reply waiting for the frame is dropped while
    // the rest goes.
    LifeToken alive_;
};

}  // namespace vel
