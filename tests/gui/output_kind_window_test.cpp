// The kind of output file through the real window: the save dialog's type decides it and the
// file's extension, the settings file keeps it for the next dialog, a resumed run keeps its own.

#include <filesystem>
#include <string>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "harvest/output_kind.h"
#include "run_window_fixture.h"
#include "shell/run_control.h"

namespace zbg::test {
namespace {

class OutputKindWindowTest : public RunWindowTest {
protected:
    // One search the test site lists no shop for: the run ends at once.
    void OneEmptySearch() {
        ClickEntryBox(0);
        ClickNodeBox(Node(5));
    }
    // The start button with nothing scripted for the save dialog: it is shown and cancelled.
    void StartCancelled() {
        dialogs_.shown.clear();
        QTest::mouseClick(Find<QPushButton>(W(), "btnAction"), Qt::LeftButton);
    }
    // The save dialog as the scripted one records it: its title, the kind chosen in it, the name.
    static QString SaveDialog(OutputKind kind, const QString& proposed) {
        return U("取得情報の保存先を指定してください|") + QString::fromLatin1(KindName(kind)) + QLatin1Char('|') +
               proposed;
    }
};

TEST_F(OutputKindWindowTest, TheTypeChosenIsTheRunsKindAndGivesTheNameItsExtension) {
    const struct Case {
        const char* name;
        OutputKind kind;
        const char* chosen;
        const char* written;
    } cases[] = {
        {"Shift-JIS, no extension", OutputKind::Sjis, "a", "a.csv"},
        {"UTF-8, no extension", OutputKind::Utf8, "b", "b.csv"},
        {"workbook, no extension", OutputKind::Xlsx, "c", "c.xlsx"},
        {"workbook, its extension in capitals", OutputKind::Xlsx, "d.XLSX", "d.XLSX"},
        {"workbook, another extension kept", OutputKind::Xlsx, "e.v2", "e.v2.xlsx"},
        {"workbook, a CSV's extension kept", OutputKind::Xlsx, "f.csv", "f.csv.xlsx"},
        {"UTF-8, a workbook's extension kept", OutputKind::Utf8, "g.xlsx", "g.xlsx.csv"},
        {"UTF-8, its extension in mixed case", OutputKind::Utf8, "h.Csv", "h.Csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenForRun();
        OneEmptySearch();
        dialogs_.kinds = {c.kind};
        Start(Folder() + c.chosen);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(W().Run().OutputKindOfRun(), c.kind);
        EXPECT_EQ(W().Run().OutputPath(), Folder() + c.written);
        EXPECT_TRUE(FileExists(Folder() + c.written));
    }
}

// The kind chosen is written to the settings file with the folder, and the next dialog opens with
// it chosen and the name's extension to match.
TEST_F(OutputKindWindowTest, TheSettingsKeepTheKindChosenForTheNextDialog) {
    for (const OutputKind kind : {OutputKind::Xlsx, OutputKind::Utf8, OutputKind::Sjis}) {
        SCOPED_TRACE(KindName(kind));
        OpenForRun();
        // After the first round the criteria come back from the settings file.
        if (W().TakeCriteria().checkedAreas.empty()) {
            OneEmptySearch();
        }
        dialogs_.kinds = {kind};
        Start(Folder() + "list");
        ASSERT_TRUE(WaitForEnd());
        const std::string settings = ReadFile(SettingsPath());
        EXPECT_NE(settings.find("\r\nOutputKind=" + std::string(KindName(kind)) + "\r\n"), std::string::npos)
            << settings;
        EXPECT_TRUE(W().close());
        window_.reset();

        // The criteria come back from the settings file.
        OpenForRun();
        StartCancelled();
        ASSERT_EQ(Kinds(), std::vector<std::string>{"save"});
        EXPECT_EQ(dialogs_.shown[0].text.toStdString(),
                  SaveDialog(kind, QString::fromStdString(Folder()) + U("ズンベロリスト") +
                                       QString::fromLatin1(KindExtension(kind)))
                      .toStdString());
    }
}

// A kind the settings file does not name, or no kind at all, is the Shift-JIS CSV.
TEST_F(OutputKindWindowTest, AnUnknownOrMissingKindInTheSettingsIsShiftJis) {
    const struct Case {
        const char* line; // of section Config; nullptr: none
        OutputKind offered;
        const char* name;
    } cases[] = {
        {nullptr, OutputKind::Sjis, "ズンベロリスト.csv"},
        {"OutputKind=", OutputKind::Sjis, "ズンベロリスト.csv"},
        {"OutputKind=UTF8", OutputKind::Sjis, "ズンベロリスト.csv"},
        {"OutputKind=xls", OutputKind::Sjis, "ズンベロリスト.csv"},
        {"OutputKind=csv", OutputKind::Sjis, "ズンベロリスト.csv"},
        {"OutputKind=utf8", OutputKind::Utf8, "ズンベロリスト.csv"},
        {"OutputKind=xlsx", OutputKind::Xlsx, "ズンベロリスト.xlsx"},
        {"OutputKind=sjis", OutputKind::Sjis, "ズンベロリスト.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line == nullptr ? "none" : c.line);
        WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n[Config]\r\n" +
                                      (c.line == nullptr ? std::string() : std::string(c.line) + "\r\n"));
        OpenForRun();
        OneEmptySearch();
        StartCancelled();
        ASSERT_EQ(Kinds(), std::vector<std::string>{"save"});
        EXPECT_EQ(dialogs_.shown[0].text.toStdString(), SaveDialog(c.offered, U(c.name)).toStdString());
    }
}

// With the prefecture in the proposed name, the extension is the kind's too.
TEST_F(OutputKindWindowTest, ThePrefecturesNameTakesTheKindsExtension) {
    WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n[Config]\r\nOutputKind=xlsx\r\n");
    OpenForRun();
    PickArea(13);
    OneEmptySearch();
    StartCancelled();
    ASSERT_EQ(Kinds(), std::vector<std::string>{"save"});
    EXPECT_EQ(dialogs_.shown[0].text.toStdString(),
              SaveDialog(OutputKind::Xlsx, U("東京都_ズンベロリスト.xlsx")).toStdString());
}

} // namespace
} // namespace zbg::test
