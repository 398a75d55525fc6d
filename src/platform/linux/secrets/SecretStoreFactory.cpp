#include "platform/linux/secrets/SecretStoreFactory.h"

#include <gio/gio.h>

#include "platform/linux/secrets/FileSecretStore.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"

namespace vel {

bool secretServiceAnswers(double timeoutSeconds) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return false;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!connection) return false;
    // Ping lets the bus start a service that is only activatable, as the first
    // real call would.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeoutSeconds * 1000), nullptr, nullptr);
    bool answered = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return answered;
}

PlatformSecretStore openPlatformSecretStore() {
    if (secretServiceAnswers()) return {std::make_shared<LibsecretSecretStore>(), SecretBackend::secretService};
    return {std::make_shared<FileSecretStore>(), SecretBackend::files};
}

}  // namespace vel
