#pragma once

namespace vel {

// The desktop's own keyboard shortcuts, where the desktop binds keys to
// commands and Vellora cannot take the keys itself: each shortcut becomes
// an entry that runs `Vellora --action ...`.
class DesktopShortcutsPort {
public:
    virtual ~DesktopShortcutsPort() = default;
    // The desktop keeps such shortcuts and Vellora can add to them.
    virtual bool available() const = 0;
    // Every one of Vellora's shortcuts is among the desktop's now.
    virtual bool added() const = 0;
    // Adds them (again, replacing earlier ones of Vellora's), or removes only
    // Vellora's; false when the desktop's store refused.
    virtual bool add() = 0;
    virtual bool remove() = 0;
};

}  // namespace vel
