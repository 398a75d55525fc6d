#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ports/GlobalHotKeysPort.h"
#include "app/ports/PermissionCheckPort.h"
#include "ui/main/Controls.h"
#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui::settings {

// ---- What the settings window reads ----------------------------------------------

struct ActionLinkRow {
    std::string id;
    std::string title;
    // The link with the current key, as "Copy Link" puts it on the clipboard.
    std::string url;
};

using vel::AutomationStatus;
using vel::CopyFacts;
using vel::PermissionFacts;

// The main window's snapshot plus what only the settings window shows.
struct SettingsSnapshot {
    HubSnapshot hub;
    // The drawing model's fading.
    std::set<std::string> fadeTools;
    double timeoutSeconds = 5;
    // Each fade group's own time, or the common one.
    std::map<std::string, double> fadeAfter;
    // The updater.
    bool automaticUpdates = true;
    bool updatable = false;
    std::vector<LibraryEntry> libraryProjects;
    // Library images whose small preview could be made.
    std::set<std::string> thumbnails;
    std::optional<std::string> currentUseCase;
    // The address each connection link's endpoint names; a link missing here
    // did not parse as one.
    std::map<std::string, std::string> linkHosts;
    // When each remembered device was last seen, in the presenter's locale.
    std::map<std::string, std::string> lastSeenTexts;
    std::vector<ActionLinkRow> actions;
    PermissionFacts permissions;
    // The presenter's own origin for the controller page; "" while the
    // built-in one is in use.
    std::string controllerOrigin;
};

// ---- The window's own state ---------------------------------------------------------

struct Renaming {
    std::string id;
    bool project = false;
    bool operator==(const Renaming&) const = default;
};
struct Deleting {
    std::string id;
    std::string name;
    bool project = false;
    bool operator==(const Deleting&) const = default;
};

// ---- What its controls do -------------------------------------------------------------

namespace act {
struct ShowTab {
    std::string tab;
    bool operator==(const ShowTab&) const = default;
};
struct SetLoginItem {
    bool on = false;
    bool operator==(const SetLoginItem&) const = default;
};
struct SetShowDeviceBadge {
    bool on = false;
    bool operator==(const SetShowDeviceBadge&) const = default;
};
struct MoveTool {
    std::string id;
    int offset = 0;
    bool operator==(const MoveTool&) const = default;
};
struct CopyActionLink {
    std::string id;
    std::string url;
    bool operator==(const CopyActionLink&) const = default;
};
struct MakeNewLinks {
    bool operator==(const MakeNewLinks&) const = default;
};
// The Wi-Fi switch: stored, then discovery follows.
struct SetNearbyEnabled {
    bool on = false;
    bool operator==(const SetNearbyEnabled&) const = default;
};
struct SetSelectedURL {
    std::string url;
    bool operator==(const SetSelectedURL&) const = default;
};
// Keeps what the controller page's address field holds.
struct SaveControllerOrigin {
    bool operator==(const SaveControllerOrigin&) const = default;
};
struct AskReset {
    bool operator==(const AskReset&) const = default;
};
struct ConfirmReset {
    bool operator==(const ConfirmReset&) const = default;
};
struct StartRename {
    std::string id;
    std::string name;
    bool project = false;
    bool operator==(const StartRename&) const = default;
};
struct ConfirmRename {
    bool operator==(const ConfirmRename&) const = default;
};
struct StartDelete {
    std::string id;
    std::string name;
    bool project = false;
    bool operator==(const StartDelete&) const = default;
};
struct ConfirmDelete {
    bool operator==(const ConfirmDelete&) const = default;
};
// "Cancel", Escape or closing any of the tab's dialogs.
struct CloseDialog {
    bool operator==(const CloseDialog&) const = default;
};
struct SetAutomaticUpdates {
    bool on = false;
    bool operator==(const SetAutomaticUpdates&) const = default;
};
struct CheckForUpdates {
    bool operator==(const CheckForUpdates&) const = default;
};
// Shows the file selected in the presenter's file manager.
struct RevealFile {
    std::string path;
    bool operator==(const RevealFile&) const = default;
};
struct RequestAutomation {
    std::string name;
    bool operator==(const RequestAutomation&) const = default;
};
struct ImportImage {
    bool operator==(const ImportImage&) const = default;
};
struct ExportDrawing {
    bool operator==(const ExportDrawing&) const = default;
};
// Adds Vellora's shortcuts to the desktop's own keyboard shortcuts, or
// takes them out again.
struct SetDesktopShortcuts {
    bool on = false;
    bool operator==(const SetDesktopShortcuts&) const = default;
};
}  // namespace act

using Action =
    std::variant<Intent, act::ShowTab, act::SetLoginItem, act::SetShowDeviceBadge, act::MoveTool, act::CopyActionLink,
                 act::MakeNewLinks, act::SetNearbyEnabled, act::SetSelectedURL, act::SaveControllerOrigin,
                 act::AskReset, act::ConfirmReset, act::StartRename, act::ConfirmRename, act::StartDelete,
                 act::ConfirmDelete, act::CloseDialog, act::SetAutomaticUpdates, act::CheckForUpdates, act::RevealFile,
                 act::RequestAutomation, act::ImportImage, act::ExportDrawing, act::SetDesktopShortcuts>;

using KeysSession = ::vel::KeysSession;

struct DesktopKeys {
    KeysSession session = KeysSession::x11;
    // The program the desktop's keys run, with `--action`.
    std::string program;
    // GNOME's shortcuts can be changed, and all of Vellora's are there.
    bool available = false;
    bool added = false;
    std::string error;
    bool operator==(const DesktopKeys&) const = default;
};

// Kept while the window's content lives; a content opened on a named tab
// starts again from these values.
struct ViewState {
    std::string tab = "general";
    std::optional<std::string> expandedPicker;
    bool loginItem = false;
    std::string loginError;
    bool confirmReset = false;
    std::optional<Renaming> renaming;
    std::string newName;
    std::optional<Deleting> deleting;
    std::string copiedAction;
    // What the controller page's address field holds while it differs from
    // the stored origin, and why the last entry was refused.
    std::optional<std::string> originDraft;
    std::string originError;
    // The button pressed last on the shown tab: its outcome shows beside it.
    std::optional<Action> reported;
    DesktopKeys desktopKeys;
};

// ---- What the window shows ---------------------------------------------------------

struct ActionButton {
    std::string title{};
    ButtonStyle style = ButtonStyle::plain;
    // Symbol-only buttons (the tool rows' arrows) name one and no title.
    std::string symbol{};
    bool enabled = true;
    // Empty: the title.
    std::string accessibleLabel{};
    std::optional<Action> action{};
    bool operator==(const ActionButton&) const = default;
};

struct MenuOption {
    std::string title{};
    // A separator line, no title and no action.
    bool separator = false;
    bool chosen = false;
    std::optional<Action> action{};
    bool operator==(const MenuOption&) const = default;
};

// One entry of a card's column.
struct Item {
    enum class Kind {
        caption,     // text, 12 muted, wrapping
        errorLine,   // text, 12 coral-ink
        toggle,      // switch titled text, on, turnOn/turnOff
        checkbox,    // the same as a checkbox
        buttons,     // a row of buttons
        menu,        // text on the left, a menu button titled detail with options
        shortcut,    // symbol cap (detail) in a 72-pt column, then text; colour
        stepper,     // text with value between 1 and 60; stepUp/stepDown
        fadeGroup,   // checkbox text (110 pt) and, while on, a stepper detail
        profile,     // badge symbol, text, detail; "In use" (on) or buttons
        tool,        // symbol, text, arrow buttons, switch (on)
        rule,        // a 1-pt line
        action,      // text, flexible space, buttons
        device,      // text (semibold), detail (11 muted), buttons
        picker,      // a choice picker titled text over options
        library,     // preview (symbol or thumbnail id), text on one line, buttons
        fact,        // label text (80 pt), value detail, mono
        permission,  // header (ok, text, status word detail), note, buttons
        warning,     // the other-copies box: text, rows (caption + buttons), lines
        outcome,     // what the button above it did: text, 12 ink, wrapping
        field,       // a one-line text field: label text, content detail, hint note, buttons beside it
    };
    Kind kind = Kind::caption;
    std::string text{};
    std::string detail{};
    std::string note{};
    std::string symbol{};
    Token colour{};
    std::string accessibleLabel{};
    std::string tooltip{};
    bool on = false;
    bool enabled = true;
    bool mono = false;
    // The library row's preview: the image id whose thumbnail it draws.
    std::string thumbnail{};
    std::optional<Action> turnOn{};
    std::optional<Action> turnOff{};
    // Steppers: the shown whole number and each step's action (none at a bound).
    int value = 0;
    std::optional<Action> stepUp{};
    std::optional<Action> stepDown{};
    std::vector<ActionButton> buttons{};
    std::vector<MenuOption> options{};
    // The warning's path rows, then its muted lines.
    std::vector<Item> rows{};
    std::vector<std::string> lines{};
    bool operator==(const Item&) const = default;
};

struct Card {
    std::string title;
    std::vector<Item> items;
    bool operator==(const Card&) const = default;
};

struct Dialog {
    std::string title{};
    std::string message{};
    // The rename dialog's field: its placeholder; empty for no field.
    std::string fieldPlaceholder{};
    std::string fieldText{};
    std::vector<ActionButton> buttons{};
    bool operator==(const Dialog&) const = default;
};

struct Segment {
    std::string title;
    std::string key;
    bool selected = false;
};

enum class PageKind { general, tools, connections, library, permissions };

struct Page {
    PageKind kind = PageKind::general;
    std::vector<Card> cards;
    std::optional<Dialog> dialog;
};

// ---- The view models ----------------------------------------------------------------------

inline constexpr std::string_view windowTitle = "Vellora Settings";
inline constexpr std::string_view chooserTitle = "Settings";
inline constexpr int windowWidth = 640;
inline constexpr int windowHeight = 560;

// The five tab segments; the one whose key is the shown tab is selected.
std::vector<Segment> segments(const ViewState& view);
// The page for the tab; an unknown key shows General.
PageKind pageFor(std::string_view tab);
Page makePage(const SettingsSnapshot& s, const ViewState& view);

std::vector<Card> generalPage(const SettingsSnapshot& s, const ViewState& view);
std::vector<Card> toolsPage(const SettingsSnapshot& s, const ViewState& view);
std::vector<Card> connectionsPage(const SettingsSnapshot& s, const ViewState& view);
std::vector<Card> libraryPage(const SettingsSnapshot& s, const ViewState& view);
std::vector<Card> permissionsPage(const SettingsSnapshot& s, const ViewState& view);
// The Updates card's body, also what the update settings show.
std::vector<Item> updateSettings(const SettingsSnapshot& s);

// "Copy Details": seven lines, no line feed after the last.
std::string copyDetails(const PermissionFacts& facts);
// The address picker's title for one link.
std::string linkTitle(const std::string& link, const SettingsSnapshot& s);

namespace text {
inline constexpr std::string_view loginError =
    "Your desktop didn't allow this. Check that Vellora may write its autostart entry in ~/.config/autostart.";
inline constexpr std::string_view desktopShortcutsError =
    "GNOME didn't take the change. Check that its settings can be written, then try again.";
inline constexpr std::string_view addToGnome = "Add to GNOME Keyboard Shortcuts";
inline constexpr std::string_view removeFromGnome = "Remove from GNOME Keyboard Shortcuts";
inline constexpr std::string_view originRefused =
    "That address can't be used. Enter https:// and the host name alone, like https://draw.example.org, without a "
    "port or path, then click Save.";
}  // namespace text

}  // namespace vel::ui::settings
