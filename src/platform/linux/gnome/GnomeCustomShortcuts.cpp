#include "platform/linux/gnome/GnomeCustomShortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

#include "app/ports/GlobalHotKeysPort.h"

namespace vel {

namespace {

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";
constexpr std::string_view entriesFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr std::string_view ourPrefix = "vellora-";

bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

GSettings* open(const char* schema, const char* path, GSettingsBackend* backend) {
    if (backend)
        return path ? g_settings_new_with_backend_and_path(schema, backend, path)
                    : g_settings_new_with_backend(schema, backend);
    return path ? g_settings_new_with_path(schema, path) : g_settings_new(schema);
}

std::vector<std::string> readList(GSettings* settings) {
    std::vector<std::string> list;
    gchar** paths = g_settings_get_strv(settings, listKey);
    for (gchar** p = paths; p && *p; ++p) list.emplace_back(*p);
    g_strfreev(paths);
    return list;
}

bool writeList(GSettings* settings, const std::vector<std::string>& list) {
    std::vector<const gchar*> raw;
    for (const std::string& path : list) raw.push_back(path.c_str());
    raw.push_back(nullptr);
    return g_settings_set_strv(settings, listKey, raw.data());
}

bool ours(std::string_view path) {
    return path.starts_with(entriesFolder) && path.substr(entriesFolder.size()).starts_with(ourPrefix);
}

// "Ctrl+Alt+Super+D" as GNOME writes an accelerator.
std::string accelerator(std::string_view symbol) {
    const std::string_view key = symbol.substr(symbol.rfind('+') + 1);
    std::string binding = "<Primary><Alt><Super>";
    for (char c : key) binding += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return binding;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

}  // namespace

GnomeCustomShortcuts::GnomeCustomShortcuts(std::string program, GSettingsBackend* backend)
    : program_(std::move(program)), backend_(backend) {
    if (backend_) g_object_ref(backend_);
}

GnomeCustomShortcuts::~GnomeCustomShortcuts() {
    if (backend_) g_object_unref(backend_);
}

std::string GnomeCustomShortcuts::entryPath(std::string_view action) {
    return std::string(entriesFolder) + std::string(ourPrefix) + std::string(action) + "/";
}

bool GnomeCustomShortcuts::available() const {
    return !program_.empty() && schemaInstalled(listSchema) && schemaInstalled(entrySchema);
}

bool GnomeCustomShortcuts::added() const {
    if (!available()) return false;
    const Settings list(open(listSchema, nullptr, backend_));
    const std::vector<std::string> paths = readList(list.get());
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
        const std::string path = entryPath(row.action);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) return false;
    }
    return true;
}

bool GnomeCustomShortcuts::add() {
    if (!available()) return false;
    // The command is parsed as a shell would: the program's path is quoted,
    // so no character in it changes what runs.
    gchar* quoted = g_shell_quote(program_.c_str());
    const std::string program(quoted);
    g_free(quoted);
    bool written = true;
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
        const std::string path = entryPath(row.action);
        const Settings entry(open(entrySchema, path.c_str(), backend_));
        const std::string name = "Vellora: " + std::string(row.title);
        const std::string command = program + " --action " + std::string(row.action);
        written = g_settings_set_string(entry.get(), "name", name.c_str()) && written;
        written = g_settings_set_string(entry.get(), "command", command.c_str()) && written;
        written = g_settings_set_string(entry.get(), "binding", accelerator(row.symbol).c_str()) && written;
    }
    const Settings list(open(listSchema, nullptr, backend_));
    std::vector<std::string> paths = readList(list.get());
    std::erase_if(paths, [](const std::string& path) { return ours(path); });
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) paths.push_back(entryPath(row.action));
    written = writeList(list.get(), paths) && written;
    g_settings_sync();
    return written;
}

bool GnomeCustomShortcuts::remove() {
    if (!available()) return false;
    const Settings list(open(listSchema, nullptr, backend_));
    std::vector<std::string> paths = readList(list.get());
    std::vector<std::string> gone;
    for (const std::string& path : paths)
        if (ours(path)) gone.push_back(path);
    std::erase_if(paths, [](const std::string& path) { return ours(path); });
    bool written = writeList(list.get(), paths);
    for (const std::string& path : gone) {
        const Settings entry(open(entrySchema, path.c_str(), backend_));
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
    }
    g_settings_sync();
    return written;
}

}  // namespace vel
