#pragma once

#include "shell/HubOwner.h"

namespace vel {

// The question before quitting as a window of its own: it blocks input to
// the other windows but not the loop, so devices are served while it is
// open. One at a time; asking again with no answer brings it forward. Needs
// a QApplication.
void showQuitPrompt(const ui::QuitQuestion& question, HubOwner::QuitAnswer answer);

}  // namespace vel
