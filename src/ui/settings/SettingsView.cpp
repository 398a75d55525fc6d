#include "ui/settings/SettingsView.h"

#include <algorithm>
#include <cmath>

#include "app/Toolbar.h"
#include "connections/bluetooth/BLEStatus.h"
#include "drawing/DrawingModel.h"
#include "system/UpdateError.h"
#include "ui/kit/ToolIcon.h"
#include "ui/main/Footer.h"
#include "ui/main/SystemSettingsPage.h"
#include "ui/main/UpdateBanner.h"
#include "ui/main/UsbBluetoothBlocks.h"

namespace vel::ui::settings {

namespace {

struct TabRow {
    std::string_view title;
    std::string_view key;
    PageKind page;
};
constexpr TabRow tabs[] = {{"General", "general", PageKind::general},
                           {"Tools", "tools", PageKind::tools},
                           {"Connections", "connections", PageKind::connections},
                           {"Library", "library", PageKind::library},
                           {"Permissions", "permissions", PageKind::permissions}};

Item caption(std::string text) {
    return Item{.kind = Item::Kind::caption, .text = std::move(text)};
}

Item toggle(std::string title, bool on, Action turnOn, Action turnOff) {
    return Item{.kind = Item::Kind::toggle,
                .text = std::move(title),
                .on = on,
                .turnOn = std::move(turnOn),
                .turnOff = std::move(turnOff)};
}

HubActions::Command timeoutCommand() {
    return HubActions::Command{.kind = "timeout"};
}

// A stepper over whole seconds: it shows the time with its fraction dropped
// and steps from that whole number, so 5.5 s steps to 6 or 4, never to 6.5.
Item stepper(Item::Kind kind, std::string label, double seconds, std::optional<std::string> group) {
    const double shown = std::isfinite(seconds) ? std::clamp(std::floor(seconds), 0.0, 1e6) : 1.0;
    const int value = static_cast<int>(shown);
    Item item{.kind = kind, .value = value};
    item.detail = label + std::to_string(value) + " s";
    const auto step = [&](int to) -> std::optional<Action> {
        if (to < 1 || to > 60) return std::nullopt;
        HubActions::Command command = timeoutCommand();
        command.value = to;
        command.name = group;
        return Action{Intent{intent::SendCommand{command}}};
    };
    // Beyond a bound (a time set from a device) the step comes back inside it.
    item.stepUp = step(std::clamp(value + 1, 1, 60) == value ? 61 : std::clamp(value + 1, 1, 60));
    item.stepDown = step(std::clamp(value - 1, 1, 60) == value ? 0 : std::clamp(value - 1, 1, 60));
    return item;
}

std::string fadeTitle(std::string_view group) {
    const Tool* row = tool::find(group);
    return std::string(row && !row->fadeTitle.empty() ? row->fadeTitle : group);
}

std::string lastSeen(const SettingsSnapshot& s, const std::string& id) {
    const auto found = s.lastSeenTexts.find(id);
    return found == s.lastSeenTexts.end() ? std::string() : found->second;
}

bool busy(UpdatePhase::Kind kind) {
    return kind == UpdatePhase::Kind::checking || kind == UpdatePhase::Kind::downloading ||
           kind == UpdatePhase::Kind::installing;
}

}  // namespace

std::vector<Segment> segments(const ViewState& view) {
    std::vector<Segment> out;
    for (const TabRow& row : tabs) out.push_back({std::string(row.title), std::string(row.key), view.tab == row.key});
    return out;
}

PageKind pageFor(std::string_view tab) {
    for (const TabRow& row : tabs)
        if (row.key == tab) return row.page;
    return PageKind::general;
}

// ---- General ----------------------------------------------------------------------------

std::vector<Item> updateSettings(const SettingsSnapshot& s) {
    std::vector<Item> items;
    // A copy that can't replace itself never checks on its own, whatever was
    // stored: the switch says so rather than promise checks that won't come.
    Item automatic = toggle("Check for updates automatically", s.updatable && s.automaticUpdates,
                            act::SetAutomaticUpdates{true}, act::SetAutomaticUpdates{false});
    automatic.enabled = s.updatable;
    items.push_back(std::move(automatic));
    items.push_back(caption(s.updatable ? "You're on Vellora " + s.hub.versionLabel +
                                              ". New versions install only when you click Install and Restart."
                                        : cannotUpdateItselfText()));
    items.push_back(Item{
        .kind = Item::Kind::buttons,
        .buttons = {{.title = "Check Now", .enabled = !busy(s.hub.update.kind), .action = act::CheckForUpdates{}}}});
    return items;
}

namespace {

// In a Wayland session the keys reach Vellora only through the desktop: on
// GNOME through its own keyboard shortcuts, which one button fills in;
// elsewhere through the commands the presenter binds.
void desktopKeyItems(const DesktopKeys& keys, std::vector<Item>& items) {
    if (keys.session == KeysSession::x11) return;
    if (keys.session == KeysSession::gnome && keys.available) {
        items.push_back(caption(keys.added ? "GNOME runs these shortcuts for Vellora in every app. You can change "
                                             "the keys in GNOME Settings, under Keyboard."
                                           : "On GNOME, these shortcuts work in every app only once they're among "
                                             "GNOME's own keyboard shortcuts."));
        items.push_back(Item{.kind = Item::Kind::buttons,
                             .buttons = {{.title = std::string(keys.added ? text::removeFromGnome : text::addToGnome),
                                          .style = keys.added ? ButtonStyle::plain : ButtonStyle::primary,
                                          .action = act::SetDesktopShortcuts{!keys.added}}}});
        if (!keys.error.empty())
            items.push_back(Item{.kind = Item::Kind::errorLine, .text = keys.error, .colour = "coral-ink"});
        return;
    }
    // Quoted as a shell reads it, so a path with spaces runs as written.
    std::string program = "'";
    for (char c : keys.program.empty() ? std::string("Vellora") : keys.program)
        program += c == '\'' ? std::string("'\\''") : std::string(1, c);
    program += "'";
    items.push_back(
        caption("In this session Vellora hears these keys only while one of its windows is in front. For "
                "every app, bind each key to its command in your desktop's keyboard settings; "
                "Vellora --help lists the commands. For sway:"));
    items.push_back(caption("bindsym Ctrl+Mod1+Mod4+d exec " + program + " --action toggle-drawings"));
}

}  // namespace

std::vector<Card> generalPage(const SettingsSnapshot& s, const ViewState& view) {
    const HubSnapshot& hub = s.hub;
    std::vector<Card> cards;
    cards.push_back({"Updates", updateSettings(s)});

    Card startup{"Startup", {}};
    startup.items.push_back(
        toggle("Open Vellora at login", view.loginItem, act::SetLoginItem{true}, act::SetLoginItem{false}));
    if (!view.loginError.empty())
        startup.items.push_back(Item{.kind = Item::Kind::errorLine, .text = view.loginError, .colour = "coral-ink"});
    cards.push_back(std::move(startup));

    Card keys{"Keyboard shortcuts", {}};
    keys.items.push_back(toggle("Use shortcuts in any app", hub.shortcutsEnabled,
                                Intent{intent::SetShortcutsEnabled{true}}, Intent{intent::SetShortcutsEnabled{false}}));
    // The image menu: the footer's popover offers the same choice.
    const ShortcutsList list = makeShortcutsList(hub);
    Item menu{.kind = Item::Kind::menu, .text = "Image for Ctrl+Alt+Super+I", .detail = list.imageButtonTitle};
    for (const ImageMenuItem& image : list.imageMenu)
        menu.options.push_back({.title = image.title, .action = Action{image.choose}});
    if (list.imageMenuSeparator) menu.options.push_back({.separator = true});
    menu.options.push_back({.title = "Add Image\u2026", .action = Action{Intent{intent::ChooseShortcutImage{}}}});
    if (!hub.shortcutImageID.empty())
        menu.options.push_back({.title = "None", .action = Action{Intent{intent::SetShortcutImage{""}}}});
    keys.items.push_back(std::move(menu));
    keys.items.push_back(caption("Ctrl+Alt+Super+I shows this image on your screen, and hides it again."));
    for (const Shortcut& shortcut : shortcutTable())
        keys.items.push_back(Item{.kind = Item::Kind::shortcut,
                                  .text = std::string(shortcut.title),
                                  .detail = std::string(shortcut.cap),
                                  .colour = hub.shortcutsEnabled ? "ink" : "muted",
                                  .accessibleLabel = std::string(shortcut.keys),
                                  .tooltip = std::string(shortcut.keys)});
    keys.items.push_back(
        caption("Super is the Windows or logo key. These work while you present in any app. Turn them off if another "
                "app uses the same keys."));
    desktopKeyItems(view.desktopKeys, keys.items);
    cards.push_back(std::move(keys));

    Card screen{"On screen", {}};
    screen.items.push_back(toggle("Show connected devices on screen", hub.showDeviceBadge,
                                  act::SetShowDeviceBadge{true}, act::SetShowDeviceBadge{false}));
    screen.items.push_back(
        caption("Shows device names on the screen you're drawing on for 3 seconds when a device connects or leaves. "
                "Your audience can see it."));
    const bool fading = !s.fadeTools.empty();
    HubActions::Command on = timeoutCommand(), off = timeoutCommand();
    on.enabled = true;
    off.enabled = false;
    screen.items.push_back(
        toggle("Fade drawings", fading, Intent{intent::SendCommand{on}}, Intent{intent::SendCommand{off}}));
    if (fading) {
        screen.items.push_back(stepper(Item::Kind::stepper, "Fade after ", s.timeoutSeconds, std::nullopt));
        for (std::string_view group : DrawingModel::fadeGroups) {
            const std::string g(group);
            const auto own = s.fadeAfter.find(g);
            Item row =
                stepper(Item::Kind::fadeGroup, "after ", own != s.fadeAfter.end() ? own->second : s.timeoutSeconds, g);
            row.text = fadeTitle(group);
            row.on = s.fadeTools.contains(g);
            HubActions::Command tick = timeoutCommand(), untick = timeoutCommand();
            tick.enabled = true;
            tick.name = g;
            untick.enabled = false;
            untick.name = g;
            row.turnOn = Action{Intent{intent::SendCommand{tick}}};
            row.turnOff = Action{Intent{intent::SendCommand{untick}}};
            screen.items.push_back(std::move(row));
        }
    }
    screen.items.push_back(
        caption("When on, each drawing disappears a few seconds after you finish it. Untick a tool to keep its "
                "drawings, or give it its own time. Fade after sets every tool. Devices can choose per tool too."));
    cards.push_back(std::move(screen));
    return cards;
}

// ---- Tools ---------------------------------------------------------------------------------

namespace {

Card profilesCard(const SettingsSnapshot& s) {
    Card profiles{"Profiles",
                  {caption("Pick what you do and your devices show just those tools. Fine-tune them below.")}};
    const auto profileRow = [&](std::string id, std::string title, std::string detail, std::string symbol,
                                std::set<std::string> choose) {
        Item row{.kind = Item::Kind::profile, .text = title, .detail = std::move(detail), .symbol = std::move(symbol)};
        row.on = s.currentUseCase && *s.currentUseCase == id;
        if (!row.on)
            row.buttons.push_back({.title = "Use",
                                   .accessibleLabel = "Use the " + title + " tools",
                                   .action = Action{Intent{intent::ChooseUseCases{std::move(choose)}}}});
        return row;
    };
    for (const UseCase& useCase : toolbar::useCases()) {
        std::string detail;
        for (std::string_view tool : useCase.tools) {
            if (!detail.empty()) detail += ", ";
            detail += vel::kit::tool_icon::title(tool);
        }
        const auto symbol = toolbar::useCaseSymbol(useCase.id);
        profiles.items.push_back(profileRow(std::string(useCase.id), std::string(useCase.title), detail,
                                            std::string(symbol ? *symbol : "star"), {std::string(useCase.id)}));
    }
    profiles.items.push_back(profileRow(
        std::string(toolbar::everyUseCase), "Everything",
        "All " + std::to_string(toolbar::toolItems().size()) + " tools. Small screens put the rest under More.",
        "square.grid.2x2", {}));
    return profiles;
}

Card toolsCard(const HubSnapshot& hub) {
    Card tools{"Tools on your devices",
               {caption("Turn tools on or off and use the arrows to change their order. Your iPhone, iPad, browsers "
                        "and the Vellora Canvas follow at once.")}};
    const auto toolRow = [&](const std::string& id, bool on, std::size_t index) {
        const std::string title = vel::kit::tool_icon::title(id);
        const std::string_view symbol = vel::kit::tool_icon::symbol(id);
        Item row{.kind = Item::Kind::tool,
                 .text = title,
                 .symbol = symbol.empty() ? std::string("circle") : std::string(symbol),
                 .colour = on ? "ink" : "muted",
                 .accessibleLabel = title,
                 .on = on};
        if (on) {
            row.buttons.push_back({.symbol = "chevron.up",
                                   .enabled = index != 0,
                                   .accessibleLabel = "Move " + title + " up",
                                   .action = act::MoveTool{id, -1}});
            row.buttons.push_back({.symbol = "chevron.down",
                                   .enabled = index + 1 != hub.toolbar.size(),
                                   .accessibleLabel = "Move " + title + " down",
                                   .action = act::MoveTool{id, 1}});
        }
        // The last tool shown can't be switched off.
        row.enabled = !(on && hub.toolbar.size() == 1);
        row.turnOn = Action{Intent{intent::ToggleTool{id}}};
        row.turnOff = Action{Intent{intent::ToggleTool{id}}};
        return row;
    };
    for (std::size_t i = 0; i < hub.toolbar.size(); ++i) {
        // Arrows go by the first position of the id, as moving does.
        const auto first = std::find(hub.toolbar.begin(), hub.toolbar.end(), hub.toolbar[i]) - hub.toolbar.begin();
        tools.items.push_back(toolRow(hub.toolbar[i], true, static_cast<std::size_t>(first)));
    }
    std::vector<std::string> hidden;
    for (const Tool& item : toolbar::toolItems())
        if (std::find(hub.toolbar.begin(), hub.toolbar.end(), item.id) == hub.toolbar.end())
            hidden.emplace_back(item.id);
    if (!hidden.empty()) {
        tools.items.push_back(Item{.kind = Item::Kind::rule});
        tools.items.push_back(caption("Not shown"));
        for (const std::string& id : hidden) tools.items.push_back(toolRow(id, false, 0));
    }
    tools.items.push_back(caption("iPhone and iPad apps from before 1.0 (31) keep their usual tools."));
    return tools;
}

Card actionLinksCard(const SettingsSnapshot& s, const ViewState& view) {
    Card links{"Shortcuts and Stream Deck",
               {caption("Copy a link, then open it from a script (curl), your desktop's own keyboard shortcuts or a "
                        "Stream Deck tool (Website, with GET request in background). Links only work on this "
                        "computer.")}};
    for (const ActionLinkRow& link : s.actions)
        links.items.push_back(Item{
            .kind = Item::Kind::action,
            .text = link.title,
            .buttons = {{.title = view.copiedAction == link.id ? "Copied" : "Copy Link",
                         .accessibleLabel = (view.copiedAction == link.id ? "Copied: " : "Copy Link: ") + link.title,
                         .action = act::CopyActionLink{link.id, link.url}}}});
    links.items.push_back(caption(
        "Timer links take minutes=1 to 99. Stream Deck's Hotkey action can also press the keyboard shortcuts in "
        "General."));
    links.items.push_back(
        Item{.kind = Item::Kind::buttons, .buttons = {{.title = "Make New Links", .action = act::MakeNewLinks{}}}});
    links.items.push_back(caption("Old links stop working."));
    return links;
}

}  // namespace

std::vector<Card> toolsPage(const SettingsSnapshot& s, const ViewState& view) {
    std::vector<Card> cards;
    cards.push_back(profilesCard(s));
    cards.push_back(toolsCard(s.hub));
    cards.push_back(actionLinksCard(s, view));
    return cards;
}

// ---- Connections -------------------------------------------------------------------------------

std::string linkTitle(const std::string& link, const SettingsSnapshot& s) {
    std::string title = "Network";
    if (const auto host = s.linkHosts.find(link); host != s.linkHosts.end() && !host->second.empty())
        title = host->second;
    if (!s.hub.urls.empty() && link == s.hub.urls.front()) title += " (default)";
    return title;
}

namespace {

Card wifiCard(const SettingsSnapshot& s, const ViewState& view) {
    const HubSnapshot& hub = s.hub;
    Card wifi{"Wi-Fi", {}};
    wifi.items.push_back(toggle("Allow new Wi-Fi connections", hub.nearbyEnabled, act::SetNearbyEnabled{true},
                                act::SetNearbyEnabled{false}));
    wifi.items.push_back(
        caption("When off, this computer is hidden and new devices can't connect over Wi-Fi. Connected devices stay "
                "connected."));
    if (hub.urls.size() >= 2) {
        Item picker{.kind = Item::Kind::picker, .text = "Network address in connection links"};
        picker.on = view.expandedPicker.has_value();
        for (const std::string& url : hub.urls)
            picker.options.push_back(
                {.title = linkTitle(url, s), .chosen = url == hub.pairingURL, .action = act::SetSelectedURL{url}});
        for (const MenuOption& option : picker.options)
            if (option.chosen) picker.detail = option.title;
        wifi.items.push_back(std::move(picker));
        wifi.items.push_back(caption(
            "A computer can have more than one address when Wi-Fi, Ethernet or a VPN is on. If a device can't open "
            "the link, choose another address, then copy the link or scan the code again."));
    }
    return wifi;
}

Card controllerPageCard(const SettingsSnapshot& s, const ViewState& view) {
    Card page{"Encrypted browser page", {}};
    page.items.push_back(Item{.kind = Item::Kind::field,
                              .text = "Controller page address",
                              .detail = view.originDraft.value_or(s.controllerOrigin),
                              .note = "https://draw.example.org",
                              .buttons = {{.title = "Save", .action = act::SaveControllerOrigin{}}}});
    if (!view.originError.empty()) page.items.push_back(Item{.kind = Item::Kind::errorLine, .text = view.originError});
    page.items.push_back(caption(
        s.controllerOrigin.empty()
            ? "Browsers open the encrypted page from an https address of your own that serves Vellora's controller "
              "page. Until you add one, devices use the link for any browser."
            : "Encrypted links and codes open the controller page at this address. Leave it empty and click Save to "
              "offer only the link for any browser."));
    return page;
}

Card bluetoothCard(const HubSnapshot& hub) {
    Card bluetooth{"Bluetooth", {}};
    // Without an adapter that can advertise, the switch can't turn anything on.
    const bool unsupported = bluetoothUnsupported(hub);
    Item radio = toggle("Bluetooth connections", hub.bluetoothEnabled && !unsupported,
                        Intent{intent::SetBluetooth{true}}, Intent{intent::SetBluetooth{false}});
    radio.enabled = !unsupported;
    bluetooth.items.push_back(std::move(radio));
    bluetooth.items.push_back(
        caption("For drawing and controls when Wi-Fi isn't available. Live view and images need USB or Wi-Fi."));
    if (unsupported) {
        bluetooth.items.push_back(caption(std::string(userText(BLEStatus::unsupported))));
    } else if (hub.bluetoothEnabled) {
        bluetooth.items.push_back(caption(std::string(userText(hub.bluetoothStatus))));
    }
    if (!unsupported && hub.bluetoothAuthorization == BluetoothAuthorization::denied) {
        bluetooth.items.push_back(
            Item{.kind = Item::Kind::buttons,
                 .buttons = {{.title = "Open Bluetooth Settings",
                              .action = Action{Intent{intent::OpenSystemSettings{SystemPage::bluetooth}}}}}});
        if (!hub.openableSettings.contains(SystemPage::bluetooth))
            bluetooth.items.push_back(caption(settingsPageExplanation(SystemPage::bluetooth)));
    }
    return bluetooth;
}

Card allowedDevicesCard(const SettingsSnapshot& s) {
    const HubSnapshot& hub = s.hub;
    Card devices{"Allowed devices", {}};
    if (hub.rememberedDevices.empty())
        devices.items.push_back(
            caption("Devices you allow with \"Always allow this device\" appear here and connect without asking."));
    for (const RememberedDevice& device : hub.rememberedDevices)
        devices.items.push_back(Item{.kind = Item::Kind::device,
                                     .text = device.name,
                                     .detail = device.device + ", last connected " + lastSeen(s, device.id),
                                     .buttons = {{.title = "Forget",
                                                  .accessibleLabel = "Forget " + device.name,
                                                  .action = Action{Intent{intent::Forget{device.id}}}}}});
    devices.items.push_back(Item{.kind = Item::Kind::buttons,
                                 .buttons = {{.title = "Reset All Connections\u2026", .action = act::AskReset{}}}});
    devices.items.push_back(
        caption("Makes a new connection link and QR code. Every device has to connect again and ask to draw."));
    return devices;
}

}  // namespace

std::vector<Card> connectionsPage(const SettingsSnapshot& s, const ViewState& view) {
    std::vector<Card> cards;
    cards.push_back(wifiCard(s, view));
    cards.push_back(controllerPageCard(s, view));
    cards.push_back(bluetoothCard(s.hub));
    cards.push_back(allowedDevicesCard(s));
    return cards;
}

// ---- Library -----------------------------------------------------------------------------------------

std::vector<Card> libraryPage(const SettingsSnapshot& s, const ViewState&) {
    const HubSnapshot& hub = s.hub;
    std::vector<Card> cards;
    const auto command = [](std::string kind, std::optional<std::string> id = std::nullopt) {
        return Action{
            Intent{intent::SendCommand{HubActions::Command{.kind = std::move(kind), .imageID = std::move(id)}}}};
    };

    Card drawing{"Drawing", {}};
    drawing.items.push_back(Item{.kind = Item::Kind::buttons,
                                 .buttons = {{.title = "Import Image\u2026", .action = act::ImportImage{}},
                                             {.title = "Save to Library", .action = command("saveImage")},
                                             {.title = "Save Project", .action = command("saveProject")}}});
    drawing.items.push_back(
        Item{.kind = Item::Kind::buttons,
             .buttons = {{.title = "Export Drawing as PNG\u2026", .action = act::ExportDrawing{}}}});
    drawing.items.push_back(caption(
        "Images and projects stay on this computer. A project keeps its drawings, image placement and spotlight."));
    cards.push_back(std::move(drawing));

    const auto row = [&](const LibraryEntry& entry, bool project) {
        Item item{.kind = Item::Kind::library, .text = entry.name};
        item.colour = "muted";
        if (project) {
            item.symbol = "doc.richtext";
        } else if (s.thumbnails.contains(entry.id)) {
            item.thumbnail = entry.id;
        } else {
            item.symbol = "photo";
        }
        item.buttons = {{.title = project ? "Open" : "Show",
                         .accessibleLabel = (project ? "Open " : "Show ") + entry.name,
                         .action = command(project ? "loadProject" : "showImage", entry.id)},
                        {.title = "Rename\u2026",
                         .accessibleLabel = "Rename " + entry.name,
                         .action = act::StartRename{entry.id, entry.name, project}},
                        {.title = "Delete\u2026",
                         .accessibleLabel = "Delete " + entry.name,
                         .action = act::StartDelete{entry.id, entry.name, project}}};
        return item;
    };
    Card images{"Images", {}};
    if (hub.libraryImages.empty())
        images.items.push_back(caption("No images yet. Import one, or save the current drawing."));
    for (const LibraryEntry& entry : hub.libraryImages) images.items.push_back(row(entry, false));
    cards.push_back(std::move(images));

    Card projects{"Projects", {}};
    if (s.libraryProjects.empty())
        projects.items.push_back(
            caption("No projects yet. Save Project keeps your drawings so you can open them later."));
    for (const LibraryEntry& entry : s.libraryProjects) projects.items.push_back(row(entry, true));
    cards.push_back(std::move(projects));
    return cards;
}

// ---- Permissions ----------------------------------------------------------------------------------------

namespace {

std::string_view statusWord(const PermissionFacts& facts, const std::string& name) {
    const auto found = facts.automation.find(name);
    if (found == facts.automation.end()) return "Open it to check";
    switch (found->second) {
        case AutomationStatus::allowed:
            return "Allowed";
        case AutomationStatus::off:
            return "Off";
        case AutomationStatus::notAsked:
            return "Not asked yet";
        case AutomationStatus::notRunning:
            return "Open it to check";
    }
    return "Open it to check";
}

Item permissionRow(std::string title, bool ok, std::string status, std::string detail,
                   std::vector<ActionButton> buttons) {
    return Item{.kind = Item::Kind::permission,
                .text = std::move(title),
                .detail = std::move(status),
                .note = std::move(detail),
                .symbol = ok ? "checkmark.circle.fill" : "exclamationmark.circle.fill",
                .colour = ok ? "success" : "amber-ink",
                .on = ok,
                .buttons = std::move(buttons)};
}

}  // namespace

std::string copyDetails(const PermissionFacts& facts) {
    std::string out = "Vellora " + facts.copy.version + "\n" + facts.copy.path + "\n" + facts.copy.signer + " " +
                      facts.copy.team + "\nAccessibility: " + (facts.accessibility ? "on" : "off") +
                      "\nScreen Recording: " + (facts.screenRecording ? "on" : "off");
    for (const std::string& name : facts.targets) out += "\n" + name + ": " + std::string(statusWord(facts, name));
    return out;
}

namespace {

Card thisCopyCard(const PermissionFacts& p) {
    Card copy{"This copy of Vellora", {}};
    copy.items.push_back(Item{.kind = Item::Kind::fact, .text = "Running", .detail = p.copy.path, .mono = true});
    copy.items.push_back(Item{.kind = Item::Kind::fact, .text = "Version", .detail = p.copy.version});
    copy.items.push_back(
        Item{.kind = Item::Kind::fact,
             .text = "Signed by",
             .detail = p.copy.team.empty() ? p.copy.signer : p.copy.signer + " \u00B7 team " + p.copy.team});
    copy.items.push_back(Item{.kind = Item::Kind::fact, .text = "Type", .detail = p.copy.kind});
    copy.items.push_back(
        Item{.kind = Item::Kind::buttons,
             .buttons = {{.title = "Show in File Manager", .action = act::RevealFile{p.copy.path}},
                         {.title = "Copy Details", .action = Action{Intent{intent::CopyText{copyDetails(p)}}}}}});
    if (!p.others.empty() || p.buildCopies > 0) {
        Item warning{.kind = Item::Kind::warning,
                     .text = p.others.empty() ? "Other copies of Vellora are on this computer"
                                              : "Other copies of Vellora are installed",
                     .symbol = "square.on.square",
                     .colour = "amber-ink"};
        for (const std::string& path : p.others)
            warning.rows.push_back(Item{
                .kind = Item::Kind::action,
                .text = path,
                .mono = true,
                .buttons = {{.title = "Show", .accessibleLabel = "Show " + path, .action = act::RevealFile{path}}}});
        if (p.buildCopies >= 1)
            warning.lines.push_back("Plus " + std::to_string(p.buildCopies) + " in build or archive folders.");
        warning.lines.push_back(
            "Your desktop's permissions belong to the program file that runs. Starting Vellora from another copy can "
            "run a different version with different settings. Keep one copy installed, or always open this one.");
        copy.items.push_back(std::move(warning));
    }
    return copy;
}

Action openPage(SystemPage page) {
    return Action{Intent{intent::OpenSystemSettings{page}}};
}

Item accessibilityRow(const PermissionFacts& p) {
    std::vector<ActionButton> accessibility;
    if (!p.accessibility)
        accessibility.push_back({.title = "Allow\u2026",
                                 .style = ButtonStyle::primary,
                                 .action = Action{Intent{intent::RequestSlidesPermission{}}}});
    accessibility.push_back({.title = "Open Accessibility Settings", .action = openPage(SystemPage::accessibility)});
    return permissionRow(
        "Accessibility", p.accessibility, p.accessibility ? "On" : "Off",
        "Lets Vellora find your Google Slides slideshow in Chrome and change slides when you tap Previous or Next. "
        "On Linux this is the desktop's accessibility bus (AT-SPI).",
        std::move(accessibility));
}

Item screenRecordingRow(const PermissionFacts& p) {
    std::vector<ActionButton> screen;
    if (p.screenRecordingByPortal) {
        // The desktop's dialog is the permission, answered at once.
        if (!p.screenRecording)
            screen.push_back({.title = "Allow\u2026",
                              .style = ButtonStyle::primary,
                              .action = Action{Intent{intent::OpenScreenRecordingSettings{}}}});
        return permissionRow(
            "Screen Recording", p.screenRecording, p.screenRecording ? "On" : "Off",
            p.screenRecording
                ? "Lets Live view and screenshots show this screen. You chose the screen to share in your "
                  "desktop's dialog; your desktop's privacy settings can take it back."
                : "Off: you haven't chosen a screen to share yet. Allow\u2026 opens your desktop's dialog, where you "
                  "pick the screen Live view and screenshots show.",
            std::move(screen));
    }
    if (p.screenRecording) {
        screen.push_back({.title = "Open Screen Recording Settings", .action = openPage(SystemPage::screenRecording)});
    } else {
        screen.push_back({.title = "Allow\u2026",
                          .style = ButtonStyle::primary,
                          .action = Action{Intent{intent::OpenScreenRecordingSettings{}}}});
        screen.push_back({.title = "Quit & Reopen", .action = Action{Intent{intent::QuitAndReopen{}}}});
    }
    return permissionRow(
        "Screen Recording", p.screenRecording, p.screenRecording ? "On" : "Off",
        "Lets Live view show this screen on your connected devices. On Linux this needs an X11 session Vellora "
        "can capture. After changing it, quit and reopen Vellora.",
        std::move(screen));
}

// The row of one program the slides remote sends keys to.
Item automationRow(const PermissionFacts& p, const std::string& name) {
    const auto found = p.automation.find(name);
    const AutomationStatus status = found == p.automation.end() ? AutomationStatus::notRunning : found->second;
    const std::string asks =
        "Lets Vellora ask " + name + " for the next or previous slide while a slideshow is playing.";
    std::vector<ActionButton> buttons;
    std::string detail = asks;
    switch (status) {
        case AutomationStatus::allowed:
            buttons.push_back({.title = "Open Automation Settings", .action = openPage(SystemPage::automation)});
            break;
        case AutomationStatus::off:
            buttons.push_back({.title = "Open Automation Settings",
                               .style = ButtonStyle::primary,
                               .action = act::RequestAutomation{name}});
            break;
        case AutomationStatus::notAsked:
            buttons.push_back(
                {.title = "Allow\u2026", .style = ButtonStyle::primary, .action = act::RequestAutomation{name}});
            break;
        case AutomationStatus::notRunning:
            detail = "Vellora can only check while " + name + " is open. Open " + name + " to check or allow it.";
            buttons.push_back({.title = "Open Automation Settings", .action = openPage(SystemPage::automation)});
            break;
    }
    return permissionRow("Automation: " + name, status == AutomationStatus::allowed, std::string(statusWord(p, name)),
                         detail, std::move(buttons));
}

}  // namespace

std::vector<Card> permissionsPage(const SettingsSnapshot& s, const ViewState&) {
    const PermissionFacts& p = s.permissions;
    std::vector<Card> cards;
    cards.push_back(thisCopyCard(p));
    Card permissions{"Permissions", {}};
    permissions.items.push_back(accessibilityRow(p));
    permissions.items.push_back(Item{.kind = Item::Kind::rule});
    permissions.items.push_back(screenRecordingRow(p));
    for (const std::string& name : p.targets) {
        permissions.items.push_back(Item{.kind = Item::Kind::rule});
        permissions.items.push_back(automationRow(p, name));
    }
    cards.push_back(std::move(permissions));
    return cards;
}

// ---- The frame ------------------------------------------------------------------------------------------

namespace {

// What the last pressed button brought about, in the sentence the main window
// shows for it: the updater's card for a check, else the hub's notice.
std::string outcomeOf(const Action& action, const SettingsSnapshot& s) {
    if (std::holds_alternative<act::CheckForUpdates>(action))
        if (const auto banner = makeUpdateBanner(s.hub, 0)) return banner->title;
    return s.hub.toast ? noticeSentence(*s.hub.toast) : std::string();
}

// Puts the outcome line under the entry holding the pressed button, so the
// presenter reads it where they looked, not only in the main window.
void placeOutcome(std::vector<Card>& cards, const ViewState& view, const SettingsSnapshot& s) {
    if (!view.reported) return;
    const std::string sentence = outcomeOf(*view.reported, s);
    if (sentence.empty()) return;
    for (Card& card : cards)
        for (std::size_t i = 0; i < card.items.size(); ++i)
            for (const ActionButton& button : card.items[i].buttons)
                if (button.action == view.reported) {
                    card.items.insert(card.items.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      Item{.kind = Item::Kind::outcome, .text = sentence});
                    // A card that said it already (a copy that can't update
                    // itself, asked to check) says it once, where the
                    // presenter looks now.
                    std::erase_if(card.items, [&](const Item& item) {
                        return item.kind != Item::Kind::outcome && item.text == sentence;
                    });
                    return;
                }
}

}  // namespace

Page makePage(const SettingsSnapshot& s, const ViewState& view) {
    Page page;
    page.kind = pageFor(view.tab);
    switch (page.kind) {
        case PageKind::general:
            page.cards = generalPage(s, view);
            break;
        case PageKind::tools:
            page.cards = toolsPage(s, view);
            break;
        case PageKind::connections:
            page.cards = connectionsPage(s, view);
            if (view.confirmReset)
                page.dialog =
                    Dialog{.title = "Reset all connections?",
                           .message =
                               "Saved links on your devices stop working, connected devices are "
                               "disconnected and every device has to ask again.",
                           .buttons = {{.title = "Reset", .style = ButtonStyle::primary, .action = act::ConfirmReset{}},
                                       {.title = "Cancel", .action = act::CloseDialog{}}}};
            break;
        case PageKind::library:
            page.cards = libraryPage(s, view);
            if (view.renaming) {
                page.dialog = Dialog{.title = "Rename",
                                     .fieldPlaceholder = "Name",
                                     .fieldText = view.newName,
                                     .buttons = {{.title = "Rename", .action = act::ConfirmRename{}},
                                                 {.title = "Cancel", .action = act::CloseDialog{}}}};
            } else if (view.deleting) {
                page.dialog = Dialog{
                    .title = "Delete \"" + view.deleting->name + "\"?",
                    .message = "This can't be undone.",
                    .buttons = {{.title = "Delete", .style = ButtonStyle::primary, .action = act::ConfirmDelete{}},
                                {.title = "Cancel", .action = act::CloseDialog{}}}};
            }
            break;
        case PageKind::permissions:
            page.cards = permissionsPage(s, view);
            break;
    }
    placeOutcome(page.cards, view, s);
    return page;
}

}  // namespace vel::ui::settings
