#pragma once

// A file dialog whose answer the test chooses; it answers on a later turn of
// the loop, as a real non-blocking dialog does.

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "app/ports/FileChooser.h"
#include "base/MainQueue.h"

namespace vel::testing {

class FakeFileChooser final : public FileChooser {
public:
    explicit FakeFileChooser(MainQueue& queue) : queue_(queue) {}
    void chooseImage(std::function<void(std::optional<std::filesystem::path>)> done) override {
        ++shown;
        queue_.post([done = std::move(done), answer = answer] { done(answer); });
    }
    std::optional<std::filesystem::path> answer;
    int shown = 0;

private:
    MainQueue& queue_;
};

}  // namespace vel::testing
