#include "platform/linux/secrets/SecretStoreFactory.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/secrets/FileSecretStore.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"

namespace vel {

namespace {

GVariant* call(GDBusConnection* connection, const char* path, const char* interface, const char* method,
               GVariant* parameters, double timeoutSeconds) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", path, interface, method, parameters,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeoutSeconds * 1000),
                                       nullptr, nullptr);
}

// The default collection exists and is unlocked, so reads and writes need no
// prompt. A service without one would ask the person to create or unlock a
// keyring in a dialog, and the calls block until it is answered: at start-up,
// or on a machine with nobody at the screen, that is a hang.
bool defaultCollectionOpen(GDBusConnection* connection, double timeoutSeconds) {
    GVariant* alias = call(connection, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"), timeoutSeconds);
    if (!alias) return false;
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    const bool exists = path && g_strcmp0(path, "/") != 0;
    std::string collection = exists ? path : "";
    g_variant_unref(alias);
    if (!exists) return false;

    GVariant* locked = call(connection, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), timeoutSeconds);
    if (!locked) return false;
    GVariant* value = nullptr;
    g_variant_get(locked, "(v)", &value);
    const bool open = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(locked);
    return open;
}

}  // namespace

bool secretServiceAnswers(double timeoutSeconds, SecretServiceCheck check) {
    // Never autolaunch a session bus: with only $DISPLAY set, GLib would start
    // one through X11 and with it a keyring daemon that prompts on the screen.
    const char* busAddress = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    gchar* address = nullptr;
    if (busAddress && *busAddress) {
        address = g_strdup(busAddress);
    } else {
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        gchar* socket = g_build_filename(runtime, "bus", nullptr);
        if (g_file_test(socket, G_FILE_TEST_EXISTS)) address = g_strconcat("unix:path=", socket, nullptr);
        g_free(socket);
    }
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
    GVariant* reply =
        call(connection, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr, timeoutSeconds);
    bool answered = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (answered && check == SecretServiceCheck::openWithoutPrompt)
        answered = defaultCollectionOpen(connection, timeoutSeconds);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return answered;
}

PlatformSecretStore openPlatformSecretStore() {
    if (secretServiceAnswers(2.0, SecretServiceCheck::openWithoutPrompt))
        return {std::make_shared<LibsecretSecretStore>(), SecretBackend::secretService};
    return {std::make_shared<FileSecretStore>(), SecretBackend::files};
}

}  // namespace vel
