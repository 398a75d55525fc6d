#include "ui/settings/SettingsActions.h"

namespace vel::ui::settings {

ViewState freshState(std::string tab, const LoginItemPort& loginItem) {
    ViewState view;
    view.tab = std::move(tab);
    view.loginItem = loginItem.enabled();
    return view;
}

DesktopKeys readDesktopKeys(SettingsServices& services) {
    DesktopKeys keys;
    keys.session = services.keysSession();
    keys.program = services.program();
    if (DesktopShortcutsPort* port = services.desktopShortcuts(); port && keys.session == KeysSession::gnome) {
        keys.available = port->available();
        keys.added = keys.available && port->added();
    }
    return keys;
}

namespace {

struct Performer {
    ViewState& view;
    HubActions& hub;
    SettingsServices& services;

    void operator()(const Intent& intent) const { dispatch(hub, intent); }
    void operator()(const act::ShowTab& a) const { view.tab = a.tab; }
    void operator()(const act::SetLoginItem& a) const {
        LoginItemPort& item = services.loginItem();
        view.loginError = item.setEnabled(a.on) ? std::string() : std::string(text::loginError);
        // The switch shows what the desktop reports afterwards, not the position asked for.
        view.loginItem = item.enabled();
    }
    void operator()(const act::SetDesktopShortcuts& a) const {
        DesktopShortcutsPort* port = services.desktopShortcuts();
        const bool done = port && (a.on ? port->add() : port->remove());
        view.desktopKeys = readDesktopKeys(services);
        if (!done) view.desktopKeys.error = std::string(text::desktopShortcutsError);
    }
    void operator()(const act::SetShowDeviceBadge& a) const { hub.setShowDeviceBadge(a.on); }
    void operator()(const act::MoveTool& a) const { hub.moveTool(a.id, a.offset); }
    void operator()(const act::CopyActionLink& a) const {
        hub.copyText(a.url);
        view.copiedAction = a.id;
    }
    void operator()(const act::MakeNewLinks&) const {
        hub.resetActionKey();
        view.copiedAction.clear();
    }
    void operator()(const act::SetNearbyEnabled& a) const { hub.setNearbyEnabled(a.on); }
    void operator()(const act::SetSelectedURL& a) const {
        hub.setSelectedURL(a.url);
        view.expandedPicker.reset();
    }
    void operator()(const act::SaveControllerOrigin&) const {
        if (!view.originDraft) return;
        // Spaces around a pasted address are not part of it.
        const std::string& draft = *view.originDraft;
        const auto first = draft.find_first_not_of(" \t\r\n");
        const std::string origin = first == std::string::npos
                                       ? std::string()
                                       : draft.substr(first, draft.find_last_not_of(" \t\r\n") - first + 1);
        if (!hub.setControllerOrigin(origin)) {
            view.originError = std::string(text::originRefused);
            return;
        }
        view.originDraft.reset();
        view.originError.clear();
    }
    void operator()(const act::AskReset&) const { view.confirmReset = true; }
    void operator()(const act::ConfirmReset&) const {
        view.confirmReset = false;
        hub.resetAllConnections();
    }
    void operator()(const act::StartRename& a) const {
        view.deleting.reset();
        view.newName = a.name;
        view.renaming = Renaming{a.id, a.project};
    }
    void operator()(const act::ConfirmRename&) const {
        if (!view.renaming) return;
        const Renaming renaming = *view.renaming;
        view.renaming.reset();
        hub.handleCommand(HubActions::Command{
            .kind = renaming.project ? "renameProject" : "renameImage", .name = view.newName, .imageID = renaming.id});
    }
    void operator()(const act::StartDelete& a) const {
        view.renaming.reset();
        view.deleting = Deleting{a.id, a.name, a.project};
    }
    void operator()(const act::ConfirmDelete&) const {
        if (!view.deleting) return;
        const Deleting deleting = *view.deleting;
        view.deleting.reset();
        hub.handleCommand(
            HubActions::Command{.kind = deleting.project ? "deleteProject" : "deleteImage", .imageID = deleting.id});
    }
    void operator()(const act::CloseDialog&) const {
        view.confirmReset = false;
        view.renaming.reset();
        view.deleting.reset();
    }
    void operator()(const act::SetAutomaticUpdates& a) const { services.setAutomaticUpdates(a.on); }
    void operator()(const act::CheckForUpdates&) const { services.checkForUpdates(); }
    void operator()(const act::RevealFile& a) const { services.reveal(a.path); }
    void operator()(const act::RequestAutomation& a) const { services.requestAutomation(a.name); }
    void operator()(const act::ImportImage&) const { hub.importImage(); }
    void operator()(const act::ExportDrawing&) const { hub.exportDrawing(); }
};

}  // namespace

void perform(const Action& action, ViewState& view, HubActions& hub, SettingsServices& services) {
    // A new tab starts without an outcome; any other press reports its own.
    if (std::holds_alternative<act::ShowTab>(action))
        view.reported.reset();
    else
        view.reported = action;
    std::visit(Performer{view, hub, services}, action);
}

}  // namespace vel::ui::settings
