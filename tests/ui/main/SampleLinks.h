#pragma once

#include <string>

namespace vel::ui {

// The links a hub on 192.168.1.20 hands out: the encrypted pairing link and
// the any-browser page with its token.
inline const std::string kLink =
    "https://controller.vellora.example/#e=http%3A%2F%2F192.168.1.20%3A49217%2Fapi%2Fsecure";
inline const std::string kPlain = "http://192.168.1.20:49217/plain/?t=0123456789abcdef0123456789abcdef";

}  // namespace vel::ui
