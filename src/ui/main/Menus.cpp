#include "ui/main/Menus.h"

#include <algorithm>
#include <string_view>

#include "ui/main/Participants.h"

namespace vel::ui {
namespace {

// The presenting keys: the same three modifiers as the global shortcuts.
constexpr std::string_view presenter = "Ctrl+Alt+Meta+";

MenuItem item(std::string title, MenuAction action, std::string shortcut = {}) {
    MenuItem made;
    made.title = std::move(title);
    made.action = action;
    made.shortcut = std::move(shortcut);
    return made;
}

MenuItem presenting(std::string title, MenuAction action, std::string_view key) {
    return item(std::move(title), action, std::string(presenter) + std::string(key));
}

MenuItem label(std::string title) {
    MenuItem made = item(std::move(title), MenuAction::none);
    made.enabled = false;
    return made;
}

MenuItem separator() {
    MenuItem made;
    made.separator = true;
    return made;
}

// The states that follow the hub, the same in both menus.
void validate(MenuItem& entry, const HubSnapshot& hub) {
    switch (entry.action) {
        case MenuAction::toggleDrawings:
            entry.checked = hub.drawingsVisible;
            break;
        case MenuAction::toggleLiveView:
            entry.checked = hub.previewEnabled;
            break;
        case MenuAction::toggleWhiteboard:
            entry.checked = !hub.board.empty();
            break;
        case MenuAction::toggleSlides:
            entry.checked = hub.slidesEnabled;
            break;
        // Nothing to reset at the plain scale with no spotlight.
        case MenuAction::resetZoom:
            entry.enabled = hub.zoomScale > 1 || hub.spotlightEnabled;
            break;
        default:
            break;
    }
}

std::vector<MenuItem> validated(std::vector<MenuItem> items, const HubSnapshot& hub) {
    for (MenuItem& entry : items) validate(entry, hub);
    return items;
}

}  // namespace

std::vector<Menu> mainMenus(const HubSnapshot& hub) {
    std::vector<Menu> menus;
    menus.push_back(
        {"Vellora",
         {item("About Vellora", MenuAction::about), item("Check for Updates\u2026", MenuAction::checkForUpdates),
          separator(), item("Settings\u2026", MenuAction::showSettings, "Ctrl+,"), separator(),
          // This desktop hides no applications; the windows go to
          // the tray instead.
          item("Hide Vellora", MenuAction::hideWindows, "Ctrl+H"), separator(),
          item("Quit Vellora", MenuAction::quit, "Ctrl+Q")}});
    menus.push_back(
        {"Edit",
         {item("Undo", MenuAction::undoAction, "Ctrl+Z"), item("Redo", MenuAction::redoAction, "Ctrl+Shift+Z"),
          separator(), item("Cut", MenuAction::cut, "Ctrl+X"), item("Copy", MenuAction::copy, "Ctrl+C"),
          item("Paste", MenuAction::paste, "Ctrl+V"), item("Select All", MenuAction::selectAll, "Ctrl+A"), separator(),
          // The key that deletes backwards in a text field.
          item("Clear Drawings", MenuAction::clearFromKeyboard, "Ctrl+Backspace")}});
    menus.push_back(
        {"View",
         {presenting("Show Drawings", MenuAction::toggleDrawings, "D"),
          presenting("Whiteboard", MenuAction::toggleWhiteboard, "W"), item("Live View", MenuAction::toggleLiveView),
          presenting("Reset Zoom", MenuAction::resetZoom, "0"), separator(),
          // Control-Alt-Super-C is the system-wide key that shows the QR
          // codes; this item takes the system-wide screenshot key instead, so a
          // menu key never does something else than the same key elsewhere.
          presenting("Copy Screenshot with Drawings", MenuAction::copyScreenshot, "3")},
         // Alt+V opens the Vellora menu; the View menu takes its second letter.
         1});
    menus.push_back(
        {"Window",
         {item("Minimize", MenuAction::minimize, "Ctrl+M"), item("Close", MenuAction::closeWindow, "Ctrl+W"),
          separator(), item("Vellora", MenuAction::showWindow), item("Vellora Canvas", MenuAction::controller)}});
    menus.push_back(
        {"Help", {item("Vellora Help", MenuAction::openHelp), item("Contact Support", MenuAction::contactSupport)}});
    for (Menu& menu : menus) menu.items = validated(std::move(menu.items), hub);
    return menus;
}

std::string keyLabel(std::string_view portable) {
    // Qt calls the logo key Meta; this desktop calls it Super. Splitting at
    // every "+" and joining again keeps a "+" key ("Ctrl++") as it was.
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = portable.find('+', start);
        const std::string_view part = portable.substr(start, end == std::string_view::npos ? end : end - start);
        out += part == "Meta" ? std::string_view("Super") : part;
        if (end == std::string_view::npos) return out;
        out += '+';
        start = end + 1;
    }
}

std::vector<MenuItem> statusMenu(const HubSnapshot& hub) {
    std::vector<MenuItem> items;
    items.push_back(item("Show Drawings", MenuAction::toggleDrawings));
    items.push_back(label(connectionLine(devicesInTheRoom(hub.connectedPeople))));
    for (const ControllerParticipant& person : hub.waitingPeople) {
        MenuItem allow = item("Allow " + person.name + "\u2026", MenuAction::approveFromMenu);
        allow.participantID = person.id;
        items.push_back(std::move(allow));
    }
    items.push_back(label("Ready to draw"));
    items.push_back(separator());
    items.push_back(item("Slides Remote", MenuAction::toggleSlides));
    if (hub.slidesEnabled) {
        MenuItem headline = label(hub.slidesHeadline);
        headline.symbol =
            hub.slidesPhase == SlidesPort::Phase::live ? MenuSymbol::slidesLive : MenuSymbol::slidesWaiting;
        items.push_back(std::move(headline));
    }
    items.push_back(separator());
    items.push_back(item("Undo", MenuAction::undo));
    items.push_back(item("Clear Drawings", MenuAction::clear));
    items.push_back(item("Reset Zoom", MenuAction::resetZoom));
    items.push_back(item("Whiteboard", MenuAction::toggleWhiteboard));
    items.push_back(item("Copy Screenshot with Drawings", MenuAction::copyScreenshot));
    items.push_back(separator());
    items.push_back(item("Open Vellora", MenuAction::showWindow));
    items.push_back(item("Draw with Mouse", MenuAction::controller));
    items.push_back(item("Settings\u2026", MenuAction::showSettings));
    items.push_back(separator());
    items.push_back(item("Quit Vellora", MenuAction::quit));
    return validated(std::move(items), hub);
}

std::size_t devicesInTheRoom(const std::vector<ControllerParticipant>& connected) {
    // The presenter's own canvas window is not a device in the room.
    return connectedDeviceCount(connected);
}

std::string connectionLine(std::size_t devices) {
    if (devices == 0) return "No devices connected";
    if (devices == 1) return "1 device connected";
    return std::to_string(devices) + " devices connected";
}

std::optional<QuitQuestion> quitQuestion(QuitReason reason, const std::vector<ControllerParticipant>& connected) {
    if (reason == QuitReason::onItsOwnBehalf) return std::nullopt;
    const std::size_t devices = devicesInTheRoom(connected);
    if (devices == 0) return std::nullopt;
    QuitQuestion question;
    question.message = "Quit Vellora?";
    question.informative =
        devices == 1 ? "1 device is connected." : std::to_string(devices) + " devices are connected.";
    question.informative += " Quitting disconnects them and removes your drawings from the screen.";
    return question;
}

}  // namespace vel::ui
