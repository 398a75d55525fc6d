// Adds Vellora's shortcuts to GNOME's own keyboard shortcuts, or takes them
// out, through the same code as Settings' button, in the desktop user's own
// settings (dconf on the session bus it is given):
//
//   gnome-custom-shortcuts add|remove PROGRAM
//
// PROGRAM is the Vellora the shortcuts run. Prints "done" and ends with
// status 0 when the settings took it; status 1 and the reason otherwise.
#include <cstdio>
#include <string>

#include "platform/linux/gnome/GnomeCustomShortcuts.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gnome-custom-shortcuts add|remove PROGRAM\n");
        return 2;
    }
    const std::string verb = argv[1];
    vel::GnomeCustomShortcuts shortcuts(argv[2]);
    if (!shortcuts.available()) {
        std::fprintf(stderr, "GNOME's keyboard shortcut schemas are not installed\n");
        return 1;
    }
    const bool ok = verb == "add" ? shortcuts.add() && shortcuts.added() : verb == "remove" && shortcuts.remove();
    if (!ok) {
        std::fprintf(stderr, "the settings did not take \"%s\"\n", verb.c_str());
        return 1;
    }
    std::printf("done\n");
    return 0;
}
