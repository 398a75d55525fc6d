#pragma once

#include <memory>

#include "connections/participants/SecretStore.h"

namespace vel {

enum class SecretBackend { secretService, files };

struct PlatformSecretStore {
    std::shared_ptr<SecretStore> store;
    SecretBackend backend = SecretBackend::files;
};

enum class SecretServiceCheck {
    answers,            // the service answers a ping
    openWithoutPrompt,  // and its default collection exists and is unlocked
};

// Whether a Secret Service answers on the session bus (running, or started on
// demand by the bus), asked over a private connection so that a missing or
// dead bus leaves no trace in the process. Only a bus named by
// DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus counts: none is launched.
// Waits at most `timeoutSeconds` for each call.
bool secretServiceAnswers(double timeoutSeconds = 3, SecretServiceCheck check = SecretServiceCheck::answers);

// The desktop's Secret Service when it answers and its default keyring is open
// (so nothing would stop to ask the person at the screen), else the private
// file store under $XDG_DATA_HOME/vellora/secrets.
PlatformSecretStore openPlatformSecretStore();

}  // namespace vel
