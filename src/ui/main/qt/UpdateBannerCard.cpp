#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

UpdateBannerView updateBannerCard(const std::optional<UpdateBanner>& banner, const RememberIntent& remember) {
    if (!banner) return {};
    QVariantList buttons;
    for (std::size_t i = 0; i < banner->buttons.size(); ++i) {
        const Button& b = banner->buttons[i];
        const QString key = QStringLiteral("update/%1").arg(i);
        if (b.intent) remember(key, *b.intent);
        buttons << QVariant::fromValue(KeyedButtonView{
            .key = key, .title = QString::fromStdString(b.title), .primary = b.style == ButtonStyle::primary});
    }
    static constexpr const char* cards[] = {"update", "progress", "upToDate", "failure"};
    return {.shown = true,
            .card = QString::fromLatin1(cards[static_cast<int>(banner->card)]),
            .fill = q(banner->fill),
            .fillOpacity = banner->fillOpacity,
            .title = QString::fromStdString(banner->title),
            .notes = QString::fromStdString(banner->notes),
            .restartLine = QString::fromStdString(banner->restartLine),
            .spinner = banner->spinner,
            .buttons = buttons};
}

}  // namespace vel::ui
