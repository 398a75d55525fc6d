#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace vel {

// A non-blocking open dialog. Main thread only.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Shows a dialog for one image file; `done` runs later on the main thread
    // with the chosen path, or nullopt when the presenter cancelled.
    virtual void chooseImage(std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace vel
