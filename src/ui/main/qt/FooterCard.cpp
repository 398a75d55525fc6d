#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

FooterView footerCard(const Footer& foot) {
    return {.statusSymbol = q(foot.statusSymbol),
            .statusColour = q(foot.statusColour),
            .message = QString::fromStdString(foot.message),
            .shortcutsOn = foot.shortcutsOn,
            .tipCap = foot.tip ? q(foot.tip->cap) : QString(),
            .tipKeys = foot.tip ? q(foot.tip->keys) : QString(),
            .tipTitle = foot.shortcutsOn && foot.tip ? q(foot.tip->title) : q(footer::shortcutsOffText),
            .tipAccessibleLabel = QString::fromStdString(foot.tipAccessibleLabel),
            .moreTitle = q(footer::moreShortcutsTitle),
            .popoverOpen = foot.popoverOpen};
}

ShortcutsListView shortcutsPopover(const ShortcutsList& list, const RememberIntent& remember) {
    ShortcutsListView view{.heading = q(shortcuts_list::heading),
                           .subheading = q(list.subheading),
                           .rowsOpacity = list.rowsOpacity,
                           .imageRowTitle = q(shortcuts_list::imageRowTitle),
                           .imageButtonTitle = QString::fromStdString(list.imageButtonTitle),
                           .imageMenuSeparator = list.imageMenuSeparator,
                           .addImageTitle = q(shortcuts_list::addImageTitle),
                           .switchTitle = q(shortcuts_list::switchTitle),
                           .shortcutsOn = list.shortcutsOn,
                           .note = q(shortcuts_list::note)};
    for (const ModifierLegendItem& m : list.legend)
        view.legend << QVariant::fromValue(
            ModifierLegendView{.symbol = q(m.symbol), .name = q(m.name), .accessibleLabel = q(m.accessibleLabel)});
    for (const Shortcut* row : list.rows)
        if (row)
            view.rows << QVariant::fromValue(
                ShortcutRowView{.cap = q(row->cap), .keys = q(row->keys), .title = q(row->title)});
    for (std::size_t i = 0; i < list.imageMenu.size(); ++i) {
        const QString key = QStringLiteral("shortcuts/image/%1").arg(i);
        remember(key, list.imageMenu[i].choose);
        view.imageMenu << QVariant::fromValue(
            KeyedButtonView{.key = key, .title = QString::fromStdString(list.imageMenu[i].title)});
    }
    remember(QStringLiteral("shortcuts/addImage"), list.addImage);
    remember(QStringLiteral("shortcuts/toggle"), list.toggleShortcuts);
    return view;
}

}  // namespace vel::ui
