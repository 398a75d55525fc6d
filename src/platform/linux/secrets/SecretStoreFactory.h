#pragma once

#include <memory>

#include "connections/participants/SecretStore.h"

namespace vel {

enum class SecretBackend { secretService, files };

struct PlatformSecretStore {
    std::shared_ptr<SecretStore> store;
    SecretBackend backend = SecretBackend::files;
};

// Whether a Secret Service answers on the session bus (running, or started on
// demand by the bus), asked over a private connection so that a missing or
// dead bus leaves no trace in the process. Waits at most `timeoutSeconds`.
bool secretServiceAnswers(double timeoutSeconds = 3);

// The desktop's Secret Service when one answers, else the private file store
// under $XDG_DATA_HOME/vellora/secrets.
PlatformSecretStore openPlatformSecretStore();

}  // namespace vel
