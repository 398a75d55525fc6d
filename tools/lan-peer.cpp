// Answers encrypted Wi-Fi envelopes as the computer's channel host would, so that
// another implementation of the device side can be checked against ours byte
// for byte without a running program.
//
//   lan-peer host <raw private key, 64 hex digits> <access token> [allowed|refused]
//
// Prints one line {"publicKey": <host key text>}, then reads one request
// envelope per line from standard input and prints one line for each: the
// reply envelope, or {"error": <reason>} when the host refused it. The reply's
// inner object is {"received": <the inner request as the host handed it on>}.
// Pairing requests without the token are allowed unless "refused" is given.

#include <cstdio>
#include <iostream>
#include <string>

#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANHost.h"
#include "connections/lan/LANHostStore.h"
#include "connections/protocol/Wire.h"

namespace {

int usage() {
    std::cerr << "Usage: lan-peer host <raw private key, 64 hex digits> <access token> [allowed|refused]\n";
    return 2;
}

// Short words a test can compare: the channel's own refusals by name, the
// layers' refusals by what failed.
std::string reason(const vel::LANFailure& failure) {
    if (auto error = failure.error()) {
        switch (*error) {
            case vel::LANError::invalid:
                return "invalid";
            case vel::LANError::replay:
                return "replay";
            case vel::LANError::capacity:
                return "capacity";
            case vel::LANError::newKeysTooFast:
                return "newKeysTooFast";
            case vel::LANError::tooLarge:
                return "tooLarge";
        }
    }
    if (auto platform = failure.platformError()) {
        switch (*platform) {
            case vel::LANPlatformError::decoding:
                return "decoding";
            case vel::LANPlatformError::keyAgreement:
                return "keyAgreement";
            case vel::LANPlatformError::authentication:
                return "authentication";
            case vel::LANPlatformError::encoding:
                return "encoding";
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || std::string(argv[1]) != "host") return usage();
    vel::Bytes raw;
    if (!vel::crypto::decodeHex(argv[2], raw) || raw.size() != 32) return usage();
    const std::string token = argv[3];
    auto pairing = vel::LANHost::PairingRequests::allowed;
    if (argc == 5) {
        const std::string mode = argv[4];
        if (mode == "refused")
            pairing = vel::LANHost::PairingRequests::refused;
        else if (mode != "allowed")
            return usage();
    }

    vel::MemoryLANHostStore store;
    store.setLanHostKey(raw);
    vel::LANHost host(store);
    // A scalar that is not a valid key makes the host choose a fresh one;
    // answering under a key the caller did not ask for would mislead it.
    if (store.hostKey() != raw) return usage();
    std::cout << vel::Json{{"publicKey", host.publicKey()}}.dump() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer;
        try {
            answer = host.respond(line, token, pairing, [](vel::Json inner) {
                return vel::Json{{"received", std::move(inner)}};
            });
        } catch (const vel::LANFailure& failure) {
            answer = vel::Json{{vel::wire::key::error, reason(failure)}}.dump();
        } catch (const std::exception& failure) {
            answer = vel::Json{{vel::wire::key::error, failure.what()}}.dump();
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
