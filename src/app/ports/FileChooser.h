#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vel {

// Non-blocking open and save dialogs. Main thread only.
class FileChooser {
public:
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~FileChooser() = default;
    // Shows a dialog for one image file; `done` runs later on the main thread
    // with the chosen path, or nullopt when the presenter cancelled.
    virtual void chooseImage(Answer done) = 0;
    // Shows a save dialog for one PNG file that proposes `suggestedName`;
    // `done` runs later on the main thread with the chosen path, or nullopt
    // when the presenter cancelled. Writing is the caller's.
    virtual void choosePngDestination(const std::string& suggestedName, Answer done) = 0;
    // False where no dialog can be shown at all, so nothing is prepared for
    // one.
    virtual bool available() const { return true; }
};

}  // namespace vel
