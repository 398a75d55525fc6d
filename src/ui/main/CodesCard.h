#pragma once

#include <optional>
#include <string>

#include "ui/main/Controls.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// What stands in a code column's 264-point square when there is no code to
// scan: a centred text, on a paper-2 plate where `plate` is set, with a
// button where one helps.
struct CodePlaceholder {
    std::string text;
    bool plate = false;
    std::optional<Button> button;

    bool operator==(const CodePlaceholder&) const = default;
};

struct CodeColumn {
    // A tile, a placeholder, or neither when a code should be there but could
    // not be made: then the column is its title and text alone.
    std::optional<QrTile> qr;
    std::optional<CodePlaceholder> placeholder;
    std::string title;
    std::string symbol;
    std::string detail;

    bool operator==(const CodeColumn&) const = default;
};

// The floating card with both connection codes, on the screen being drawn on.
struct CodesCard {
    std::string title;
    std::string subtitle;
    Button close;
    CodeColumn encrypted;
    CodeColumn anyBrowser;
    // The column on the left: the any-browser one while the encrypted code
    // could only open an error page.
    enum class Lead { encrypted, anyBrowser };
    Lead lead = Lead::encrypted;
    std::string keyHint;

    bool operator==(const CodesCard&) const = default;
};

CodesCard makeCodesCard(const HubSnapshot& hub);

}  // namespace vel::ui
