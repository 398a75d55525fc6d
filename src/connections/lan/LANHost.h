#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/Crypto.h"
#include "base/Hook.h"
#include "base/Json.h"
#include "base/TextRuns.h"
#include "connections/lan/LANHostStore.h"
#include "connections/lan/LANKeys.h"
#include "connections/lan/P256Key.h"

namespace vel {

struct LANEnvelope;

// The computer side of the encrypted Wi-Fi channel. It holds a long-lived P-256
// key whose public half is shown in pairing links, agrees AES keys with each
// device, refuses replayed envelopes and reused device keys, checks the inner
// request's token and hands it to the hub. Main thread only.
class LANHost {
public:
    using Fingerprint = std::array<std::uint8_t, 8>;
    // Takes the decrypted inner request (with `pairingCode` set) and returns
    // the inner reply.
    using InnerHandler = std::function<Json(Json)>;
    // Like InnerHandler, but returns the reply already serialised as JSON text
    // (one object, valid UTF-8), so a caller that keeps its answer as text, like
    // the state document, does not build a tree only to have it written again.
    using InnerTextHandler = std::function<std::string(Json)>;

    enum class PairingRequests {
        allowed,
        refused,
    };

    // Where an envelope came from, for the limit on how fast one address may
    // bring in new keys.
    struct Source {
        // The peer's IP address as the server saw it.
        std::string address;
        // Monotonic seconds.
        double now = 0;
    };

    static constexpr std::size_t peerLimit = 128;
    // Fingerprints kept of retired device keys. The list is bounded as it
    // grows, oldest first: every page load makes a fresh key, so over a long
    // run it would otherwise grow without end. A key dropped from it could
    // have its old envelopes replayed as those of a new device, which is why
    // the bound is large and a key still in use this run is never dropped.
    static constexpr std::size_t retiredLimit = 16'384;
    static constexpr std::size_t resumeLimit = 256;
    static constexpr std::size_t maximumBody = 7'500'000;
    // The largest sealed text read whole without the access token in it.
    // Without the token only a pairing request is let through, and one
    // carries an id of at most 1 KiB and a name and device of at most 4 KiB
    // each (anything longer is refused by name anyway): under 64 KiB even
    // with every byte written as an escape. A larger text must name the
    // token before it is parsed, or anyone who can seal to the host key
    // could make it build millions of values, again and again.
    static constexpr std::size_t tokenlessTextLimit = 65'536;
    // Keys that came in without the token, one address may bring in this
    // many at once and then one more every `newKeyInterval` seconds.
    static constexpr double newKeyBurst = 8;
    static constexpr double newKeyInterval = 10;

    // Loads key, retired fingerprints and resume marks from `store`, which
    // must outlive the host. Erases the stored resume marks: they are good for
    // one start only.
    explicit LANHost(LANHostStore& store);
    // A host with a fresh key that persists nothing.
    LANHost();

    LANHost(const LANHost&) = delete;
    LANHost& operator=(const LANHost&) = delete;

    // Base64 of the 65-byte X9.63 public key (88 characters).
    std::string publicKey() const;
    const Bytes& publicKeyBytes() const { return key_.publicKey(); }

    // Opens a request envelope, authorises and answers it. Returns the reply
    // envelope's JSON text; throws LANFailure (`tooLarge` for a body over
    // `maximumBody` or an envelope over its own limits). `accessToken` is
    // compared in constant time; an empty one authorises nothing. Without a
    // source, new keys are not limited per address.
    std::string respond(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                        const InnerHandler& handler, const std::optional<Source>& source = std::nullopt);
    std::string respondText(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                            const InnerTextHandler& handler, const std::optional<Source>& source = std::nullopt);
    // The same for an inner reply that may come later: `handler` gets the
    // request and where to send its reply text, once; `sealed` then gets the
    // reply envelope, or nullopt when the reply cannot be sealed (too large).
    // Throws LANFailure, as respond does, for a request it does not accept.
    // The reply's text may hold runs shared with other replies.
    using InnerReply = std::function<void(TextRuns)>;
    using LaterInnerHandler = std::function<void(Json, InnerReply)>;
    using Sealed = std::function<void(std::optional<std::string>)>;
    // Where a reply is sealed: given, `work` may run `seal` on another thread
    // (it touches nothing of the host's) and must then hand `sealed` what it
    // returned on the main thread; without, the reply is sealed on the spot.
    using Seal = std::function<std::optional<std::string>()>;
    using SealWork = std::function<void(Seal seal, Sealed sealed)>;
    void respondLater(std::string_view body, std::string_view accessToken, PairingRequests pairing,
                      const LaterInnerHandler& handler, Sealed sealed,
                      const std::optional<Source>& source = std::nullopt, SealWork work = {});

    // Asked whenever the table is full and a new key needs a place: a key
    // that serves a device the presenter let in keeps its own, while the one
    // heard from longest ago of all the others makes way, token or not. While
    // nobody answers, no key keeps its place that way.
    Hook<LANHost, bool(std::string_view pairingCode)> approvalCheck;

    // Writes the resume marks of this run and closes the host for good.
    void prepareForQuit();

    // New key, every device forgotten, the store rewritten. Links and
    // advertisements that showed the old key stop working.
    void reset();

    bool closed() const { return closed_; }
    std::size_t peerCount() const { return peers_.size(); }
    std::size_t retiredCount() const { return retired_.size(); }

    // Why construction made a new key in place of a stored one: every link
    // and advertisement that showed the old key stops working, and only the
    // presenter can hand out the new one. Nothing when there was no stored
    // key to replace, or it was kept.
    enum class KeyReplaced { unreadableKey, damagedRetiredList };
    std::optional<KeyReplaced> keyReplaced() const { return keyReplaced_; }

    static Fingerprint fingerprint(const Bytes& deviceKey);
    // XXXX-XXXX-XXXX: the first 6 bytes of SHA-256(host key, device key).
    static std::string comparisonCode(const Bytes& hostKey, const Bytes& deviceKey);

private:
    struct Peer {
        LANKeys keys;
        Fingerprint print{};
        std::uint64_t sequence = 0;
        std::string pairingCode;
        // Rises with every accepted request, so the peer heard from longest
        // ago has the lowest.
        std::uint64_t lastUse = 0;
    };
    // How many keys without the token an address may still bring in.
    struct Allowance {
        double credit = newKeyBurst;
        double at = 0;
    };

    void load();
    // The retired list with `print` added and, once the list is full, the
    // oldest fingerprint that no key of this run uses (and no resume mark
    // names) taken out into `dropped`.
    Bytes withRetired(const Fingerprint& print, std::optional<Fingerprint>& dropped) const;
    // The key of the peer heard from longest ago among those that serve no
    // device the presenter let in, or nullptr when every peer serves one.
    const std::string* evictionCandidate() const;
    // The limit's bucket of an address: IPv4 addresses alone, IPv6 ones by
    // their /64 prefix, which one host on a link can fill with addresses.
    static std::string sourceKey(const std::string& address);
    double creditOf(const std::string& key, double now) const;
    void spendCredit(const std::string& key, double now);

    // The steps of respondLater. The sender of an envelope as the host
    // knows it, or would once its request is accepted; throws for a number
    // already used or a retired key.
    struct Candidate {
        Peer peer;
        bool known = false;
        bool isNewDevice = false;
    };
    Candidate candidateFor(const LANEnvelope& envelope, const Bytes& deviceKey) const;
    // The request the envelope holds, once it may be answered: opened,
    // parsed, and carrying the token or asking to pair where pairing is on.
    static Json authorisedRequest(const LANEnvelope& envelope, const Peer& peer, std::string_view accessToken,
                                  PairingRequests pairing);
    // Uses up the request's number and, for a new device, its key; makes
    // way for it by retiring `evicted`.
    void admit(const std::string& publicKey, Candidate candidate, std::uint64_t sequence,
               const std::optional<std::string>& spender, const std::string* evicted, double now);
    // Where the handler sends its reply text: sealed for this request.
    static InnerReply sealingReply(const LANKeys& keys, const std::string& publicKey, std::uint64_t sequence,
                                   Sealed sealed, SealWork work);

    P256Key key_;
    LANHostStore* store_ = nullptr;
    std::map<std::string, Peer> peers_;
    std::set<Fingerprint> retired_;
    Bytes retiredData_;
    std::map<Fingerprint, std::uint64_t> resume_;
    std::map<std::string, Allowance> allowances_;
    // Whether the store holds `key_`. Only then can an envelope outlive this
    // run, so only then must a new device key be kept as retired before it
    // is accepted.
    bool keySaved_ = false;
    std::uint64_t uses_ = 0;
    bool closed_ = false;
    std::optional<KeyReplaced> keyReplaced_;
};

}  // namespace vel
