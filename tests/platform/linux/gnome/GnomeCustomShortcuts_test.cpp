#include "platform/linux/gnome/GnomeCustomShortcuts.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ports/GlobalHotKeysPort.h"
#include "support/TempDir.h"

namespace vel {
namespace {

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string userPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

bool schemasInstalled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    for (const char* id : {listSchema, entrySchema}) {
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
        if (!schema) return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

// GNOME's keyboard settings as gsd-media-keys reads them, kept in a key file
// of the test's own instead of the user's dconf database.
struct GnomeKeys {
    explicit GnomeKeys(const std::filesystem::path& file)
        : backend(g_keyfile_settings_backend_new(file.c_str(), "/", nullptr)) {}
    ~GnomeKeys() { g_object_unref(backend); }

    std::vector<std::string> list() const {
        GSettings* settings = g_settings_new_with_backend(listSchema, backend);
        gchar** paths = g_settings_get_strv(settings, "custom-keybindings");
        std::vector<std::string> found;
        for (gchar** p = paths; p && *p; ++p) found.emplace_back(*p);
        g_strfreev(paths);
        g_object_unref(settings);
        return found;
    }
    void setList(const std::vector<std::string>& paths) {
        GSettings* settings = g_settings_new_with_backend(listSchema, backend);
        std::vector<const gchar*> raw;
        for (const std::string& path : paths) raw.push_back(path.c_str());
        raw.push_back(nullptr);
        g_settings_set_strv(settings, "custom-keybindings", raw.data());
        g_object_unref(settings);
    }
    std::string entry(const std::string& path, const char* key) const {
        GSettings* settings = g_settings_new_with_backend_and_path(entrySchema, backend, path.c_str());
        gchar* value = g_settings_get_string(settings, key);
        std::string text = value;
        g_free(value);
        g_object_unref(settings);
        return text;
    }
    void setEntry(const std::string& path, const char* key, const char* value) {
        GSettings* settings = g_settings_new_with_backend_and_path(entrySchema, backend, path.c_str());
        g_settings_set_string(settings, key, value);
        g_object_unref(settings);
    }

    GSettingsBackend* backend;
};

struct GnomeCustomShortcutsTest : ::testing::Test {
    void SetUp() override {
        if (!schemasInstalled()) GTEST_SKIP() << "GNOME's media-keys schemas are not installed";
    }
    test::TempDir folder;
};

TEST_F(GnomeCustomShortcutsTest, AddThenRemoveTakesOnlyVellorasEntriesAndLeavesTheUsersOwn) {
    GnomeKeys keys(folder.path() / "keyfile");
    keys.setEntry(userPath, "name", "Terminal");
    keys.setEntry(userPath, "command", "gnome-terminal");
    keys.setEntry(userPath, "binding", "<Super>t");
    keys.setList({userPath});

    // A path a shell would split or unquote, were it not quoted.
    const std::string program = "/opt/My Apps/it's $HOME/Vellora";
    GnomeCustomShortcuts shortcuts(program, keys.backend);
    ASSERT_TRUE(shortcuts.available());
    EXPECT_FALSE(shortcuts.added());

    ASSERT_TRUE(shortcuts.add());
    // Twice: the second replaces the first rather than listing them again.
    ASSERT_TRUE(shortcuts.add());
    EXPECT_TRUE(shortcuts.added());
    std::vector<std::string> expected = {userPath};
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts))
        expected.push_back(GnomeCustomShortcuts::entryPath(row.action));
    EXPECT_EQ(keys.list(), expected);

    struct Entry {
        std::string_view action;
        const char* binding;
        const char* name;
    };
    const Entry entries[] = {
        {"toggle-drawings", "<Primary><Alt><Super>d", "Vellora: Show or hide drawings"},
        {"reset-zoom", "<Primary><Alt><Super>0", "Vellora: Reset zoom and spotlight"},
        {"copy-screenshot", "<Primary><Alt><Super>3", "Vellora: Copy screenshot with drawings"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.action);
        const std::string path = GnomeCustomShortcuts::entryPath(e.action);
        EXPECT_EQ(keys.entry(path, "binding"), e.binding);
        EXPECT_EQ(keys.entry(path, "name"), e.name);
        // gsd-media-keys splits the command as a shell would.
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(keys.entry(path, "command").c_str(), nullptr, &argv, nullptr));
        std::vector<std::string> words;
        for (gchar** a = argv; *a; ++a) words.emplace_back(*a);
        g_strfreev(argv);
        EXPECT_EQ(words, (std::vector<std::string>{program, "--action", std::string(e.action)}));
    }

    // What was written is on disk for the desktop to read.
    EXPECT_EQ(GnomeKeys(folder.path() / "keyfile").list(), expected);

    ASSERT_TRUE(shortcuts.remove());
    EXPECT_FALSE(shortcuts.added());
    EXPECT_EQ(keys.list(), std::vector<std::string>{userPath});
    EXPECT_EQ(keys.entry(userPath, "name"), "Terminal");
    EXPECT_EQ(keys.entry(userPath, "command"), "gnome-terminal");
    EXPECT_EQ(keys.entry(userPath, "binding"), "<Super>t");
    EXPECT_EQ(keys.entry(GnomeCustomShortcuts::entryPath("toggle-drawings"), "command"), "");
}

}  // namespace
}  // namespace vel
