#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// What choosing a menu item does. The hub's operations and the window and
// application ones (About, Quit, editing in the focused field) alike: the Qt
// side carries each out where it belongs.
enum class MenuAction {
    none,
    about,
    checkForUpdates,
    showSettings,
    hideWindows,
    quit,
    // Keyboard path: the focused text field, the canvas window's page, or the
    // drawing.
    undoAction,
    redoAction,
    clearFromKeyboard,
    cut,
    copy,
    paste,
    selectAll,
    toggleDrawings,
    toggleWhiteboard,
    toggleLiveView,
    resetZoom,
    copyScreenshot,
    minimize,
    closeWindow,
    showWindow,
    controller,
    openHelp,
    contactSupport,
    toggleSlides,
    // Straight to the drawing, whatever has the focus.
    undo,
    clear,
    // A waiting device's item: brings the main window forward, where it is
    // answered.
    approveFromMenu,
};

// The picture beside the slides remote's headline.
enum class MenuSymbol { none, slidesLive, slidesWaiting };

struct MenuItem {
    std::string title;
    MenuAction action = MenuAction::none;
    // A key sequence in Qt's portable text ("Ctrl+Shift+Z"); empty for none.
    std::string shortcut;
    bool enabled = true;
    // Set for items that show a check mark.
    std::optional<bool> checked;
    MenuSymbol symbol = MenuSymbol::none;
    // The waiting device an "Allow …" item names.
    std::string participantID;
    bool separator = false;

    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    // The place in the title of the letter that opens the menu with Alt, as
    // the desktop's menu bars underline it.
    std::size_t mnemonic = 0;
};

// The main window's menu bar, its enabled and check states as of `hub`.
std::vector<Menu> mainMenus(const HubSnapshot& hub);

// A key sequence as the menus print it: Qt's portable text with the logo key
// named as this desktop names it ("Ctrl+Alt+Meta+D" reads "Ctrl+Alt+Super+D").
std::string keyLabel(std::string_view portable);

// The tray item's menu, built afresh each time it opens.
std::vector<MenuItem> statusMenu(const HubSnapshot& hub);

// Connected devices other than this computer's own canvas window: the ones
// the status line counts and quitting would disconnect.
std::size_t devicesInTheRoom(const std::vector<ControllerParticipant>& connected);

// "No devices connected", "1 device connected", "n devices connected".
std::string connectionLine(std::size_t devices);

// The question asked before quitting while devices are connected.
struct QuitQuestion {
    std::string message;
    std::string informative;
    std::string quitTitle = "Quit";
    std::string cancelTitle = "Cancel";
};

// Whether quitting asks first. It does not when the application quits on its
// own behalf (a hand-over or a restart after an update), nor when only the
// canvas window is connected.
enum class QuitReason { presenter, onItsOwnBehalf };
std::optional<QuitQuestion> quitQuestion(QuitReason reason, const std::vector<ControllerParticipant>& connected);

}  // namespace vel::ui
