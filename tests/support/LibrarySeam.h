#pragma once

#include <memory>
#include <utility>

#include "app/LibraryController.h"

namespace vel::testing {

// Gives the library controller a library without the opener that would
// lead there.
struct LibrarySeam {
    static void holdLibrary(LibraryController& controller, std::shared_ptr<ImageLibraryPort> library) {
        controller.library_ = std::move(library);
    }
};

}  // namespace vel::testing
