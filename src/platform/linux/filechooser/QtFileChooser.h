#pragma once

#include <QPointer>
#include <QString>

#include "app/ports/FileChooser.h"

#include <QFileDialog>

namespace vel {

// Qt's dialogs for one existing image file and for one PNG to save, shown
// without blocking the loop. A second request of a kind while one is open
// brings that one forward instead of stacking dialogs. Needs a QApplication;
// main thread only.
class QtFileChooser final : public FileChooser {
public:
    static const QString imageFilter;
    static const QString pngFilter;

    ~QtFileChooser() override;
    void chooseImage(Answer done) override;
    // Starts in the presenter's pictures folder (their home without one);
    // a name typed without an extension gets ".png", and an existing file is
    // replaced only once the presenter confirmed it in the dialog.
    void choosePngDestination(const std::string& suggestedName, Answer done) override;

    // The open dialog and the save dialog, if any (tests answer them).
    QFileDialog* dialog() const { return dialog_.data(); }
    QFileDialog* saveDialog() const { return saveDialog_.data(); }

private:
    QPointer<QFileDialog> dialog_;
    QPointer<QFileDialog> saveDialog_;
};

}  // namespace vel
