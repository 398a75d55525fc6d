#pragma once

#include "app/ports/Clipboard.h"

namespace vel {

// The application's clipboard through Qt. Without a clipboard manager what
// was copied is served by this process and goes when it quits, as on any X
// desktop. Needs a QGuiApplication; main thread only.
class QtClipboard final : public Clipboard {
public:
    static constexpr const char* pngType = "image/png";
    bool setPng(const Bytes& png) override;
    bool setText(const std::string& text) override;
};

}  // namespace vel
