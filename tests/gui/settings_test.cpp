// The settings file through the real window: what closing writes, what starting applies.

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "run_window_fixture.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

// Delivers the text as an input method's commit, without key events; sendEvent is synchronous, so
// the widget holds the text when this returns.
void CommitText(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// Helpers that read and write the settings file directly and report the genre tree by index in the
// order Nodes() returns. Closing and reopening the window is how each test drives a save and a
// load.
class SettingsTest : public WindowTest {
protected:
    // The bytes go to the file as given, so each test spells out the CP932 content itself.
    void WriteSettings(const std::string& cp932) { WriteFile(SettingsPath(), cp932); }
    std::string Settings() { return ReadFile(SettingsPath()); }
    // Closes the window as the user does, and checks that it went.
    void CloseWindow() {
        // close() returns true only if the window accepted the close, which is where the settings
        // are written. Resetting window_ afterwards lets the next Open() build a fresh window that
        // reads the file again.
        EXPECT_TRUE(W().close());
        window_.reset();
    }
    // Indexes of expanded nodes, in Nodes() order; the first test expects {0, 4}.
    std::vector<int> Expanded() {
        std::vector<int> expanded;
        const std::vector<QTreeWidgetItem*> nodes = Nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->isExpanded()) {
                expanded.push_back(static_cast<int>(i));
            }
        }
        return expanded;
    }
    // Index of the tree's current item, or -1 when it matches none of Nodes(), including when
    // there is no current item.
    int CurrentNode() {
        const std::vector<QTreeWidgetItem*> nodes = Nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i] == Find<CheckTreeWidget>(W(), "TreeView")->currentItem()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

TEST_F(SettingsTest, ClosingWritesTheCriteriaAndTheNextStartRestoresThem) {
    Open();
    // Blanks from the keyboard, the Japanese words as the input method commits them.
    Find<QLineEdit>(W(), "txtWord")->setFocus();
    // Two leading blanks, one between the words and one trailing: the field holds them all, so the
    // trimming seen in the saved file happens on save.
    QTest::keyClicks(Find<QLineEdit>(W(), "txtWord"), QStringLiteral("  "));
    CommitText(Find<QLineEdit>(W(), "txtWord"), Q(u8"焼肉"));
    QTest::keyClicks(Find<QLineEdit>(W(), "txtWord"), QStringLiteral(" "));
    CommitText(Find<QLineEdit>(W(), "txtWord"), Q(u8"食べ放題"));
    QTest::keyClicks(Find<QLineEdit>(W(), "txtWord"), QStringLiteral(" "));
    // Checked before saving, so a wrong Word in the file points at saving rather than typing.
    ASSERT_EQ(Find<QLineEdit>(W(), "txtWord")->text(), Q(u8"  焼肉 食べ放題 "));
    ClickCheckBox(Find<QCheckBox>(W(), "chkNotrep"));
    // Mode 13 lists four entries, of which entries 1 and 3 are checked next.
    PickArea(13);
    ClickEntryBox(1);
    ClickEntryBox(3);
    // The restored expansion checked below comes from the stored marks, not from this expandAll.
    Find<CheckTreeWidget>(W(), "TreeView")->expandAll();
    ClickNodeBox(Node(1)); // 寿司
    ClickNodeBox(Node(5)); // ハンバーグ
    ClickNodeBox(Node(7)); // 中華
    CloseWindow();

    // Nodes 1, 5 and 7 of ten give "0100010100"; entries 1 and 3 of four give "0101"; the keyword
    // is stored with its outer blanks trimmed.
    EXPECT_EQ(Settings(), "[Config]\r\nWord=" + Sj(u8"焼肉 食べ放題") +
                              "\r\nNotrep=1\r\nAreasel=13\r\nCtgrlist=0100010100\r\nArealist=0101\r\n");

    MainWindow& w = Open();
    EXPECT_EQ(Find<QLineEdit>(w, "txtWord")->text(), Q(u8"焼肉 食べ放題"));
    EXPECT_TRUE(Find<QCheckBox>(w, "chkNotrep")->isChecked());
    EXPECT_EQ(NodeStates(), "0100010100");
    // Genres chosen in part are opened; the first checked node is selected.
    EXPECT_EQ(Expanded(), (std::vector<int>{0, 4}));
    // Index 1 is the first '1' in "0100010100".
    EXPECT_EQ(CurrentNode(), 1);
    // Left unchecked because not every node is marked.
    EXPECT_FALSE(Find<QCheckBox>(w, "chkItem")->isChecked());
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->currentIndex(), 13);
    EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・新橋", "新宿・代々木", "渋谷", "上野・浅草"}));
    EXPECT_EQ(EntryStates(), "0101");
    // Row 1 holds the first '1' in "0101".
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), 1);
    EXPECT_FALSE(Find<QCheckBox>(w, "chkArea")->isChecked());
}

TEST_F(SettingsTest, EverythingCheckedIsWrittenAsOnesAndChecksBothBoxesAgain) {
    Open();
    // chkItem marks all ten nodes and chkArea all 47 entries of mode 0, so every mark is saved as
    // '1'.
    ClickCheckBox(Find<QCheckBox>(W(), "chkItem"));
    ClickCheckBox(Find<QCheckBox>(W(), "chkArea"));
    CloseWindow();
    EXPECT_EQ(Settings(), "[Config]\r\nWord=\r\nNotrep=0\r\nAreasel=0\r\nCtgrlist=1111111111\r\nArealist=" +
                              std::string(47, '1') + "\r\n");
    MainWindow& w = Open();
    EXPECT_TRUE(Find<QCheckBox>(w, "chkItem")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(w, "chkArea")->isChecked());
    EXPECT_EQ(NodeStates(), "1111111111");
    EXPECT_EQ(EntryStates(), std::string(47, '1'));
    // With everything checked, no genre is chosen only in part, so nothing is opened and the first
    // node and row are current.
    EXPECT_EQ(CurrentNode(), 0);
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), 0);
    EXPECT_TRUE(Expanded().empty());
}

// Missing marks count as '0', marks past the tenth are dropped, and any character but '1' is '0'.
// For example, "1111x11111" leaves node 4 alone unchecked, so chkItem stays off and node 4 is
// opened.
TEST_F(SettingsTest, GenreListsOfAnyLengthAreReadPositionByPosition) {
    struct Case {
        const char* stored;
        const char* states;
        bool chkItem;
        std::vector<int> expanded;
        int current;
    };
    const Case cases[] = {
        {"0100", "0100000000", false, {0}, 1},        // shorter than the tree
        {"1111111111000", "1111111111", true, {}, 0}, // longer: the tail is ignored
        {"0000000001", "0000000001", false, {8}, 9},  {"1111x11111", "1111011111", false, {4}, 0}, // only '1' checks
        {"0001100", "0001100000", false, {0}, 3}, // a genre with all its own sub-genres unchecked
        {"0000000000", "0000000000", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case rewrites the whole file with only Ctgrlist, so the other keys take their
        // defaults.
        WriteSettings(std::string("[Config]\r\nCtgrlist=") + c.stored + "\r\n");
        MainWindow& w = Open();
        EXPECT_EQ(NodeStates(), c.states);
        EXPECT_EQ(Find<QCheckBox>(w, "chkItem")->isChecked(), c.chkItem);
        EXPECT_EQ(Expanded(), c.expanded);
        EXPECT_EQ(CurrentNode(), c.current);
        // Released without close(); the next case's write replaces the file anyway.
        window_.reset();
    }
}

TEST_F(SettingsTest, AreaModeAndEntriesAreRestoredTogether) {
    struct Case {
        const char* areasel;
        const char* arealist;
        int mode;
        int count;
        std::string states;
        bool chkArea;
        int current;
    };
    // The current row is the first checked entry, else 0, else -1 for an empty list. chkArea is
    // set when every entry is checked, which holds at once for mode 1's empty list. Areasel values
    // 48, -1 and "abc" all fall back to mode 0 with its 47 entries.
    const Case cases[] = {
        {"13", "0101", 13, 4, "0101", false, 1},
        {"27", "11", 27, 2, "11", true, 0},
        {"27", "111", 27, 2, "11", true, 0},
        {"1", "1", 1, 0, "", true, -1},                               // a prefecture without sub-areas
        {"48", "001", 0, 47, "001" + std::string(44, '0'), false, 2}, // beyond the list: all prefectures
        {"-1", "", 0, 47, std::string(47, '0'), false, 0},
        {"abc", "1", 0, 47, "1" + std::string(46, '0'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.areasel) + " " + c.arealist);
        WriteSettings(std::string("[Config]\r\nAreasel=") + c.areasel + "\r\nArealist=" + c.arealist + "\r\n");
        MainWindow& w = Open();
        EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->currentIndex(), c.mode);
        EXPECT_EQ(Find<QListWidget>(w, "clstArea")->count(), c.count);
        EXPECT_EQ(EntryStates(), c.states);
        EXPECT_EQ(Find<QCheckBox>(w, "chkArea")->isChecked(), c.chkArea);
        EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), c.current);
        window_.reset();
    }
}

TEST_F(SettingsTest, ValuesAreReadLeniently) {
    struct Case {
        const char* notrep;
        bool checked;
    };
    // Notrep counts as set for any nonzero integer, blanks around it allowed; "yes" and an empty
    // value read as off.
    for (const Case& c : {Case{"1", true}, Case{" 2 ", true}, Case{"-1", true}, Case{"0", false}, Case{"yes", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.notrep);
        // The three leading and two trailing blanks around the keyword are dropped on reading.
        WriteSettings(std::string("[Config]\r\nNotrep=") + c.notrep + "\r\nWord=   " + Sj(u8"ラーメン") + "  \r\n");
        MainWindow& w = Open();
        EXPECT_EQ(Find<QCheckBox>(w, "chkNotrep")->isChecked(), c.checked);
        EXPECT_EQ(Find<QLineEdit>(w, "txtWord")->text(), Q(u8"ラーメン"));
        window_.reset();
    }
}

TEST_F(SettingsTest, OtherSectionsKeysAndCommentsAreKept) {
    // The section and key match despite lower case. The comment line, the [Site] and [Other]
    // sections (with their LF endings) and Extra are kept as they were. Missing keys are appended
    // after the section's last key, before its trailing blank line.
    const std::string before = "; zbg settings\r\n[Site]\r\nBaseUrl=https://example.test\r\n\r\n[config]\r\n"
                               "word=" +
                               Sj(u8"古い") + "\r\nExtra=" + Sj(u8"残す") + "\r\n\r\n[Other]\nA=1\n";
    WriteSettings(before);
    MainWindow& w = Open();
    EXPECT_EQ(Find<QLineEdit>(w, "txtWord")->text(), Q(u8"古い"));
    // setText with no key events; the saved value comes from the field's text alone.
    Find<QLineEdit>(w, "txtWord")->setText(Q(u8"新しい"));
    CloseWindow();
    EXPECT_EQ(Settings(), "; zbg settings\r\n[Site]\r\nBaseUrl=https://example.test\r\n\r\n[config]\r\n"
                          "word=" +
                              Sj(u8"新しい") + "\r\nExtra=" + Sj(u8"残す") +
                              "\r\nNotrep=0\r\nAreasel=0\r\nCtgrlist=0000000000\r\nArealist=" + std::string(47, '0') +
                              "\r\n\r\n[Other]\nA=1\n");
}

// The file holds CP932: the expected bytes are spelled out rather than made by the program's own
// conversion. A character CP932 lacks is kept as '?'.
TEST_F(SettingsTest, KeywordIsWrittenInCp932AndReadBack) {
    struct Case {
        const char* name;
        QString typed;
        std::string stored;
        QString restored;
    };
    const Case cases[] = {
        {"Japanese", Q(u8"ラーメン 渋谷"), "\x83\x89\x81\x5b\x83\x81\x83\x93\x20\x8f\x61\x92\x4a",
         Q(u8"ラーメン 渋谷")},
        {"no CP932 form", Q(u8"ラーメン\U0001F35C"), "\x83\x89\x81\x5b\x83\x81\x83\x93?", Q(u8"ラーメン?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No file at the start, so the saved file holds only the Config section with defaults
        // beside Word.
        std::filesystem::remove(SettingsPath());
        Open();
        Find<QLineEdit>(W(), "txtWord")->setText(c.typed);
        CloseWindow();
        EXPECT_EQ(Settings(),
                  "[Config]\r\nWord=" + c.stored +
                      "\r\nNotrep=0\r\nAreasel=0\r\nCtgrlist=0000000000\r\nArealist=" + std::string(47, '0') + "\r\n");
        // The reopened window reads the keyword back from the bytes just written.
        EXPECT_EQ(Find<QLineEdit>(Open(), "txtWord")->text(), c.restored);
        // Closes the reopened window before the next case opens another.
        CloseWindow();
    }
}

using SettingsRunTest = RunWindowTest;

// A run from a folder with a Japanese name: the folder, the output file and the keyword are kept
// as their CP932 bytes, and the next start offers them again.
TEST_F(SettingsRunTest, JapaneseOutputFolderAndKeywordAreWrittenInCp932) {
    const std::string folder = "\xe5\x87\xba\xe5\x8a\x9b";             // 出力
    const std::string file = folder + "/\xe5\xba\x97\xe8\x88\x97.csv"; // 店舗.csv
    const std::string folderCp932 = "\x8f\x6f\x97\xcd";
    const std::string fileCp932 = folderCp932 + "/\x93\x58\x95\xdc.csv";
    // Folder() ends with a separator, as the plain concatenation here and in the expected file
    // requires.
    std::filesystem::create_directory(Folder() + folder);
    OpenForRun();
    Find<QLineEdit>(W(), "txtWord")->setText(Q(u8"ラーメン 渋谷"));
    // Entry 0 and node 5 give Arealist "1" followed by 46 zeros, and Ctgrlist "000001" over this
    // fixture's six genre nodes.
    ClickEntryBox(0);
    ClickNodeBox(Node(5));
    Start(Folder() + file);
    ASSERT_TRUE(WaitForEnd());
    // SettingsRunTest has no CloseWindow, so the close and release are done by hand.
    EXPECT_TRUE(W().close());
    window_.reset();
    // [Site] stays first. The run adds Lastdir, OutputKind and Lastfile ahead of the criteria
    // keys.
    EXPECT_EQ(ReadFile(SettingsPath()),
              "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n[Config]\r\nLastdir=" + Folder() + folderCp932 +
                  "\r\nOutputKind=sjis\r\nLastfile=" + Folder() + fileCp932 +
                  "\r\nWord=\x83\x89\x81\x5b\x83\x81\x83\x93\x20\x8f\x61\x92\x4a\r\nNotrep=0\r\n"
                  "Areasel=0\r\nCtgrlist=000001\r\nArealist=1" +
                  std::string(46, '0') + "\r\n");

    // The next start: the keyword again, and the save dialog opens in the folder kept.
    OpenForRun();
    EXPECT_EQ(Find<QLineEdit>(W(), "txtWord")->text(), Q(u8"ラーメン 渋谷"));
    // Clears the records so index 0 is this run's save dialog.
    dialogs_.shown.clear();
    Start(Folder() + file);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_FALSE(dialogs_.shown.empty());
    // Title, kind and suggested path joined by '|'. The path is in the kept folder, with a file
    // name other than the last file's.
    EXPECT_EQ(dialogs_.shown[0].text, U("取得情報の保存先を指定してください|sjis|") + QString::fromStdString(Folder()) +
                                          U("出力/ズンベロリスト.csv"));
}

TEST_F(SettingsTest, MissingDbFolderAtCloseWritesNothing) {
    Open();
    ClickCheckBox(Find<QCheckBox>(W(), "chkNotrep"));
    // The settings file lives in the db folder, so removing the folder takes it too.
    std::filesystem::remove_all(folder_.File("db"));
    CloseWindow();
    // Closing recreates neither the folder nor a settings file in it.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("db")));
}

} // namespace
} // namespace zbg::test
