#include "shell/QuitPrompt.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "shell/KitWidgetLook.h"

namespace vel {

namespace {
// The question on screen; cleared as soon as it is answered, before the
// window itself goes.
QPointer<QMessageBox> open;
}  // namespace

void showQuitPrompt(const ui::QuitQuestion& question, HubOwner::QuitAnswer answer) {
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (!answer) return;
    // No stock warning sign: the kit draws none of the desktop's icons.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Vellora"), QString::fromStdString(question.message));
    box->setInformativeText(QString::fromStdString(question.informative));
    QPushButton* quit = box->addButton(QString::fromStdString(question.quitTitle), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QString::fromStdString(question.cancelTitle), QMessageBox::RejectRole);
    box->setDefaultButton(quit);
    quit->setProperty("primary", true);
    box->setObjectName(QStringLiteral("quitQuestion"));
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        message->setProperty("role", QStringLiteral("title"));
    // Wide enough that the sentences read as lines, not a column of words.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(340);
    KitWidgetLook::apply(*box);
    // Escape and the window's close button answer Cancel.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, quit, answer = std::move(answer)](int) {
        open = nullptr;
        answer(box->clickedButton() == quit);
    });
    open = box;
    KitWidgetLook::placeInWorkArea(*box);
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace vel
