// The search criteria through real input: the genre tree's check propagation, the area list and
// its check box, the clear command.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "criteria/genre_tree.h"
#include "gui_fixture.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

// Node indexes of the fixture tree.
enum : int {
    // Tree order: Washoku (0) holds 1 to 3, Yoshoku (4) holds 5 and 6, Chuka (7) holds none and
    // Izakaya (8) holds 9, as the expected results show. NodeStates gives one character per node
    // in this order, '1' for checked.
    Washoku = 0,
    Sushi = 1,
    Tempura = 2,
    Soba = 3,
    Yoshoku = 4,
    Hamburg = 5,
    YoshokuOther = 6,
    Chuka = 7,
    Izakaya = 8,
    IzakayaOther = 9
};

class GenreTreeTest : public WindowTest {
protected:
    // Every genre is expanded so sub-genre rows are on screen; a row under a collapsed genre has
    // no place to click.
    void SetUp() override {
        Open();
        Find<CheckTreeWidget>(W(), "TreeView")->expandAll();
    }
};

TEST_F(GenreTreeTest, ClickingAGenreBoxChecksAndClearsItsSubGenres) {
    ClickNodeBox(Node(Washoku));
    // Checking a genre checks its three sub-genres; clearing it clears them, and chkItem stays
    // clear because the other genres are clear.
    EXPECT_EQ(NodeStates(), "1111000000");
    ClickNodeBox(Node(Washoku));
    EXPECT_EQ(NodeStates(), "0000000000");
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkItem")->isChecked());
}

TEST_F(GenreTreeTest, TheLastSubGenreChecksItsGenreAndClearingOneClearsTheGenre) {
    ClickNodeBox(Node(Sushi));
    EXPECT_EQ(NodeStates(), "0100000000");
    ClickNodeBox(Node(Tempura));
    EXPECT_EQ(NodeStates(), "0110000000");
    ClickNodeBox(Node(Soba));
    // Checking Soba, the last clear sub-genre, checks Washoku too; clearing Tempura then clears
    // Washoku but leaves Sushi and Soba.
    EXPECT_EQ(NodeStates(), "1111000000");
    ClickNodeBox(Node(Tempura));
    EXPECT_EQ(NodeStates(), "0101000000");
}

TEST_F(GenreTreeTest, ClickBesideTheBoxChangesNothing) {
    QTreeWidget* tree = Find<CheckTreeWidget>(W(), "TreeView");
    const QRect row = tree->visualItemRect(Node(Yoshoku));
    // The point lies near the row's right end, away from the check box, so the click only makes
    // Yoshoku current.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    EXPECT_EQ(NodeStates(), "0000000000");
    EXPECT_EQ(tree->currentItem(), Node(Yoshoku));
}

TEST_F(GenreTreeTest, DoubleClickOnABoxTogglesTwiceAndPropagatesBothTimes) {
    QTreeWidget* tree = Find<CheckTreeWidget>(W(), "TreeView");
    const QRect box = CheckIndicatorRect(tree, tree->indexFromItem(Node(Yoshoku)));
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    // A double click is press, release, double click, release: two toggles.
    EXPECT_EQ(NodeStates(), "0000000000");
    ClickNodeBox(Node(Yoshoku));
    // A single click checks Yoshoku with Hamburg and YoshokuOther; the double click that follows
    // clears and rechecks all three.
    EXPECT_EQ(NodeStates(), "0000111000");
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(NodeStates(), "0000111000");
}

TEST_F(GenreTreeTest, SpaceOnTheSelectedNodeActsLikeAClick) {
    Find<CheckTreeWidget>(W(), "TreeView")->setCurrentItem(Node(Yoshoku));
    PressSpace(Find<CheckTreeWidget>(W(), "TreeView"));
    EXPECT_EQ(NodeStates(), "0000111000");
    Find<CheckTreeWidget>(W(), "TreeView")->setCurrentItem(Node(Hamburg));
    PressSpace(Find<CheckTreeWidget>(W(), "TreeView"));
    // Space on a checked sub-genre clears it and its genre; its sibling YoshokuOther keeps its
    // check.
    EXPECT_EQ(NodeStates(), "0000001000");
    PressSpace(Find<CheckTreeWidget>(W(), "TreeView"));
    EXPECT_EQ(NodeStates(), "0000111000");
}

TEST_F(GenreTreeTest, SpaceOnANodeWhoseCaptionRepeatsPropagatesFromThatNode) {
    // " その他" stands under 洋食 (6) and under 居酒屋 (9).
    Find<CheckTreeWidget>(W(), "TreeView")->setCurrentItem(Node(IzakayaOther));
    PressSpace(Find<CheckTreeWidget>(W(), "TreeView"));
    // Only nodes 8 and 9 are checked, so the toggle acted on node 9 and not on node 6, which shows
    // the same caption.
    EXPECT_EQ(NodeStates(), "0000000011");
    EXPECT_EQ(W().Genres().HoverNode(), Node(IzakayaOther));
}

TEST_F(GenreTreeTest, ChkItemChecksEveryNodeAndClearingOneSubGenreClearsItsGenreAndChkItem) {
    ClickCheckBox(Find<QCheckBox>(W(), "chkItem"));
    ASSERT_TRUE(Find<QCheckBox>(W(), "chkItem")->isChecked());
    // chkItem checks all ten nodes, Chuka included.
    EXPECT_EQ(NodeStates(), "1111111111");
    ClickNodeBox(Node(Hamburg));
    // Clearing Hamburg clears Yoshoku and chkItem but no other node.
    EXPECT_EQ(NodeStates(), "1111001111");
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkItem")->isChecked());
    ClickCheckBox(Find<QCheckBox>(W(), "chkItem"));
    EXPECT_EQ(NodeStates(), "1111111111");
    // A third click on chkItem clears every node again.
    ClickCheckBox(Find<QCheckBox>(W(), "chkItem"));
    EXPECT_EQ(NodeStates(), "0000000000");
}

TEST_F(GenreTreeTest, LastUncheckedSubGenreChecksChkItemEvenWithAGenreWithoutSubGenresClear) {
    ClickNodeBox(Node(Washoku));
    ClickNodeBox(Node(Yoshoku));
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkItem")->isChecked());
    ClickNodeBox(Node(IzakayaOther));
    // Every sub-genre is checked now, so chkItem follows even though Chuka, which has no
    // sub-genres, is still clear.
    EXPECT_EQ(NodeStates(), "1111111011");
    EXPECT_TRUE(Find<QCheckBox>(W(), "chkItem")->isChecked());
    // Set without its handler: 中華 stays clear.
    EXPECT_EQ(Node(Chuka)->checkState(0), Qt::Unchecked);
}

TEST_F(GenreTreeTest, ARunTakesTheGenresAsTheTreeShowsThem) {
    ClickNodeBox(Node(Sushi));
    ClickNodeBox(Node(Yoshoku));
    ClickNodeBox(Node(IzakayaOther));
    const CrawlCriteria criteria = W().TakeCriteria();
    // Nodes 1, 4, 5, 6, 8 and 9 are checked, yet only 1, 4 and 8 are taken: a sub-genre under a
    // checked genre is left out of the selection.
    EXPECT_EQ(criteria.genreSelection, (std::vector<int>{1, 4, 8}));
    EXPECT_FALSE(criteria.allGenres);
    ASSERT_EQ(criteria.nodes.size(), 10u);
    // Node 9's dish ID is the one the fixture's SQL elsewhere names for the "その他" dish under 居酒屋.
    EXPECT_EQ(criteria.nodes[9].dishId, "/G004/RC0499/");
    EXPECT_EQ(criteria.nodes[9].caption, " その他");
}

TEST_F(GenreTreeTest, ExpandAndCollapseButtonsWorkOnTheWholeTree) {
    Find<CheckTreeWidget>(W(), "TreeView")->collapseAll();
    Find<CheckTreeWidget>(W(), "TreeView")->setCurrentItem(Node(Izakaya));
    // Expand works on the whole tree, not only on Izakaya, the current node.
    QTest::mouseClick(Find<QToolButton>(W(), "spbExpand"), Qt::LeftButton);
    for (QTreeWidgetItem* genre : {Node(Washoku), Node(Yoshoku), Node(Izakaya)}) {
        EXPECT_TRUE(genre->isExpanded());
    }
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->currentItem(), Node(Washoku));
    // The top-left point of the viewport holds Washoku, so the tree is scrolled back to its first
    // row.
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->itemAt(QPoint(5, 2)), Node(Washoku));
    EXPECT_EQ(QApplication::focusWidget(), Find<CheckTreeWidget>(W(), "TreeView"));
    QTest::mouseClick(Find<QToolButton>(W(), "spbCollapse"), Qt::LeftButton);
    for (QTreeWidgetItem* genre : {Node(Washoku), Node(Yoshoku), Node(Izakaya)}) {
        EXPECT_FALSE(genre->isExpanded());
    }
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->currentItem(), Node(Washoku));
    // Told apart by Tag, not caption.
    Find<QToolButton>(W(), "spbCollapse")->setText(QStringLiteral("-"));
    // Clicked after its caption changed, the button still acts as collapse and leaves Washoku
    // collapsed.
    QTest::mouseClick(Find<QToolButton>(W(), "spbCollapse"), Qt::LeftButton);
    EXPECT_FALSE(Node(Washoku)->isExpanded());
}

TEST_F(WindowTest, ExpandButtonOnAnEmptyTreeDoesNothing) {
    // With T03_DISH emptied the genre tree has no nodes to build.
    Sql("DELETE FROM T03_DISH;");
    // The lists are not fetched.
    dialogs_.answers.push_back(false);
    Open();
    Find<QListWidget>(W(), "clstArea")->setFocus();
    QTest::mouseClick(Find<QToolButton>(W(), "spbExpand"), Qt::LeftButton);
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->topLevelItemCount(), 0);
    // Expand on an empty tree leaves the focus where it was instead of moving it to the tree.
    EXPECT_EQ(QApplication::focusWidget(), Find<QListWidget>(W(), "clstArea"));
}

// --- Area selection

const std::vector<std::string> kTokyo = {"銀座・新橋", "新宿・代々木", "渋谷", "上野・浅草"};

TEST_F(WindowTest, PickingAPrefectureListsItsSubAreasAndAllPrefecturesReloadsTheDatabaseNames) {
    // The marker on area 2's name shows where the list's names come from: the window's own at
    // creation, the database's after index 0 is picked.
    Sql("UPDATE T01_AREA SET AreaName = AreaName || '*' WHERE AreaNum = 2;");
    MainWindow& w = Open();
    // At creation the list holds the window's own 47 names.
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(1)->text(), Q(u8"青森県"));
    // Index 13 of the prefecture list lists Tokyo's four sub-areas, all clear, with the first row
    // current and the focus on the list.
    PickArea(13);
    EXPECT_EQ(EntryCaptions(), kTokyo);
    EXPECT_EQ(EntryStates(), "0000");
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Find<QListWidget>(w, "clstArea"));
    PickArea(0);
    // Index 0 reloads all 47 prefectures, the edited name at row 1, with every check dropped.
    ASSERT_EQ(Find<QListWidget>(w, "clstArea")->count(), 47);
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(0)->text(), Q(u8"北海道"));
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(1)->text(), Q(u8"青森県*"));
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(46)->text(), Q(u8"沖縄県"));
    EXPECT_EQ(EntryStates(), std::string(47, '0'));
}

// A hand-edited file may hold a character CP932 lacks: the lists show the names as the file holds
// them and the run's criteria carry them so.
TEST_F(WindowTest, NamesCp932LacksAreShownAndTakenAsTheFileHoldsThem) {
    // One sub-area name and one dish name get characters outside CP932.
    Sql("UPDATE T02_GROUP SET GroupName = '𠮷祥寺' WHERE AreaNum = 13 AND GroupNum = 2;"
        "UPDATE T03_DISH SET DishName = 'その他🍜' WHERE DishID = '/G004/RC0499/';");
    MainWindow& w = Open();
    PickArea(13);
    EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・新橋", "𠮷祥寺", "渋谷", "上野・浅草"}));
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(1)->text(), Q(u8"𠮷祥寺"));
    // The tree shows the sub-genre caption with a leading blank, which the stored name lacks.
    EXPECT_EQ(Node(IzakayaOther)->text(0), Q(u8" その他🍜"));
    ClickEntryBox(1);
    const CrawlCriteria criteria = w.TakeCriteria();
    EXPECT_EQ(criteria.prefectureName, "東京都");
    ASSERT_EQ(criteria.checkedAreas.size(), 1u);
    EXPECT_EQ(criteria.checkedAreas[0].index, 1);
    // The checked entry keeps both its row index and the name as the database holds it, character
    // outside CP932 included.
    EXPECT_EQ(criteria.checkedAreas[0].caption, "𠮷祥寺");
    EXPECT_EQ(criteria.nodes.at(IzakayaOther).caption, " その他🍜");
}

TEST_F(WindowTest, ChkAreaChecksAndClearsEveryEntry) {
    MainWindow& w = Open();
    PickArea(13);
    Find<QCheckBox>(w, "chkItem")->setFocus();
    // The focus was put on chkItem first to show that chkArea moves it to the area list.
    ClickCheckBox(Find<QCheckBox>(w, "chkArea"));
    EXPECT_EQ(EntryStates(), "1111");
    EXPECT_EQ(QApplication::focusWidget(), Find<QListWidget>(w, "clstArea"));
    ClickCheckBox(Find<QCheckBox>(w, "chkArea"));
    EXPECT_EQ(EntryStates(), "0000");
}

TEST_F(WindowTest, UncheckingOneEntryClearsChkAreaAndLeavesTheOthers) {
    MainWindow& w = Open();
    PickArea(13);
    ClickCheckBox(Find<QCheckBox>(w, "chkArea"));
    ClickEntryBox(2);
    EXPECT_FALSE(Find<QCheckBox>(w, "chkArea")->isChecked());
    // Only entry 2 is cleared; the others keep their checks.
    EXPECT_EQ(EntryStates(), "1101");
    // Checking it again by hand checks the box without touching the entries.
    ClickEntryBox(2);
    EXPECT_TRUE(Find<QCheckBox>(w, "chkArea")->isChecked());
    EXPECT_EQ(EntryStates(), "1111");
}

TEST_F(WindowTest, CheckingTheLastEntryByHandOrSpaceChecksChkArea) {
    MainWindow& w = Open();
    // Index 27 lists two sub-areas, so checking the second makes every entry checked.
    PickArea(27);
    ClickEntryBox(0);
    EXPECT_FALSE(Find<QCheckBox>(w, "chkArea")->isChecked());
    Find<QListWidget>(w, "clstArea")->setCurrentRow(1);
    PressSpace(Find<QListWidget>(w, "clstArea"));
    EXPECT_EQ(EntryStates(), "11");
    EXPECT_TRUE(Find<QCheckBox>(w, "chkArea")->isChecked());
    // Space on the checked row clears it and chkArea with it.
    PressSpace(Find<QListWidget>(w, "clstArea"));
    EXPECT_EQ(EntryStates(), "10");
    EXPECT_FALSE(Find<QCheckBox>(w, "chkArea")->isChecked());
}

TEST_F(WindowTest, PickingAnotherAreaDropsEveryCheck) {
    MainWindow& w = Open();
    PickArea(27);
    ClickCheckBox(Find<QCheckBox>(w, "chkArea"));
    ASSERT_EQ(EntryStates(), "11");
    // Picking Tokyo after Osaka lists four clear entries and clears chkArea.
    PickArea(13);
    EXPECT_FALSE(Find<QCheckBox>(w, "chkArea")->isChecked());
    EXPECT_EQ(EntryStates(), "0000");
}

TEST_F(WindowTest, ChkAreaWithAnEmptyListChangesOnlyItself) {
    MainWindow& w = Open();
    PickArea(1); // 北海道 has no sub-areas in the fixture
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->count(), 0);
    // The empty list has no current row.
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), -1);
    Find<QCheckBox>(w, "chkItem")->setFocus();
    ClickCheckBox(Find<QCheckBox>(w, "chkArea"));
    EXPECT_TRUE(Find<QCheckBox>(w, "chkArea")->isChecked());
    // With no entries, chkArea takes the check itself and keeps the focus, where a non-empty list
    // would take it.
    EXPECT_EQ(QApplication::focusWidget(), Find<QCheckBox>(w, "chkArea"));
}

// --- The clear command

class ClearTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Find<QLineEdit>(W(), "txtWord")->setText(Q(u8"個室"));
        // The fixture sets each criterion away from its start: a word, chkNotrep, Tokyo with
        // entries 1 and 3, Yoshoku and Sushi, and Hamburg as current node.
        ClickCheckBox(Find<QCheckBox>(W(), "chkNotrep"));
        PickArea(13);
        ClickEntryBox(1);
        ClickEntryBox(3);
        Find<CheckTreeWidget>(W(), "TreeView")->expandAll();
        ClickNodeBox(Node(Yoshoku));
        ClickNodeBox(Node(Sushi));
        Find<CheckTreeWidget>(W(), "TreeView")->setCurrentItem(Node(Hamburg));
        // Questions asked while setting up are dropped so the tests count only the clear
        // command's.
        dialogs_.shown.clear();
    }
};

TEST_F(ClearTest, YesResetsEveryCriterion) {
    dialogs_.answers = {true};
    QTest::mouseClick(Find<QPushButton>(W(), "btnClear"), Qt::LeftButton);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "question");
    EXPECT_EQ(dialogs_.shown[0].text, Q(u8"設定した条件を初期化します。\nよろしいですか？"));
    EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"変更確認"));
    // The question offers Yes as its default.
    EXPECT_FALSE(dialogs_.shown[0].defaultNo);
    EXPECT_TRUE(Find<QLineEdit>(W(), "txtWord")->text().isEmpty());
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkNotrep")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkArea")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(W(), "chkItem")->isChecked());
    EXPECT_EQ(Find<QComboBox>(W(), "cmbArea")->currentIndex(), 0);
    // Clearing goes back to all prefectures, so the list holds 47 clear entries again.
    EXPECT_EQ(Find<QListWidget>(W(), "clstArea")->count(), 47);
    EXPECT_EQ(EntryStates(), std::string(47, '0'));
    EXPECT_EQ(NodeStates(), "0000000000");
    for (QTreeWidgetItem* genre : {Node(Washoku), Node(Yoshoku), Node(Izakaya)}) {
        EXPECT_FALSE(genre->isExpanded());
    }
    // The tree is collapsed with Washoku current, and the area list has row 0 current and the
    // focus.
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->currentItem(), Node(Washoku));
    EXPECT_EQ(Find<QListWidget>(W(), "clstArea")->currentRow(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Find<QListWidget>(W(), "clstArea"));
}

TEST_F(ClearTest, NoLeavesEveryControlAsItWas) {
    const std::string nodes = NodeStates();
    const std::string entries = EntryStates();
    // These states guard the check below: "No" must keep a state that differs from the cleared
    // one.
    ASSERT_EQ(nodes, "0100111000");
    ASSERT_EQ(entries, "0101");
    dialogs_.answers = {false};
    QTest::mouseClick(Find<QPushButton>(W(), "btnClear"), Qt::LeftButton);
    EXPECT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(Find<QLineEdit>(W(), "txtWord")->text(), Q(u8"個室"));
    EXPECT_TRUE(Find<QCheckBox>(W(), "chkNotrep")->isChecked());
    EXPECT_EQ(Find<QComboBox>(W(), "cmbArea")->currentIndex(), 13);
    EXPECT_EQ(EntryStates(), entries);
    EXPECT_EQ(NodeStates(), nodes);
    EXPECT_TRUE(Node(Yoshoku)->isExpanded());
    // Yoshoku stays expanded and Hamburg stays current, so "No" touches neither the tree's layout
    // nor its selection.
    EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->currentItem(), Node(Hamburg));
}

} // namespace
} // namespace zbg::test
