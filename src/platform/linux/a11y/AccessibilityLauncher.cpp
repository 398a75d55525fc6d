#include "platform/linux/a11y/AccessibilityLauncher.h"

#include <cstring>

namespace vel::a11y_launcher {

namespace {

// The reply of a launcher call, or nullptr; takes `parameters` either way.
GVariant* call(GDBusConnection* session, const char* interface, const char* method, GVariant* parameters,
               const GVariantType* type, int timeoutMs) {
    if (!session) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", interface, method,
                                                  parameters, type, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (error) g_clear_error(&error);
    return reply;
}

bool statusFlag(GDBusConnection* session, const char* property, int timeoutMs) {
    GVariant* reply = call(session, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"), timeoutMs);
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const bool on = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    if (boxed) g_variant_unref(boxed);
    g_variant_unref(reply);
    return on;
}

}  // namespace

bool switchedOn(GDBusConnection* session, int timeoutMs) {
    return statusFlag(session, "IsEnabled", timeoutMs) || statusFlag(session, "ScreenReaderEnabled", timeoutMs);
}

void switchOn(GDBusConnection* session, int timeoutMs) {
    GVariant* reply =
        call(session, "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr, timeoutMs);
    if (reply) g_variant_unref(reply);
}

std::optional<std::string> busAddress(GDBusConnection* session, int timeoutMs, std::size_t most) {
    GVariant* reply = call(session, "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), timeoutMs);
    if (!reply) return std::nullopt;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> out;
    if (address && *address) out = std::string(address, ::strnlen(address, most));
    g_variant_unref(reply);
    return out;
}

}  // namespace vel::a11y_launcher
