#pragma once

// The desktop's clipboard without a desktop: the last picture or text it
// took (each replaces the other), or a refusal when the test says the clipboard cannot be taken.

#include <optional>
#include <string>

#include "app/ports/Clipboard.h"

namespace vel::test {

class FakeClipboard final : public Clipboard {
public:
    bool setPng(const Bytes& bytes) override {
        if (refusing) return false;
        png = bytes;
        copiedText.reset();
        return true;
    }
    bool setText(const std::string& copied) override {
        if (refusing) return false;
        copiedText = copied;
        png.reset();
        return true;
    }
    // The picture's bytes as text, for codecs that describe instead of encode.
    std::optional<std::string> text() const {
        if (!png) return std::nullopt;
        return std::string(png->begin(), png->end());
    }

    bool refusing = false;
    std::optional<Bytes> png;
    std::optional<std::string> copiedText;
};

}  // namespace vel::test
