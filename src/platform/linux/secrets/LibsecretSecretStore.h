#pragma once

#include "connections/participants/SecretStore.h"

namespace vel {

// Items in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret, in the default collection, under the schema
// "org.vellora.Connections" with the string attributes `service` and
// `account`. The calls block on D-Bus, so callers keep them off hot paths.
class LibsecretSecretStore : public SecretStore {
public:
    static constexpr const char* schemaName = "org.vellora.Connections";

    LibsecretSecretStore();

    ReadResult read(std::string_view service, std::string_view account) override;
    WriteResult write(std::string_view service, std::string_view account, const Bytes& bytes) override;
    WriteResult remove(std::string_view service, std::string_view account) override;
};

}  // namespace vel
