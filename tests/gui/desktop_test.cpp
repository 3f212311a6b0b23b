// What the desktop sees of the program: Qt's standard texts in Japanese, the program's icon.

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "shell/desktop_setup.h"
#include "temp_folder.h"

namespace zbg::test {
namespace {

// The texts of the standard buttons of a box and of a button row, as they stand now.
struct ButtonTexts {
    QString yes;
    QString no;
    QString cancel;
};

ButtonTexts StandardButtonTexts() {
    const QMessageBox box(QMessageBox::Question, QStringLiteral("一覧の取得"), QStringLiteral("?"),
                          QMessageBox::Yes | QMessageBox::No);
    const QDialogButtonBox row(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            row.button(QDialogButtonBox::Cancel)->text()};
}

TEST(StandardTranslationTest, StandardButtonsSpeakJapaneseWhileItIsLoaded) {
    const ButtonTexts before = StandardButtonTexts();
    EXPECT_EQ(before.yes, QStringLiteral("&Yes"));
    {
        const std::unique_ptr<QTranslator> translation = LoadStandardTranslation();
        ASSERT_NE(translation, nullptr) << "qtbase_ja.qm missing: install qt6-translations-l10n";
        const ButtonTexts japanese = StandardButtonTexts();
        EXPECT_EQ(japanese.yes, Q(u8"はい(&Y)"));
        EXPECT_EQ(japanese.no, Q(u8"いいえ(&N)"));
        EXPECT_EQ(japanese.cancel, Q(u8"キャンセル"));
        // A caption of the program's own stays as it is set.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), Q(u8"本文"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Error"));
    }
    EXPECT_EQ(StandardButtonTexts().yes, before.yes);
}

TEST(StandardTranslationTest, AMissingTranslationLeavesQtsOwnTexts) {
    const TempFolder empty;
    EXPECT_EQ(LoadStandardTranslation(QString::fromStdString(empty.Path())), nullptr);
    EXPECT_EQ(StandardButtonTexts().yes, QStringLiteral("&Yes"));
}

// Puts the application's icon back as it was.
class AppIcon {
public:
    AppIcon() : saved_(QApplication::windowIcon()) { QApplication::setWindowIcon(QIcon()); }
    ~AppIcon() { QApplication::setWindowIcon(saved_); }
    AppIcon(const AppIcon&) = delete;
    AppIcon& operator=(const AppIcon&) = delete;

private:
    QIcon saved_;
};

const std::string kSourceIcon = std::string(ZBG_TEST_DATA_DIR) + "/../../install/zbg.svg";

TEST(ProgramIconTest, TheBuiltProgramFindsTheCopyBesideIt) {
    const AppIcon icon;
    const std::string folder = std::string(ZBG_PROGRAM_DIR) + "/";
    EXPECT_EQ(ProgramIconPath(folder), QString::fromStdString(std::filesystem::canonical(folder + "zbg.svg")));
    ASSERT_TRUE(SetProgramIcon(folder));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // Every top-level window carries it.
    const QWidget window;
    EXPECT_FALSE(window.windowIcon().pixmap(32).isNull());
}

TEST(ProgramIconTest, TheInstalledProgramFindsTheIconOfItsPrefix) {
    const AppIcon icon;
    // The layout of cmake --install: <prefix>/lib/zbg/zbg and the desktop's icon folder.
    const TempFolder prefix;
    const std::string program = prefix.File("lib/zbg/");
    const std::string installed = prefix.File("share/icons/hicolor/scalable/apps/zbg.svg");
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    std::filesystem::copy_file(kSourceIcon, installed);
    EXPECT_EQ(ProgramIconPath(program), QString::fromStdString(std::filesystem::canonical(installed)));
    ASSERT_TRUE(SetProgramIcon(program));
    EXPECT_FALSE(QApplication::windowIcon().pixmap(64).isNull());
}

TEST(ProgramIconTest, NoIconFileOrOneThatCannotBeDrawnLeavesTheWindowWithout) {
    const AppIcon icon;
    const TempFolder folder;
    EXPECT_TRUE(ProgramIconPath(folder.Path()).isEmpty());
    EXPECT_FALSE(SetProgramIcon(folder.Path()));
    WriteFile(folder.File("zbg.svg"), "not an image");
    EXPECT_FALSE(SetProgramIcon(folder.Path()));
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

} // namespace
} // namespace zbg::test
