#pragma once

#include <string>

#include "app/ports/DesktopShortcutsPort.h"
#include "app/ports/LoginItemPort.h"
#include "ui/main/HubActions.h"
#include "ui/settings/SettingsView.h"

namespace vel::ui::settings {

// What the settings window asks of the desktop and of services the hub only
// holds. The Qt adapter implements it; tests record the calls.
class SettingsServices {
public:
    virtual ~SettingsServices() = default;
    virtual LoginItemPort& loginItem() = 0;
    virtual void setAutomaticUpdates(bool on) = 0;
    // A check the presenter asked for.
    virtual void checkForUpdates() = 0;
    // Shows the file selected in the file manager.
    virtual void reveal(const std::string& path) = 0;
    virtual void requestAutomation(const std::string& name) = 0;
    // The desktop's own keyboard shortcuts where Vellora can add to them;
    // null elsewhere.
    virtual DesktopShortcutsPort* desktopShortcuts() { return nullptr; }
    // The session the keys are pressed in, and the program they run.
    virtual KeysSession keysSession() const { return KeysSession::x11; }
    virtual std::string program() const { return {}; }
};

// What the settings show about the desktop's keys, read afresh.
DesktopKeys readDesktopKeys(SettingsServices& services);

// A content made for `tab`: everything else at its first values, and the
// login item read once.
ViewState freshState(std::string tab, const LoginItemPort& loginItem);

// Carries out one control's action: the window's own state changes in
// `view`; everything else goes to the hub or the services.
void perform(const Action& action, ViewState& view, HubActions& hub, SettingsServices& services);

}  // namespace vel::ui::settings
