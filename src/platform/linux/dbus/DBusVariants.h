#pragma once

#include <QDBusVariant>
#include <QVariant>

namespace vel::dbus {

// The value inside a D-Bus variant, however deep the variants nest; any other
// value as it is.
inline QVariant unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace vel::dbus
