#include "ui/main/qt/KeyedListModel.h"

#include <QSet>
#include <QStringList>

namespace vel::ui {

namespace {
QString idOf(const QVariantMap& row) {
    return row.value(QStringLiteral("id")).toString();
}
}  // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= rows_.size() || column < 0 || column >= roles_.size()) return {};
    return rows_[index.row()].value(QString::fromLatin1(roles_[column]));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
    return names;
}

void KeyedListModel::setRows(const QList<QVariantMap>& rows) {
    const int before = count();
    QSet<QString> wanted;
    for (const QVariantMap& row : rows) wanted.insert(idOf(row));
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (wanted.contains(idOf(rows_[i]))) continue;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    // The rows that stay must keep their order; anything else starts over.
    QSet<QString> present;
    for (const QVariantMap& row : rows_) present.insert(idOf(row));
    QStringList staying;
    for (const QVariantMap& row : rows)
        if (present.contains(idOf(row))) staying << idOf(row);
    QStringList current;
    for (const QVariantMap& row : rows_) current << idOf(row);
    if (staying != current) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    } else {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i < rows_.size() && idOf(rows_[i]) == idOf(rows[i])) {
                if (rows_[i] != rows[i]) {
                    rows_[i] = rows[i];
                    emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
                }
                continue;
            }
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            rows_.insert(i, rows[i]);
            endInsertRows();
        }
    }
    if (count() != before) emit countChanged();
}

}  // namespace vel::ui
