#pragma once

#include <QString>

#include <string_view>

namespace vel::ui {

// A view model's UTF-8 text as the windows' Qt side holds it.
inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace vel::ui
