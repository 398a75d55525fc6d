// The image and PNG dialogs on Qt's offscreen platform: the file chosen in
// them, a cancel, and one dialog of a kind at a time.

#include "platform/linux/filechooser/QtFileChooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "support/TempDir.h"

namespace vel {
namespace {

QApplication& application() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "platform_filechooser_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct Answers {
    std::vector<std::optional<std::filesystem::path>> received;
    auto recorder() {
        return [this](std::optional<std::filesystem::path> path) { received.push_back(std::move(path)); };
    }
};

// Nothing is answered before the presenter acts; once the presenter accepts
// or dismisses the dialog, the chooser answers once, with `expected`.
void finish(QFileDialog& dialog, bool accept, const Answers& answers,
            const std::optional<std::filesystem::path>& expected) {
    QApplication::processEvents();
    EXPECT_TRUE(answers.received.empty());
    if (accept) {
        static_cast<QDialog&>(dialog).accept();
    } else {
        dialog.reject();
    }
    QApplication::processEvents();
    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_EQ(answers.received[0], expected);
}

TEST(QtFileChooser, HandsBackTheChosenFileOrNothingOnCancel) {
    application();
    test::TempDir dir;
    const auto picture = dir / "Ünïcode logo.png";
    test::writeFile(picture, "png");
    struct Case {
        const char* name;
        bool accept;
        std::optional<std::filesystem::path> expected;
    };
    for (const Case& c : {Case{"chosen", true, picture}, Case{"cancelled", false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        QtFileChooser chooser;
        Answers answers;
        chooser.chooseImage(answers.recorder());
        QFileDialog* dialog = chooser.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        if (c.accept) dialog->selectFile(QFile::decodeName(picture.c_str()));
        ASSERT_NO_FATAL_FAILURE(finish(*dialog, c.accept, answers, c.expected));
    }
}

TEST(QtFileChooser, ASecondRequestWhileOneIsOpenMakesNoSecondDialog) {
    application();
    test::TempDir dir;
    const auto picture = dir / "a.png";
    test::writeFile(picture, "png");
    QtFileChooser chooser;
    Answers first;
    Answers second;
    chooser.chooseImage(first.recorder());
    QFileDialog* dialog = chooser.dialog();
    ASSERT_NE(dialog, nullptr);
    chooser.chooseImage(second.recorder());
    EXPECT_EQ(chooser.dialog(), dialog);
    dialog->selectFile(QFile::decodeName(picture.c_str()));
    static_cast<QDialog*>(dialog)->accept();
    QApplication::processEvents();
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0], picture);
    EXPECT_TRUE(second.received.empty());

    // Once answered, the next request opens a fresh dialog.
    chooser.chooseImage(second.recorder());
    ASSERT_NE(chooser.dialog(), nullptr);
    chooser.dialog()->reject();
    QApplication::processEvents();
    EXPECT_EQ(second.received.size(), 1u);
}

TEST(QtFileChooser, TheSaveDialogProposesTheNameAndHandsBackWhereToWrite) {
    application();
    test::TempDir dir;
    struct Case {
        const char* name;
        // What the presenter leaves in the name field; empty: the proposal.
        const char* typed;
        bool accept;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"the proposed name", "", true, dir / "Vellora drawing 1-2-26, 3.04 PM.png"},
        {"a name without an extension", "Board", true, dir / "Board.png"},
        {"cancelled", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtFileChooser chooser;
        Answers answers;
        chooser.choosePngDestination("Vellora drawing 1-2-26, 3.04 PM.png", answers.recorder());
        QFileDialog* dialog = chooser.saveDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QtFileChooser::pngFilter});
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/Vellora drawing 1-2-26, 3.04 PM.png")));
        dialog->setDirectory(QFile::decodeName(dir.path().c_str()));
        dialog->selectFile(QString::fromUtf8(*c.typed ? c.typed : "Vellora drawing 1-2-26, 3.04 PM.png"));
        // A second request while it is open brings this one forward.
        Answers second;
        chooser.choosePngDestination("other.png", second.recorder());
        EXPECT_EQ(chooser.saveDialog(), dialog);
        ASSERT_NO_FATAL_FAILURE(finish(*dialog, c.accept, answers, c.expected));
        EXPECT_TRUE(second.received.empty());
        // Nothing was written by the dialog itself.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
}  // namespace vel
