#pragma once

#include <QPointer>
#include <QString>

#include "app/ports/FileChooser.h"

#include <QFileDialog>

namespace vel {

// A Qt open dialog for one existing image file, shown without blocking the
// loop. A second request while one is open brings that one forward instead
// of stacking dialogs. Needs a QApplication; main thread only.
class QtFileChooser final : public FileChooser {
public:
    static const QString imageFilter;

    ~QtFileChooser() override;
    void chooseImage(std::function<void(std::optional<std::filesystem::path>)> done) override;

    // The open dialog, if any (tests answer it).
    QFileDialog* dialog() const { return dialog_.data(); }

private:
    QPointer<QFileDialog> dialog_;
};

}  // namespace vel
