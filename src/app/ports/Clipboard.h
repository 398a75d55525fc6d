#pragma once

#include <string>

#include "base/Crypto.h"

namespace vel {

// The desktop's clipboard. Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held with one PNG picture; false when
    // the clipboard could not be taken.
    virtual bool setPng(const Bytes& png) = 0;
    // Replaces whatever the clipboard held (a picture too) with one plain
    // text in UTF-8; false when the clipboard could not be taken.
    virtual bool setText(const std::string& text) = 0;
};

}  // namespace vel
