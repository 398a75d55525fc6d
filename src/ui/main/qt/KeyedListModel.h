#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace vel::ui {

// A list for QML whose rows are maps with an "id". A new list changes only the
// rows that changed: a row that stays keeps its delegate (no flicker, no lost
// focus), new rows are inserted and gone ones removed; only a reordering of
// the rows that stay resets the list.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` are the map keys the delegates read, "id" among them.
    KeyedListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    void setRows(const QList<QVariantMap>& rows);

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

}  // namespace vel::ui
