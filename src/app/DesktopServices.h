#pragma once

#include <memory>

#include "app/ports/Clipboard.h"
#include "app/ports/FileChooser.h"
#include "app/ports/ImageCodec.h"
#include "app/ports/ScreenCapture.h"
#include "base/SerialQueue.h"

namespace vel {

// The desktop's picture services: handed to the hub with its other services,
// read where each is used. Where the desktop lacks the dialogs, the clipboard
// or screen reading, the hub puts their stand-ins in; without a codec or
// queue the feature does what it can without it.
struct DesktopServices {
    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<ImageCodec> imageCodec;
    std::shared_ptr<ScreenCapture> screenCapture;
    std::shared_ptr<Clipboard> clipboard;
    // Where pictures are captured, decoded and encoded, away from the main
    // loop. Empty: a screenshot copy ends with the notice that it failed.
    std::shared_ptr<SerialQueue> imageQueue;
    // Where devices' picture work runs, so that none of it delays the
    // presenter's. Empty: on the image queue.
    std::shared_ptr<SerialQueue> deviceImageQueue;
};

}  // namespace vel
