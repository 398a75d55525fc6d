#include "connections/lan/LANClient.h"

#include "connections/lan/Base64.h"
#include "connections/lan/LANEnvelope.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANJson.h"

namespace vel {

namespace {

Bytes decodeHostKey(std::string_view text) {
    auto key = base64::decode(text);
    if (!key || key->size() != P256Key::publicSize) throw LANFailure(LANError::invalid);
    return *key;
}

}  // namespace

LANClient::LANClient(std::string_view hostKey) : key_(P256Key::generate()) {
    const Bytes host = decodeHostKey(hostKey);
    publicKey_ = base64::encode(key_.publicKey());
    pairingCode_ = LANHost::comparisonCode(host, key_.publicKey());
    keys_ = LANKeys::agree(key_, host, host, key_.publicKey());
}

std::string LANClient::seal(const Json& request) {
    if (sequence_ >= LANKeys::maximumSequence) throw LANFailure(LANError::invalid);
    ++sequence_;
    auto text = lan::dumpStrict(request);
    if (!text) throw LANFailure(LANPlatformError::encoding);
    if (text->size() > LANKeys::maximum) throw LANFailure(LANError::invalid);
    return LANKeys::seal(*text, keys_.client, publicKey_, sequence_, LANDirection::client);
}

Json LANClient::open(std::string_view reply, std::uint64_t expectedSequence) const {
    if (reply.size() > LANHost::maximumBody) throw LANFailure(LANError::invalid);
    const LANEnvelope envelope = LANEnvelope::decode(reply);
    if (envelope.publicKey != publicKey_ || envelope.sequence != expectedSequence) throw LANFailure(LANError::invalid);
    const std::string plaintext = LANKeys::open(envelope, keys_.host, LANDirection::host);
    auto answer = lan::parseUntrusted(plaintext);
    if (!answer) throw LANFailure(LANPlatformError::decoding);
    if (!answer->is_object()) throw LANFailure(LANError::invalid);
    return std::move(*answer);
}

}  // namespace vel
