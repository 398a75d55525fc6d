#pragma once

#include <string>

#include "app/ports/FileChooser.h"

namespace vel {

// Stands in where no dialog can be shown: nothing opens and nothing is ever
// chosen.
class NoFileChooser final : public FileChooser {
public:
    void chooseImage(Answer) override {}
    void choosePngDestination(const std::string&, Answer) override {}
    bool available() const override { return false; }
};

}  // namespace vel
