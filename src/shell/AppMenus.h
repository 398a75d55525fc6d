#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/main/Menus.h"

#include <QPointer>
#include <vector>

class QMenu;
class QMenuBar;
class QWindow;

namespace vel {

class Hub;

// The menu bar's and the tray menu's actions over the live hub, and the Qt
// menus that show them. Like the windows, the menus read the hub's snapshot
// and act through the windows' actions. Main thread only; holds the hub
// weakly.
class AppMenus {
public:
    struct Hooks {
        // Brings the main window forward.
        std::function<void()> show;
        // Asks the application to quit; the question about connected devices
        // applies.
        std::function<void()> quit;
        // Puts the program's windows away (it stays in the tray).
        std::function<void()> hideWindows;
        // Runs `script` in the canvas window's page when that window is the
        // active one; false when it is not.
        std::function<bool(const std::string& script)> runInCanvasPage;
        // A waiting device's tray item; `show` when unset.
        std::function<void(const std::string& id)> approveFromMenu;
        // Brings the settings window forward as it was left; the hub's
        // General tab when unset.
        std::function<void()> showSettings;
    };

    AppMenus(std::weak_ptr<Hub> hub, Hooks hooks);
    ~AppMenus();
    AppMenus(const AppMenus&) = delete;
    AppMenus& operator=(const AppMenus&) = delete;

    // Carries out one item's action.
    void perform(const ui::MenuItem& item);

    // Empties `menu` and fills it with the tray items as of now.
    void fillStatusMenu(QMenu& menu);

    // Builds the main menus into `bar`; each menu sets its checks and
    // enabled states from the hub as it opens. Install once per window.
    void installMainMenus(QMenuBar& bar);

    // The main menus' keys on a window that has no widget menu bar (a Qt
    // Quick window, or a widget window such as the canvas): each acts as its
    // item does while that window is active. They go with this object or the
    // window, whichever goes first.
    void installShortcuts(QObject& window);

    // The page script that clicks the canvas page's own control, unless the
    // presenter is typing in the page or a page dialog is open.
    static std::string pageClickScript(const std::string& selector);

    static constexpr const char* supportMail = "mailto:support@vellora.example";
    // The About box's lines under the program's name: its version and build,
    // and what it is for.
    static std::string aboutText();

private:
    enum class TextEdit { undo, redo, erase };
    // The keyboard path of Undo, Redo and Clear Drawings: the text field
    // being edited, else the canvas page's control, else the drawing.
    void forward(TextEdit edit, const char* selector, const char* kind);
    void command(const char* kind, std::optional<std::string> name = std::nullopt);
    void refresh(QMenu& menu, const ui::Menu& model);
    // The steps of perform: the program's windows and pages, which need no
    // hub; the edits, which go to the focus or the drawing; the hub's
    // toggles. Each says whether the item was its own.
    bool performWindowAction(const ui::MenuItem& item);
    bool performEditAction(const ui::MenuItem& item);
    void performHubToggle(const ui::MenuItem& item);
    // The hub as the windows see it; the defaults once it has gone.
    ui::HubSnapshot snapshot() const;

    std::weak_ptr<Hub> hub_;
    Hooks hooks_;
    std::vector<QPointer<QObject>> shortcuts_;
};

}  // namespace vel
