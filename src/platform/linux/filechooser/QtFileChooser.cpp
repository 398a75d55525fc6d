#include "platform/linux/filechooser/QtFileChooser.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

namespace vel {

const QString QtFileChooser::imageFilter =
    QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.PNG *.JPG *.JPEG *.HEIC)");

QtFileChooser::~QtFileChooser() {
    // An answer after the chooser is gone has nobody to go to.
    if (dialog_) {
        QObject::disconnect(dialog_.data(), nullptr, nullptr, nullptr);
        dialog_->deleteLater();
    }
}

void QtFileChooser::chooseImage(std::function<void(std::optional<std::filesystem::path>)> done) {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose an image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(imageFilter);
    dialog_ = dialog;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<std::filesystem::path> chosen;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1) {
            // Paths are bytes here; the file system's encoding names them.
            chosen = std::filesystem::path(QFile::encodeName(files.front()).toStdString());
        }
        done(chosen);
    });
    dialog->open();
}

}  // namespace vel
