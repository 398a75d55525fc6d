#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

QList<QByteArray> requestCardRoles() {
    return {"id",
            "title",
            "channel",
            "code",
            "codeAccessibleLabel",
            "notEncrypted",
            "alwaysAllow",
            "showsAlwaysAllow",
            "showsBrowserNote",
            "showsNotificationNote",
            "jumpTitle",
            "jumpAccessibleLabel"};
}

QList<QVariantMap> requestCardRows(const RequestsBar& bar, const RememberIntent& remember) {
    QList<QVariantMap> rows;
    for (const RequestCard& card : bar.cards) {
        const QString id = QString::fromStdString(card.id);
        remember(QStringLiteral("request/allow/") + id, card.allow);
        remember(QStringLiteral("request/deny/") + id, card.deny);
        if (card.toggleAlwaysAllow) remember(QStringLiteral("request/always/") + id, *card.toggleAlwaysAllow);
        rows << QVariantMap{{"id", id},
                            {"title", QString::fromStdString(card.title)},
                            {"channel", QString::fromStdString(card.channel)},
                            {"code", QString::fromStdString(card.code)},
                            {"codeAccessibleLabel", QString::fromStdString(card.codeAccessibleLabel)},
                            {"notEncrypted", card.notEncrypted},
                            {"alwaysAllow", card.alwaysAllow},
                            {"showsAlwaysAllow", card.toggleAlwaysAllow.has_value()},
                            {"showsBrowserNote", card.showsBrowserNote},
                            {"showsNotificationNote", card.showsNotificationNote},
                            {"jumpTitle", QString::fromStdString(card.jumpTitle)},
                            {"jumpAccessibleLabel", QString::fromStdString(card.jumpAccessibleLabel)}};
    }
    return rows;
}

}  // namespace vel::ui
