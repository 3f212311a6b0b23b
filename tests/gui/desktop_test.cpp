// What the desktop sees of the program: Qt's standard texts in Japanese, the program's icon.

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QImage>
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

const std::string kSourceFolder = std::string(ZBG_TEST_DATA_DIR) + "/../../install/";

TEST(ProgramIconTest, TheWindowCarriesTheIconWithNoIconFileBesideTheExecutable) {
    const AppIcon icon;
    const std::filesystem::path here = QCoreApplication::applicationDirPath().toStdString();
    for (const char* file : {"zbg.svg", "zbg.png", "icons"}) {
        ASSERT_FALSE(std::filesystem::exists(here / file)) << file;
    }
    ASSERT_TRUE(SetProgramIcon());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // Every top-level window carries it, at the sizes a desktop asks for.
    const QWidget window;
    for (const int size : {16, 32, 48}) {
        const QPixmap shown = window.windowIcon().pixmap(size);
        EXPECT_FALSE(shown.isNull()) << size;
        EXPECT_EQ(shown.size(), QSize(size, size)) << size;
    }
}

TEST(ProgramIconTest, TheCompiledInPicturesAreTheFilesThePackageInstalls) {
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray svg = bytes(QStringLiteral(":/zbg/zbg.svg"));
    EXPECT_FALSE(svg.isEmpty());
    EXPECT_EQ(svg, bytes(QString::fromStdString(kSourceFolder + "zbg.svg")));
    for (const int size : kProgramIconSizes) {
        const QString resource = QStringLiteral(":/zbg/icons/zbg-%1.png").arg(size);
        // A PNG, so it is drawn without Qt's svg support.
        const QImage image(resource, "PNG");
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_EQ(bytes(resource),
                  bytes(QString::fromStdString(kSourceFolder + "icons/zbg-" + std::to_string(size) + ".png")))
            << size;
    }
}

} // namespace
} // namespace zbg::test
