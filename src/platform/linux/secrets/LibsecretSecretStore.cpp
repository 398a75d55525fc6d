#include "platform/linux/secrets/LibsecretSecretStore.h"

#include <libsecret/secret.h>

#include <string>

namespace vel {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        LibsecretSecretStore::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// libsecret talks over the process's shared session-bus connection, which by
// default ends the whole process when the bus goes away. A store that loses
// its service must report errors instead (the caller then stops writing), so
// that behaviour is switched off before every call.
void keepProcessWhenBusCloses() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
}

std::string takeMessage(GError* error) {
    std::string text = error->message ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

}  // namespace

LibsecretSecretStore::LibsecretSecretStore() {
    keepProcessWhenBusCloses();
}

SecretStore::ReadResult LibsecretSecretStore::read(std::string_view service, std::string_view account) {
    keepProcessWhenBusCloses();
    const std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                            a.c_str(), nullptr);
    if (error) {
        if (value) secret_value_unref(value);
        return ReadResult::failed(takeMessage(error));
    }
    if (!value) return ReadResult::notFound();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    secret_value_unref(value);
    return ReadResult::found(std::move(bytes));
}

SecretStore::WriteResult LibsecretSecretStore::write(std::string_view service, std::string_view account,
                                                     const Bytes& bytes) {
    keepProcessWhenBusCloses();
    const std::string s(service), a(account);
    // The label is what keyring managers show; it names the item, never its value.
    const std::string label = "Vellora " + s + " " + a;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                          "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return WriteResult::failed(takeMessage(error));
    if (!stored) return WriteResult::failed("the Secret Service did not store the item");
    return WriteResult::success();
}

SecretStore::WriteResult LibsecretSecretStore::remove(std::string_view service, std::string_view account) {
    keepProcessWhenBusCloses();
    const std::string s(service), a(account);
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) return WriteResult::failed(takeMessage(error));
    return WriteResult::success();
}

}  // namespace vel
