#pragma once

namespace vel::bluez {

// The BlueZ bus names both the adapter watch and the peripheral speak to.
constexpr const char* service = "org.bluez";
constexpr const char* objectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* adapterInterface = "org.bluez.Adapter1";

}  // namespace vel::bluez
