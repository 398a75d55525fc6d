#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

HeaderView headerCard(const Header& header, const RememberIntent& remember) {
    const auto button = [&](std::size_t i) {
        const HeaderButton& b = header.buttons[i];
        const QString key = QStringLiteral("header/%1").arg(i);
        remember(key, b.press);
        return HeaderButtonView{.key = key,
                                .title = q(b.title),
                                .symbol = q(b.symbol),
                                .tooltip = q(b.tooltip),
                                .primary = b.primary,
                                .enabled = b.enabled,
                                .symbolOnly = b.symbolOnly};
    };
    return {.logoWidth = header.logoWidth, .undo = button(0), .clear = button(1), .drawWithMouse = button(2)};
}

}  // namespace vel::ui
