#include "ui/kit/qml/QtText.h"
#include "ui/main/qt/WindowCards.h"

namespace vel::ui {

QList<QByteArray> deviceCardRoles() {
    return {"id", "symbol", "name", "channel", "remembered", "removable"};
}

QList<QVariantMap> deviceCardRows(const ConnectedDevices& devices, const RememberIntent& remember) {
    QList<QVariantMap> rows;
    for (const DeviceRow& row : devices.rows) {
        const QString id = QString::fromStdString(row.id);
        // Only the buttons the row shows.
        if (row.remembered) remember(QStringLiteral("device/forget/") + id, row.forget);
        if (row.removable) remember(QStringLiteral("device/remove/") + id, row.remove);
        rows << QVariantMap{{"id", id},
                            {"symbol", q(row.symbol)},
                            {"name", QString::fromStdString(row.name)},
                            {"channel", QString::fromStdString(row.channel)},
                            {"remembered", row.remembered},
                            {"removable", row.removable}};
    }
    return rows;
}

}  // namespace vel::ui
