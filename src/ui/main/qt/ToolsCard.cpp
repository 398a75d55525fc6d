#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

namespace {

ProfileChipView profileChip(const ProfileChip& chip, const RememberIntent& remember) {
    const QString key = QStringLiteral("tools/profile/") + QString::fromStdString(chip.id);
    remember(key, chip.intent);
    return {.key = key,
            .title = QString::fromStdString(chip.title),
            .symbol = QString::fromStdString(chip.symbol),
            .chosen = chip.chosen,
            .tooltip = QString::fromStdString(chip.tooltip),
            .fill = q(chip.fill),
            .ink = q(chip.ink),
            .outline = q(chip.outline),
            .outlineOpacity = chip.outlineOpacity};
}

ToolChipView toolChip(const ToolChip& chip, const RememberIntent& remember) {
    const QString key = QStringLiteral("tools/tool/") + QString::fromStdString(chip.id);
    if (chip.intent) remember(key, *chip.intent);
    return {.key = key,
            .title = QString::fromStdString(chip.shortTitle),
            .symbol = QString::fromStdString(chip.symbol),
            .shown = chip.shown,
            .accessibleLabel = QString::fromStdString(chip.accessibleLabel),
            .accessibleValue = QString::fromStdString(chip.accessibleValue),
            .tooltip = QString::fromStdString(chip.tooltip),
            .stateSymbol = q(chip.stateSymbol),
            .stateColour = q(chip.stateColour),
            .fill = q(chip.fill),
            .ink = q(chip.ink),
            .outline = q(chip.outline),
            .outlineWidth = chip.outlineWidth};
}

}  // namespace

ToolsView toolsCard(const ToolsSection& section, const RememberIntent& remember) {
    ToolsView view{.title = q(section.card.title),
                   .subtitle = q(section.card.subtitle),
                   .symbol = q(section.card.symbol),
                   .colour = q(section.card.colour),
                   .pickCaption = QString::fromStdString(section.pickCaption),
                   .followText = QString::fromStdString(section.followText),
                   .changeOrderTitle = QString::fromStdString(section.changeOrder.title)};
    for (const ProfileChip& chip : section.profiles) view.profiles << QVariant::fromValue(profileChip(chip, remember));
    for (const ToolChip& chip : section.tools) view.tools << QVariant::fromValue(toolChip(chip, remember));
    if (section.changeOrder.intent) remember(QStringLiteral("tools/changeOrder"), *section.changeOrder.intent);
    return view;
}

}  // namespace vel::ui
