#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QQmlEngine;

namespace vel::kit {

// The kit's decisions, callable from bindings. Every answer comes from the
// plain C++ beside it; QML only lays out what it is told. An absent index is
// -1 and no open picker is the empty string.
class QmlKit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Kit)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap buttonLook(bool primary, bool destructive, bool enabled, bool hovering, bool pressed,
                                       bool reduceMotion) const;
    Q_INVOKABLE qreal brandHeight(qreal width) const;
    Q_INVOKABLE QString symbol(const QString& name) const;

    Q_INVOKABLE int selectedIndex(const QVariantList& values, const QVariant& selection) const;
    Q_INVOKABLE QString pickerText(const QStringList& titles, int selected) const;
    Q_INVOKABLE QString toggleOpenPicker(const QString& open, const QString& title) const;
    Q_INVOKABLE QVariantMap placeMenu(qreal x, qreal y, qreal width, qreal height, qreal layerHeight,
                                      int optionCount) const;
    Q_INVOKABLE int focusOnOpen(int selected, int optionCount) const;
    // key: 0 down, 1 up, 2 Escape. {handled, focus, close}.
    Q_INVOKABLE QVariantMap menuKey(int key, int focus, int optionCount) const;
};

// Makes `import Vellora.Kit` available to the engine.
void installKit(QQmlEngine& engine);

}  // namespace vel::kit
