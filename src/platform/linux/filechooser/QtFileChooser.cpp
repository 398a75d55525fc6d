#include "platform/linux/filechooser/QtFileChooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>

namespace vel {

const QString QtFileChooser::imageFilter =
    QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.PNG *.JPG *.JPEG *.HEIC)");
const QString QtFileChooser::pngFilter = QStringLiteral("PNG image (*.png)");

namespace {

// An answer after the chooser is gone has nobody to go to.
void abandon(QPointer<QFileDialog>& dialog) {
    if (!dialog) return;
    QObject::disconnect(dialog.data(), nullptr, nullptr, nullptr);
    dialog->deleteLater();
}

bool bringForward(const QPointer<QFileDialog>& dialog) {
    if (!dialog) return false;
    dialog->raise();
    dialog->activateWindow();
    return true;
}

// Hands the one chosen path, or nothing, to `done` when the dialog closes.
void answerWhenFinished(QFileDialog* dialog, FileChooser::Answer done) {
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<std::filesystem::path> chosen;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1) {
            // Paths are bytes here; the file system's encoding names them.
            chosen = std::filesystem::path(QFile::encodeName(files.front()).toStdString());
        }
        done(chosen);
    });
}

}  // namespace

QtFileChooser::~QtFileChooser() {
    abandon(dialog_);
    abandon(saveDialog_);
}

void QtFileChooser::chooseImage(Answer done) {
    if (bringForward(dialog_)) return;
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose an image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(imageFilter);
    dialog_ = dialog;
    answerWhenFinished(dialog, std::move(done));
    dialog->open();
}

void QtFileChooser::choosePngDestination(const std::string& suggestedName, Answer done) {
    if (bringForward(saveDialog_)) return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Export Drawing as PNG"), folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(pngFilter);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(QString::fromStdString(suggestedName));
    saveDialog_ = dialog;
    answerWhenFinished(dialog, std::move(done));
    dialog->open();
}

}  // namespace vel
