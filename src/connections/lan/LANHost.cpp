#include "connections/lan/LANHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "connections/lan/Base64.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANJson.h"
#include "connections/protocol/Wire.h"

namespace vel {

namespace {

constexpr std::size_t kFingerprintSize = 8;
constexpr std::size_t kMarkSize = 16;

LANHost::Fingerprint fingerprintAt(const Bytes& data, std::size_t offset) {
    LANHost::Fingerprint out{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), kFingerprintSize, out.begin());
    return out;
}

}  // namespace

LANHost::LANHost(LANHostStore& store) : key_(P256Key::generate()), store_(&store) {
    load();
}

LANHost::LANHost() : key_(P256Key::generate()) {}

std::string LANHost::publicKey() const {
    return base64::encode(key_.publicKey());
}

LANHost::Fingerprint LANHost::fingerprint(const Bytes& deviceKey) {
    Bytes digest = crypto::sha256(deviceKey);
    return fingerprintAt(digest, 0);
}

std::string LANHost::comparisonCode(const Bytes& hostKey, const Bytes& deviceKey) {
    Bytes both(hostKey);
    both.insert(both.end(), deviceKey.begin(), deviceKey.end());
    Bytes digest = crypto::sha256(both);
    std::string hex = crypto::hexUpper(Bytes(digest.begin(), digest.begin() + 6));
    return hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4);
}

void LANHost::load() {
    Bytes retiredData = store_->lanRetiredClients();
    Bytes resumeData = store_->lanResumeMarks();
    std::optional<Bytes> raw = store_->lanHostKey();

    std::optional<P256Key> stored = raw ? P256Key::fromRaw(*raw) : std::nullopt;
    if (!stored) {
        reset();
        if (raw) keyReplaced_ = KeyReplaced::unreadableKey;
        return;
    }
    // A damaged list cannot be trusted to refuse old device keys, so the host
    // key goes too: every earlier device key then fails key agreement instead
    // of slipping past the replay check.
    if (retiredData.size() % kFingerprintSize != 0) {
        reset();
        keyReplaced_ = KeyReplaced::damagedRetiredList;
        return;
    }
    // A list longer than the bound, as a run before the bound could leave,
    // keeps its newest fingerprints; the key stays.
    if (const std::size_t limit = retiredLimit * kFingerprintSize; retiredData.size() > limit) {
        retiredData.erase(retiredData.begin(), retiredData.end() - static_cast<std::ptrdiff_t>(limit));
        store_->setLanRetiredClients(retiredData);
    }
    key_ = std::move(*stored);
    keySaved_ = true;
    retiredData_ = std::move(retiredData);
    for (std::size_t i = 0; i < retiredData_.size(); i += kFingerprintSize)
        retired_.insert(fingerprintAt(retiredData_, i));

    // Marks are good for one start only: a crash after this point must not
    // leave them usable for the next launch. Marks that could not be erased
    // are not used either, or a crash would let a device's numbers of this
    // run be replayed above its old mark in the next.
    if (!store_->setLanResumeMarks({})) return;
    if (resumeData.size() % kMarkSize != 0) return;
    for (std::size_t i = 0; i < resumeData.size(); i += kMarkSize) {
        Fingerprint print = fingerprintAt(resumeData, i);
        std::uint64_t sequence = 0;
        for (std::size_t j = 0; j < 8; ++j) sequence = (sequence << 8) | resumeData[i + kFingerprintSize + j];
        if (sequence != 0 && retired_.count(print)) resume_[print] = sequence;
    }
}

Bytes LANHost::withRetired(const Fingerprint& print, std::optional<Fingerprint>& dropped) const {
    Bytes data = retiredData_;
    if (data.size() >= retiredLimit * kFingerprintSize) {
        std::set<Fingerprint> inUse;
        for (const auto& [text, peer] : peers_) inUse.insert(peer.print);
        for (const auto& [marked, sequence] : resume_) inUse.insert(marked);
        for (std::size_t i = 0; i + kFingerprintSize <= data.size(); i += kFingerprintSize) {
            const Fingerprint oldest = fingerprintAt(data, i);
            if (inUse.contains(oldest)) continue;
            dropped = oldest;
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + kFingerprintSize));
            break;
        }
    }
    data.insert(data.end(), print.begin(), print.end());
    return data;
}

void LANHost::reset() {
    key_ = P256Key::generate();
    peers_.clear();
    retired_.clear();
    retiredData_.clear();
    resume_.clear();
    keySaved_ = false;
    if (store_) {
        // The old key's retired list goes only once the new key is stored: a
        // store that kept the old key must keep refusing its old devices.
        keySaved_ = store_->setLanHostKey(key_.raw());
        if (keySaved_) {
            store_->setLanRetiredClients({});
            store_->setLanResumeMarks({});
        }
    }
}

std::string LANHost::respond(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                             const InnerHandler& handler, const std::optional<Source>& source) {
    return respondText(
        body, accessToken, pairing,
        [&](Json request) -> std::string {
            Json answer = handler(std::move(request));
            auto answerText = lan::dumpStrict(answer);
            if (!answerText) throw LANFailure(LANPlatformError::encoding);
            return std::move(*answerText);
        },
        source);
}

std::string LANHost::sourceKey(const std::string& address) {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    char text[INET6_ADDRSTRLEN] = {};
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    if (!::inet_ntop(AF_INET6, &v6, text, sizeof text)) return address;
    return std::string(text) + "/64";
}

double LANHost::creditOf(const std::string& key, double now) const {
    auto it = allowances_.find(key);
    if (it == allowances_.end()) return newKeyBurst;
    const double elapsed = std::max(0.0, now - it->second.at);
    return std::min(newKeyBurst, it->second.credit + elapsed / newKeyInterval);
}

void LANHost::spendCredit(const std::string& key, double now) {
    const double credit = creditOf(key, now) - 1;
    // Addresses whose credit has grown back in full are as good as unknown;
    // dropping them keeps the map to the addresses active of late.
    if (allowances_.size() >= peerLimit)
        std::erase_if(allowances_, [&](const auto& item) { return creditOf(item.first, now) >= newKeyBurst; });
    allowances_[key] = Allowance{credit, now};
}

const std::string* LANHost::evictionCandidate() const {
    const std::string* oldest = nullptr;
    std::uint64_t oldestUse = 0;
    for (const auto& [text, peer] : peers_) {
        if (oldest && peer.lastUse >= oldestUse) continue;
        if (approvalCheck(peer.pairingCode)) continue;
        oldest = &text;
        oldestUse = peer.lastUse;
    }
    return oldest;
}

std::string LANHost::respondText(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                                 const InnerTextHandler& handler, const std::optional<Source>& source) {
    std::optional<std::string> envelope;
    bool answered = false;
    respondLater(
        body, accessToken, pairing, [&](Json request, const InnerReply& reply) { reply(handler(std::move(request))); },
        [&](std::optional<std::string> reply) {
            envelope = std::move(reply);
            answered = true;
        },
        source);
    if (!answered || !envelope) throw LANFailure(LANError::invalid);
    return std::move(*envelope);
}

LANHost::Candidate LANHost::candidateFor(const LANEnvelope& envelope, const Bytes& deviceKey) const {
    // Work on a copy: nothing may change until the request is authorised.
    Candidate candidate;
    if (auto found = peers_.find(envelope.publicKey); found != peers_.end()) {
        if (found->second.sequence >= envelope.sequence) throw LANFailure(LANError::replay);
        candidate.peer = found->second;
        candidate.known = true;
        return candidate;
    }
    const Fingerprint print = fingerprint(deviceKey);
    std::uint64_t start = 0;
    if (auto mark = resume_.find(print); mark != resume_.end() && mark->second != 0) {
        start = mark->second;
    } else if (retired_.count(print)) {
        throw LANFailure(LANError::replay);
    } else {
        candidate.isNewDevice = true;
    }
    Peer& peer = candidate.peer;
    peer.keys = LANKeys::agree(key_, deviceKey, key_.publicKey(), deviceKey);
    peer.print = print;
    peer.sequence = start;
    peer.pairingCode = comparisonCode(key_.publicKey(), deviceKey);
    if (start >= envelope.sequence) throw LANFailure(LANError::replay);
    return candidate;
}

Json LANHost::authorisedRequest(const LANEnvelope& envelope, const Peer& peer, std::string_view accessToken,
                                PairingRequests pairing) {
    const std::string plaintext = LANKeys::open(envelope, peer.keys.client, LANDirection::client);
    if (plaintext.size() > tokenlessTextLimit) {
        const auto named = lan::topLevelString(plaintext, wire::key::token);
        if (!named || accessToken.empty() || !crypto::constantTimeEquals(*named, accessToken))
            throw LANFailure(LANError::invalid);
    }
    auto request = lan::parseUntrusted(plaintext);
    if (!request) throw LANFailure(LANPlatformError::decoding);
    if (!request->is_object()) throw LANFailure(LANError::invalid);

    auto stringField = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = request->find(std::string(name));
        if (it == request->end() || !it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    };
    const bool pairingRequest =
        stringField(wire::key::method) == "POST" && stringField(wire::key::path) == wire::route::pair;
    const auto token = stringField(wire::key::token);
    const bool tokenMatches = token && !accessToken.empty() && crypto::constantTimeEquals(*token, accessToken);
    if (!tokenMatches && !(pairingRequest && pairing == PairingRequests::allowed)) throw LANFailure(LANError::invalid);
    return std::move(*request);
}

void LANHost::admit(const std::string& publicKey, Candidate candidate, std::uint64_t sequence,
                    const std::optional<std::string>& spender, const std::string* evicted, double now) {
    // From here on the request counts as received: its number and, for a new
    // device, its key are used up even if the handler or the reply fails.
    const Fingerprint& print = candidate.peer.print;
    if (candidate.isNewDevice && store_) {
        std::optional<Fingerprint> dropped;
        Bytes retiredData = withRetired(print, dropped);
        // A key the store does not hold as retired could have its envelopes
        // replayed after a restart, so it is refused; a host key that is not
        // stored itself dies with this run and takes such envelopes along.
        if (!store_->setLanRetiredClients(retiredData) && keySaved_) throw LANFailure(LANError::capacity);
        retiredData_ = std::move(retiredData);
        if (dropped) retired_.erase(*dropped);
        retired_.insert(print);
    }
    if (spender) spendCredit(*spender, now);
    if (evicted) {
        // The key stays refused: its envelopes must not come back in as
        // those of a new device, nor resume from an older mark.
        const auto gone = peers_.find(*evicted);
        retired_.insert(gone->second.print);
        resume_.erase(gone->second.print);
        peers_.erase(gone);
    }
    candidate.peer.sequence = sequence;
    candidate.peer.lastUse = ++uses_;
    peers_[publicKey] = std::move(candidate.peer);
}

LANHost::InnerReply LANHost::sealingReply(const LANKeys& keys, const std::string& publicKey, std::uint64_t sequence,
                                          Sealed sealed, SealWork work) {
    // Sealed with the keys and the number of this request, whatever the
    // peer table holds by the time the reply comes.
    return [keys, publicKey, sequence, sealed = std::move(sealed), work = std::move(work)](TextRuns answerText) {
        // Only copies and text no one changes: it may run on another thread.
        Seal seal = [keys, publicKey, sequence, text = std::move(answerText)]() mutable {
            std::optional<std::string> reply;
            try {
                // The plain text is let go before the sealed one is handed
                // on, so a large reply is not held three times over; its runs
                // are sealed where they lie, never joined.
                const TextRuns plain = std::move(text);
                std::vector<std::string_view> pieces;
                plain.forEachPiece([&pieces](std::string_view piece) { pieces.push_back(piece); });
                if (plain.size() <= LANKeys::maximum)
                    reply = LANKeys::seal(pieces, keys.host, publicKey, sequence, LANDirection::host);
            } catch (const std::exception&) {
                // Told as a reply that cannot be sealed: a later reply has no
                // caller left to throw to.
            }
            return reply;
        };
        if (work) return work(std::move(seal), sealed);
        sealed(seal());
    };
}

void LANHost::respondLater(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                           const LaterInnerHandler& handler, Sealed sealed, const std::optional<Source>& source,
                           SealWork work) {
    if (closed_) throw LANFailure(LANError::invalid);
    if (body.size() > maximumBody) throw LANFailure(LANError::tooLarge);

    const LANEnvelope envelope = LANEnvelope::decode(body);

    auto deviceKey = base64::decode(envelope.publicKey);
    if (!deviceKey || deviceKey->size() != P256Key::publicSize || base64::encode(*deviceKey) != envelope.publicKey)
        throw LANFailure(LANError::invalid);

    Candidate candidate = candidateFor(envelope, *deviceKey);
    Json request = authorisedRequest(envelope, candidate.peer, accessToken, pairing);

    // New keys cost nothing to make, so none may take every place for the
    // run, and one address can bring in only so many of them.
    const std::string* evicted = nullptr;
    std::optional<std::string> spender;
    if (!candidate.known && source) {
        spender = sourceKey(source->address);
        if (creditOf(*spender, source->now) < 1) throw LANFailure(LANError::newKeysTooFast);
    }
    // A table full of keys of devices the presenter let in has no place to
    // give. Asked only for a request that may have a place, so a stranger's
    // envelopes cannot make the host go over every key for nothing.
    if (!candidate.known && peers_.size() >= peerLimit) {
        evicted = evictionCandidate();
        if (!evicted) throw LANFailure(LANError::capacity);
    }

    request[std::string(wire::key::pairingCode)] = candidate.peer.pairingCode;
    const LANKeys keys = candidate.peer.keys;
    admit(envelope.publicKey, std::move(candidate), envelope.sequence, spender, evicted, source ? source->now : 0);
    handler(std::move(request),
            sealingReply(keys, envelope.publicKey, envelope.sequence, std::move(sealed), std::move(work)));
}

void LANHost::prepareForQuit() {
    if (!store_ || closed_) return;
    closed_ = true;

    std::map<Fingerprint, std::uint64_t> marks;
    for (const auto& [text, peer] : peers_) {
        if (peer.sequence == 0) continue;
        auto key = base64::decode(text);
        if (!key) continue;
        marks[fingerprint(*key)] = peer.sequence;
    }
    // A device seen in this run wins over its older mark; older marks still
    // carry over so a device idle for one run can come back in the next.
    for (const auto& [print, sequence] : resume_) {
        if (marks.size() >= resumeLimit) break;
        marks.emplace(print, sequence);
    }

    Bytes data;
    data.reserve(std::min(marks.size(), resumeLimit) * kMarkSize);
    std::size_t written = 0;
    for (const auto& [print, sequence] : marks) {
        if (written++ == resumeLimit) break;
        data.insert(data.end(), print.begin(), print.end());
        for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(sequence >> shift));
    }
    store_->setLanResumeMarks(data);
}

}  // namespace vel
