#include "connections/participants/Credential.h"

#include "base/Crypto.h"
#include "connections/participants/UnicodeText.h"

namespace vel::credential {

bool isWellFormed(std::string_view credential) {
    return credential.size() == 64 && unicode::isHexDigits(credential);
}

std::string hash(std::string_view credential) {
    return crypto::hexLower(crypto::sha256(credential));
}

bool isHashForm(std::string_view hash) {
    return hash.size() == 64 && unicode::isHexDigits(hash);
}

}  // namespace vel::credential
