#include "app/transports/browser/PlainGuestsController.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/ConnectionsController.h"
#include "app/DeviceHttp.h"
#include "app/StaticFiles.h"
#include "base/Crypto.h"
#include "base/Settings.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

// Why a plain link was turned away; each has its code and one sentence.
enum class PlainRefusal { switchedOff, outOfDate };

std::string_view codeOf(PlainRefusal refusal) {
    return refusal == PlainRefusal::switchedOff ? wire::refusal::plainOff : wire::refusal::plainStale;
}

std::string_view userText(PlainRefusal refusal) {
    switch (refusal) {
        case PlainRefusal::switchedOff:
            return "This code is switched off. Ask the person presenting to turn on Let any browser draw in Vellora → "
                   "Connections → Browser, then scan the code under it.";
        case PlainRefusal::outOfDate:
            return "This code is out of date. Scan the newest code under Let any browser draw on the computer.";
    }
    return "This code is out of date. Scan the newest code under Let any browser draw on the computer.";
}

// Whether the refused request was the page's script (it reads JSON) or a
// person's browser (it shows a page).
enum class Asker { script, browser };

HTTPResponse plainError(PlainRefusal refusal, Asker asker) {
    if (asker == Asker::script) {
        return HTTPResponse::json(Json{{wire::key::error, userText(refusal)}, {wire::key::code, codeOf(refusal)}}, 403);
    }
    HTTPResponse page;
    page.status = 403;
    page.type = "text/html; charset=utf-8";
    page.data = toBytes(PlainGuestsController::plainPage(std::string(userText(refusal))));
    return page;
}

// Whatever a guest calls its device, the presenter must see that nothing it
// sends is encrypted.
constexpr std::string_view plainDevice = "Browser (not encrypted)";

HTTPResponse notFound() {
    return HTTPResponse::error(404, "Not found");
}

// 16 random bytes: as hard to guess as the Wi-Fi access token.
constexpr std::size_t plainTokenBytes = 16;

constexpr std::array<std::string_view, 4> plainRoutes{wire::route::join, wire::route::leave, wire::route::state,
                                                      wire::route::events};

// Keys a guest without encryption is never sent: the library's contents and
// the placed image's data.
constexpr std::array<std::string_view, 3> withheldKeys{wire::key::imageSource, wire::key::library, wire::key::projects};
constexpr std::array<std::string_view, 1> withheldFeatures{"screenshot"};

std::string_view text(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::string> clientOf(const std::string& route, const HTTPRequest& request,
                                    const std::optional<Json>& body) {
    if (route == wire::route::state) {
        auto it = request.query.find(std::string(wire::query::client));
        if (it == request.query.end()) return std::nullopt;
        return it->second;
    }
    if (!body) return std::nullopt;
    auto it = body->find(std::string(wire::key::client));
    if (it == body->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> admissionIn(const DeviceReply& reply) {
    if (reply.status != 200) return std::nullopt;
    const Json& body = reply.document ? reply.document->keys : reply.body;
    auto it = body.find(std::string(wire::key::admission));
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The registry took the join and the credential it carried: a new entry, or
// one this credential opens. A join turned away must not make the id a plain
// guest's, or it could mark another device's id as one.
bool joinTaken(const std::optional<std::string>& status) {
    return status == toString(AdmissionStatus::approved) || status == toString(AdmissionStatus::pending) ||
           status == toString(AdmissionStatus::disconnected);
}

}  // namespace

const ChannelPolicy PlainGuestsController::channel{
    .channel = Channel::network,
    .claims = DeviceApi::guestClient,
    .batchLimit = DeviceApi::wideBatchLimit,
    .joinsAreBrowsers = true,
    // This page offers no library, so the library's own caption is no news.
    .document = {.libraryCaption = false,
                 .withheldKeys = withheldKeys,
                 .withheldFeatures = withheldFeatures,
                 .mark = wire::key::plain,
                 .order = DocumentOrder::sorted,
                 .named = true},
};

PlainGuestsController::PlainGuestsController(const ControllerContext& context, const DeviceServing& serving,
                                             ConnectionsController& connections, DeviceApi& deviceApi)
    : plainGuestsEnabled(context.willChange, false),
      context_(context),
      serving_(serving),
      connections_(connections),
      deviceApi_(deviceApi) {
    participantsToken_ = connections_.participantsChanged.subscribe([this](double now) { sweepPlainGuests(now); });
    // A reset of all connections makes the any-browser link handed out
    // before stop working, as every other link does.
    resetToken_ = connections_.resetting.subscribe([this] {
        if (plainGuestsEnabled) setPlainGuests(true);
    });
}

PlainGuestsController::~PlainGuestsController() {
    connections_.participantsChanged.unsubscribe(participantsToken_);
    connections_.resetting.unsubscribe(resetToken_);
}

std::string PlainGuestsController::plainPage(const std::string& message) {
    // The message is one of the hub's own fixed sentences, never anything a
    // request carried, so it goes in as it is.
    return "<!doctype html><html lang=\"en-GB\"><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
           "<title>Vellora</title>"
           "<body style=\"margin:0;padding:32px 24px;font:17px/1.5 -apple-system,system-ui,sans-serif;"
           "background:#f8f7ee;color:#242a32\">"
           "<h1 style=\"font-size:24px\">You can’t draw from this browser yet</h1><p>" +
           message + "</p></body></html>";
}

void PlainGuestsController::sweepPlainGuests(double now) {
    std::erase_if(plainGuests_, [&](const std::string& id) {
        const ControllerParticipant* entry = context_.participants.find(id);
        return !entry || entry->paused || entry->status == ParticipantStatus::denied ||
               now - entry->seen > ParticipantRegistry::staleAfter;
    });
}

void PlainGuestsController::setPlainGuests(bool on) {
    if (on) {
        // Every switch-on makes a new token, so a link handed out earlier
        // stops working.
        plainToken_ = crypto::hexLower(crypto::randomBytes(plainTokenBytes));
        plainGuestsEnabled = true;
        return;
    }
    // Copied: removing a guest runs a refresh, which may touch the set. The
    // guests are forgotten, not turned away: none of them was declined, and
    // one that scans the next code is a new guest for the presenter.
    const std::set<std::string> guests = plainGuests_;
    for (const std::string& id : guests) {
        connections_.removeController(id);
        connections_.forgetDevice(id);
    }
    plainGuests_.clear();
    plainToken_.clear();
    plainGuestsEnabled = false;
}

void PlainGuestsController::collectClients(std::set<std::string>& ids) const {
    ids.insert(plainGuests_.begin(), plainGuests_.end());
}

void PlainGuestsController::forgetClient(const std::string& client) {
    plainGuests_.erase(client);
}

void PlainGuestsController::handlePlain(const HTTPRequest& request, const HTTPServer::Reply& reply) {
    const std::string rest = request.path.size() > wire::route::plain.size()
                                 ? request.path.substr(wire::route::plain.size())
                                 : std::string();
    const Asker asker = rest.starts_with(wire::route::apiPrefix) ? Asker::script : Asker::browser;

    if (!plainGuestsEnabled.get() || plainToken_.empty()) return reply(plainError(PlainRefusal::switchedOff, asker));

    const auto queryToken = request.query.find(std::string(wire::query::plainToken));
    const bool valid = (queryToken != request.query.end() && secretMatches(&queryToken->second, plainToken_)) ||
                       secretMatches(request.header(std::string(wire::header::plain)), plainToken_);

    if (rest.empty()) {
        HTTPResponse redirect;
        redirect.status = 301;
        const std::string page(wire::route::plainPage);
        redirect.headers["Location"] =
            valid ? page + "?" + std::string(wire::query::plainToken) + "=" + plainToken_ : page;
        return reply(redirect);
    }

    const bool get = request.method == "GET";
    if (get && asker == Asker::browser && rest != wire::route::page) {
        // The page's scripts, styles and images: only the listed files, and
        // without the access token nothing else.
        if (auto file = staticFile(serving_.servedFiles(), rest)) return reply(std::move(*file));
        return reply(refuse(DeviceRefusal::codeOutOfDate));
    }

    if (!valid) return reply(plainError(PlainRefusal::outOfDate, asker));

    if (get && rest == wire::route::page) {
        if (auto file = staticFile(serving_.servedFiles(), rest)) return reply(std::move(*file));
        if (!secretMatches(&serving_.accessToken(), serving_.accessToken()))
            return reply(refuse(DeviceRefusal::codeOutOfDate));
        return reply(controllerPage(serving_.servedFiles()));
    }

    if (std::find(plainRoutes.begin(), plainRoutes.end(), rest) == plainRoutes.end()) {
        return reply(notFound());
    }

    const double now = context_.clock.now();
    sweepPlainGuests(now);

    std::optional<Json> body = json::parse(text(request.body));
    if (body && !body->is_object()) body.reset();
    const std::optional<std::string> client = clientOf(rest, request, body);
    const std::string placedImage = context_.model.image() ? context_.model.image()->id : std::string();
    DeviceApi::Query query = request.query;
    query.erase(std::string(wire::query::plainToken));

    if (rest == wire::route::join) {
        if (client) (*body)[std::string(wire::key::device)] = std::string(plainDevice);
    } else if (client && !plainGuests_.contains(*client)) {
        return reply(HTTPResponse::json(deviceApi_.admission(toString(AdmissionStatus::nameRequired))));
    }

    if (rest == wire::route::state) {
        // Never the placed image's data: the guest is told it has it already.
        query[std::string(wire::query::knownImage)] = placedImage;
    } else if (rest == wire::route::events && body) {
        (*body)[std::string(wire::key::knownImage)] = placedImage;
        // Events that carry a name register the device again; it stays
        // labelled as the unencrypted browser it is.
        if (body->contains(std::string(wire::key::name))) {
            (*body)[std::string(wire::key::device)] = std::string(plainDevice);
        }
    }
    // A number JSON text cannot carry (1e999 read as infinity) in a body the
    // hub changed: the guest's own device label and image claim would
    // otherwise be all there is to go by.
    if (body && (rest == wire::route::events || (rest == wire::route::join && client)) &&
        settings::containsNonFinite(*body)) {
        return reply(notFound());
    }

    const std::string* credentialHeader = request.header(std::string(wire::header::credential));
    const std::string credential = credentialHeader ? *credentialHeader : std::string();
    // The guest holds the plain token, never the access token: a token it
    // names anyway must still be the access token.
    auto answer = [this, client, rest, reply](DeviceReply answered) {
        // The document is dropped before the response goes on, so a large
        // drawing is not held three times.
        HTTPResponse response = plainReply(rest, client, DeviceReply(std::move(answered)));
        reply(std::move(response));
    };
    if (!queryTokenMatches(query, serving_.accessToken()))
        return answer(DeviceReply::refused(DeviceRefusal::codeOutOfDate));
    deviceApi_.route(channel, request.method, rest, query, body ? &*body : nullptr, &credential, std::move(answer),
                     Requester(request.waiting, request.answerBy, request.answerNow));
}

HTTPResponse PlainGuestsController::plainReply(const std::string& rest, const std::optional<std::string>& client,
                                               const DeviceReply& reply) {
    if (client && rest == wire::route::join && joinTaken(admissionIn(reply))) plainGuests_.insert(*client);
    if (client && rest == wire::route::leave && admissionIn(reply) == toString(AdmissionStatus::disconnected)) {
        plainGuests_.erase(*client);
    }

    // The document came in the guest's shape; an admission says which link
    // it came over, as the document does.
    if (reply.status != 200 || reply.document || !reply.body.is_object()) return httpReply(reply);
    DeviceReply marked = reply;
    marked.body[std::string(wire::key::plain)] = true;
    return httpReply(marked);
}

}  // namespace vel
