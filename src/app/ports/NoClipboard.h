#pragma once

#include <string>

#include "app/ports/Clipboard.h"

namespace vel {

// Stands in where there is no clipboard: every copy is refused, so the
// presenter hears that it failed.
class NoClipboard final : public Clipboard {
public:
    bool setPng(const Bytes&) override { return false; }
    bool setText(const std::string&) override { return false; }
};

}  // namespace vel
