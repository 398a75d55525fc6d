#pragma once

// File dialogs whose answers the test chooses; they answer on a later turn
// of the loop, as a real non-blocking dialog does.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ports/FileChooser.h"
#include "base/MainQueue.h"

namespace vel::test {

class FakeFileChooser final : public FileChooser {
public:
    explicit FakeFileChooser(MainQueue& queue) : queue_(queue) {}
    void chooseImage(Answer done) override {
        ++shown;
        queue_.post([done = std::move(done), answer = answer] { done(answer); });
    }
    void choosePngDestination(const std::string& suggestedName, Answer done) override {
        suggestedNames.push_back(suggestedName);
        queue_.post([done = std::move(done), answer = saveAnswer] { done(answer); });
    }
    // The open dialog's answer, and how often it was shown.
    std::optional<std::filesystem::path> answer;
    int shown = 0;
    // The save dialog's answer, and the name it proposed each time.
    std::optional<std::filesystem::path> saveAnswer;
    std::vector<std::string> suggestedNames;

private:
    MainQueue& queue_;
};

}  // namespace vel::test
