#pragma once

#include <QCoreApplication>
#include <QString>

#include "ui/main/qt/MainWindowModel.h"

namespace vel::ui::test {

// A control pressed as the window presses it: its key goes to act(), whose
// work runs on the next turn of the loop, and that turn comes. Whether a
// control had the key.
inline bool press(MainWindowModel& model, const QString& key) {
    const bool there = model.act(key);
    QCoreApplication::processEvents();
    return there;
}

// Text typed into the Connect card's USB code field, carried out.
inline void typeUsbCode(MainWindowModel& model, const QString& text) {
    model.setUsbCode(text);
    QCoreApplication::processEvents();
}

}  // namespace vel::ui::test
