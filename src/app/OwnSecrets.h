#pragma once

#include <string_view>

namespace vel {

// The service under which the hub keeps its own items in the secret store
// (the last USB code, the action key); the connection items are
// RememberedDevices' own.
inline constexpr std::string_view ownSecretService = "local.brindle.Vellora";

}  // namespace vel
