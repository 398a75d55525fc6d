#include "shell/CloseNote.h"

#include <QMessageBox>
#include <QTimer>

namespace vel {

void CloseNote::mainWindowClosed(Settings& settings) {
    if (settings::boolValue(settings, shownKey).value_or(false)) return;
    settings.setValue(shownKey, Json(true));
    // After the window has gone, so the note is not stacked under it.
    QTimer::singleShot(0, [] {
        auto* note = new QMessageBox(QMessageBox::Information, QStringLiteral("Vellora"), QString::fromUtf8(title),
                                     QMessageBox::Ok);
        note->setInformativeText(QString::fromUtf8(text));
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->show();
        note->raise();
        note->activateWindow();
    });
}

}  // namespace vel
