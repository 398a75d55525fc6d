#pragma once

#include <string>

#include "app/ports/DesktopShortcutsPort.h"

typedef struct _GSettingsBackend GSettingsBackend;

namespace vel {

// Vellora's shortcuts as GNOME's own custom keyboard shortcuts, which
// gsd-media-keys grabs in every session type and answers by running a
// command: each entry runs this program with `--action`. Vellora's entries
// live under paths of their own ("vellora-<action>"), so removing them
// leaves every entry the user made untouched.
class GnomeCustomShortcuts final : public DesktopShortcutsPort {
public:
    // `program`: the absolute path of the Vellora to run. `backend`: where
    // the settings live; null for the desktop's own (dconf).
    explicit GnomeCustomShortcuts(std::string program, GSettingsBackend* backend = nullptr);
    ~GnomeCustomShortcuts() override;
    GnomeCustomShortcuts(const GnomeCustomShortcuts&) = delete;
    GnomeCustomShortcuts& operator=(const GnomeCustomShortcuts&) = delete;

    bool available() const override;
    bool added() const override;
    bool add() override;
    bool remove() override;

    // The path of the entry for a shortcut's action.
    static std::string entryPath(std::string_view action);

private:
    std::string program_;
    GSettingsBackend* backend_ = nullptr;
};

}  // namespace vel
