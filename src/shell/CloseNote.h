#pragma once

#include "base/Settings.h"

namespace vel {

// The one-time note after the presenter first closes the main window: the
// program goes on in the tray. Shown once per user, ever; "closeNoteShown"
// records that it was.
class CloseNote {
public:
    static constexpr const char* shownKey = "closeNoteShown";
    static constexpr const char* title = "Vellora is still running";
    static constexpr const char* text =
        "Your drawings and connections stay on. Use the Vellora icon in the system tray to open this window, allow "
        "devices or quit.";

    // The main window has just closed: shows the note unless it was shown
    // before. Needs a QApplication; the note does not hold up the loop.
    static void mainWindowClosed(Settings& settings);
};

}  // namespace vel
