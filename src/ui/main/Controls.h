#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/main/HubActions.h"

namespace vel::ui {

// Colours are named by their theme token ("muted", "coral-ink", "success",
// "control", ...), which the kit's theme turns into a colour.
using Token = std::string_view;

enum class ButtonStyle { plain, primary, link };

struct Button {
    std::string title{};
    // Empty: text only.
    std::string symbol{};
    ButtonStyle style = ButtonStyle::plain;
    bool enabled = true;
    // Empty: the title is the accessible label / there is no tooltip.
    std::string accessibleLabel{};
    std::string tooltip{};
    // What pressing it does; none for a button that stays enabled but does
    // nothing in this state.
    std::optional<Intent> intent;

    bool operator==(const Button&) const = default;
};

// A switch with a label and, where it has one, a muted line under it.
// Flipping it hands the intent for the new position to dispatch().
struct Toggle {
    std::string title{};
    std::string subtitle{};
    bool on = false;
    Intent turnOn;
    Intent turnOff;
    // Off and greyed where it could turn nothing on.
    bool enabled = true;

    const Intent& flipped(bool nowOn) const { return nowOn ? turnOn : turnOff; }
    bool operator==(const Toggle&) const = default;
};

// Text with a symbol before it, both in one colour.
struct Label {
    std::string text{};
    std::string symbol{};
    Token colour{};

    bool operator==(const Label&) const = default;
};

// "1." and the text, first baselines aligned.
struct StepRow {
    std::string number{};
    std::string text{};

    bool operator==(const StepRow&) const = default;
};

// A QR code of `text`, drawn module-sharp on white.
struct QrTile {
    std::string text{};
    std::string accessibleLabel{};

    bool operator==(const QrTile&) const = default;
};

// Which of the two copy buttons was pressed; each has its own feedback.
enum class CopyTarget { connectionLink, plainLink };

struct CopyButton {
    CopyTarget target = CopyTarget::connectionLink;
    // "Copied" with a check mark while the feedback runs.
    std::string title{};
    std::string symbol{};
    // The link as shown, not as it may be when the press lands.
    Intent intent;

    bool operator==(const CopyButton&) const = default;
};

}  // namespace vel::ui
