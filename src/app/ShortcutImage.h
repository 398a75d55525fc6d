#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/DesktopServices.h"
#include "app/Published.h"
#include "app/WhileAlive.h"

namespace vel {

class CommandRouter;
class LibraryController;
class OverlayScreen;

// The library image the presenter shows and hides with one shortcut: which
// one it is, choosing it from a file, and showing or hiding it. Main thread
// only.
class ShortcutImage {
public:
    struct Keys {
        static constexpr std::string_view shortcutImageID = "shortcutImageID";
    };

    // The file dialog's answer arrives only while `alive` lives.
    ShortcutImage(const ControllerContext& context, LifeWatch alive, LibraryController& library, OverlayScreen& screen,
                  CommandRouter& router, const DesktopServices& desktop);
    ShortcutImage(const ShortcutImage&) = delete;
    ShortcutImage& operator=(const ShortcutImage&) = delete;

    // Published: the settings window shows it.
    const std::string& shortcutImageID() const { return shortcutImageID_.get(); }
    // Assigns the id and, with services, stores it.
    void setShortcutImageID(const std::string& id);
    std::optional<std::string> shortcutImageName() const;
    void chooseShortcutImage();
    // Reads and adds a chosen file as the shortcut image; the dialog's answer.
    void useShortcutImageFile(const std::filesystem::path& file);
    void toggleShortcutImage();

private:
    const ControllerContext context_;
    LifeWatch alive_;
    LibraryController& library_;
    OverlayScreen& screen_;
    CommandRouter& router_;
    const DesktopServices& desktop_;
    Published<std::string> shortcutImageID_;
};

}  // namespace vel
