#pragma once

#include <QString>

#include <functional>

#include "ui/main/ConnectSection.h"
#include "ui/main/HubActions.h"
#include "ui/main/qt/ConnectCardView.h"

namespace vel::ui {

// The Connect card for QML: the section's view model as value types, with a
// key for each control that `remember` ties to the control's intent. Keys of
// controls that only change the card's own view state (tabs, method, hints,
// show link) are there too; the window model handles those itself.
ConnectView connectCardView(const ConnectSection& section, const std::function<void(QString, Intent)>& remember);

// The image provider's address of a QR tile of `text`.
QString qrSource(const std::string& text);

namespace connect_keys {
inline constexpr const char* tabPrefix = "connect/tab/";
inline constexpr const char* methodPrefix = "connect/method/";
inline constexpr const char* troubleshooting = "connect/troubleshooting";
inline constexpr const char* showLink = "connect/showLink";
inline constexpr const char* copyLink = "connect/copy";
inline constexpr const char* copyPlainLink = "connect/copyPlain";
}  // namespace connect_keys

}  // namespace vel::ui
