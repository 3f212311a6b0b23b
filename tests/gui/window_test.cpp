// The window: its controls as laid out, start-up with and without the database, the general
// error display.

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "shell/application.h"
#include "shell/run_control.h"
#include "store/database.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

struct ControlRow {
    const char* name;
    const char* kind;
    QRect geometry;
    const char8_t* caption; // nullptr: no caption to compare
    bool enabled;
    bool visible;
    int fontPixels;
};

// Picks the text by the first type that matches. QAbstractButton covers the check boxes, push
// buttons and tool buttons. A combo box gives its current item's text, not its list. Any other
// type, such as a list, tree or progress bar, yields an empty QString, which is why those rows
// carry a nullptr caption.
QString CaptionOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    return {};
}

// Checks every listed control against a row of expected values, then the tab order, the window
// frame and the properties that a row cannot hold.
TEST_F(WindowTest, ControlsStandWhereTheWindowDefinitionPutsThem) {
    MainWindow& w = Open();
    // The kind is compared with the exact class name from the meta-object, so a subclass reports
    // its own name (for example zbg::StatusLabel) and its row must name that class, not its Qt
    // base.
    const ControlRow rows[] = {
        {"chkArea", "QCheckBox", {9, 14, 136, 14}, u8" 店舗地域選択 (&A)", true, true, 12},
        {"cmbArea", "QComboBox", {149, 10, 117, 20}, u8"（全都道府県）", true, true, 12},
        {"clstArea", "QListWidget", {6, 34, 260, 292}, nullptr, true, true, 13},
        {"chkItem", "QCheckBox", {276, 15, 150, 14}, u8" 料理ジャンル選択 (&G)", true, true, 12},
        {"TreeView", "zbg::CheckTreeWidget", {273, 34, 260, 292}, nullptr, true, true, 13},
        {"txtWord", "QLineEdit", {273, 346, 260, 20}, u8"", true, true, 12},
        {"chkNotrep", "QCheckBox", {273, 372, 230, 14}, u8" 重複する店舗情報の出力は除く (&D)", true, true, 12},
        {"btnAction", "QPushButton", {6, 330, 130, 28}, u8"取得開始 (&R)", true, true, 12},
        {"btnClear", "QPushButton", {136, 330, 130, 28}, u8"クリア (&N)", true, true, 12},
        {"btnCancel", "QPushButton", {6, 359, 260, 28}, u8"キャンセル (&C)", false, true, 12},
        {"prgBar", "QProgressBar", {0, 404, 539, 18}, nullptr, true, true, 12},
        {"btnUpdateArea", "QPushButton", {439, 14, 27, 17}, u8"ｴﾘｱ", false, false, 12},
        {"btnUpdateGunre", "QPushButton", {466, 14, 27, 17}, u8"ｶﾃ", false, false, 12},
        {"lblStatus", "zbg::StatusLabel", {517, 391, 16, 12}, u8"　　", true, true, 12},
        {"spbCollapse", "QToolButton", {502, 16, 15, 15}, u8"+", true, true, 20},
        {"spbExpand", "QToolButton", {518, 16, 15, 15}, u8"-", true, true, 20},
        {"lblWord", "QLabel", {276, 331, 120, 12}, u8"キーワード指定 (&K) :", true, true, 12},
    };
    // SCOPED_TRACE tags each failure with the control's name, and the ASSERT_NE below ends the
    // whole test at the first control that cannot be found, since a failed ASSERT returns from the
    // test body.
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        EXPECT_EQ(widget->geometry(), row.geometry);
        // Rows whose caption is nullptr skip only this comparison; class, geometry, state and font
        // are still checked for them.
        if (row.caption != nullptr) {
            EXPECT_EQ(CaptionOf(widget), Q(row.caption));
        }
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        // isVisible also depends on every ancestor being shown, so the two rows that expect false
        // must stay hidden even inside a shown window.
        EXPECT_EQ(widget->isVisible(), row.visible);
        EXPECT_EQ(widget->font().pixelSize(), row.fontPixels);
        // QList::value returns an empty QString when the index is out of range, so a font with
        // fewer than three families fails these checks instead of crashing.
        EXPECT_EQ(widget->font().families().value(0), Q(u8"ＭＳ Ｐゴシック"));
        EXPECT_EQ(widget->font().families().value(2), QStringLiteral("IPAPGothic"));
    }

    // The tab order, and nothing else takes the focus by tab.
    const std::vector<QString> tabOrder = {QStringLiteral("chkArea"),   QStringLiteral("cmbArea"),
                                           QStringLiteral("clstArea"),  QStringLiteral("chkItem"),
                                           QStringLiteral("TreeView"),  QStringLiteral("txtWord"),
                                           QStringLiteral("chkNotrep"), QStringLiteral("btnAction"),
                                           QStringLiteral("btnClear"),  QStringLiteral("btnCancel")};
    std::vector<QString> walked;
    // Walks the focus chain from chkArea until it wraps back to it, recording only widgets that
    // accept tab focus; comparing the result with the full list proves that no other widget takes
    // focus by tab.
    QWidget* widget = Find<QCheckBox>(w, "chkArea");
    do {
        // StrongFocus and WheelFocus both contain the TabFocus bit, so widgets with those policies
        // are recorded too; ClickFocus and NoFocus widgets are skipped.
        if (widget->focusPolicy() & Qt::TabFocus) {
            walked.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != Find<QCheckBox>(w, "chkArea"));
    EXPECT_EQ(walked, tabOrder);

    // The window itself.
    EXPECT_EQ(w.windowTitle(), Q(u8"ズンベログルメ店舗情報取得ソフト"));
    // Equal size, minimum and maximum fix the window at 539 by 422, matching the progress bar's
    // width and its bottom edge at 404 + 18.
    EXPECT_EQ(w.size(), QSize(539, 422));
    EXPECT_EQ(w.minimumSize(), QSize(539, 422));
    EXPECT_EQ(w.maximumSize(), QSize(539, 422));
    EXPECT_EQ(w.pos(), QPoint(0, 0));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(w.font().pixelSize(), 12);

    // Properties beyond position and caption.
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->count(), 48);
    // 48 entries are the 47 prefectures plus the entry shown at start, so 東京都 sits at index 13 and
    // the last prefecture at 47; the list below holds only the 47.
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->itemText(13), Q(u8"東京都"));
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->itemText(47), Q(u8"沖縄県"));
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->maxVisibleItems(), 20);
    EXPECT_FALSE(Find<QComboBox>(w, "cmbArea")->isEditable());
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->count(), 47);
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->item(0)->text(), Q(u8"北海道"));
    // The row height is measured on the second item, giving the same 16 pixels as the tree's
    // second top-level node below.
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->visualItemRect(Find<QListWidget>(w, "clstArea")->item(1)).height(), 16);
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")
                  ->visualItemRect(Find<CheckTreeWidget>(w, "TreeView")->topLevelItem(1))
                  .height(),
              16);
    EXPECT_FALSE(Find<QListWidget>(w, "clstArea")->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(Find<CheckTreeWidget>(w, "TreeView")->isHeaderHidden());
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->indentation(), 15);
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Giving the inactive highlight the active colour keeps a selected node looking the same after
    // focus leaves the tree.
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->palette().color(QPalette::Inactive, QPalette::Highlight),
              Find<CheckTreeWidget>(w, "TreeView")->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(Find<QLineEdit>(w, "txtWord")->maxLength(), 30);
    // Masking with AlignRight ignores the vertical alignment bits, so only the horizontal part is
    // checked.
    EXPECT_EQ(Find<StatusLabel>(w, "lblStatus")->alignment() & Qt::AlignRight, Qt::AlignRight);
    // Tag is a dynamic property; toInt gives 0 when it is absent, so a missing property fails here
    // rather than passing.
    EXPECT_EQ(Find<QToolButton>(w, "spbCollapse")->property("Tag").toInt(), 2);
    EXPECT_EQ(Find<QToolButton>(w, "spbExpand")->property("Tag").toInt(), 1);
    EXPECT_TRUE(Find<QToolButton>(w, "spbCollapse")->autoRaise());
    EXPECT_FALSE(Find<QProgressBar>(w, "prgBar")->isTextVisible());
    EXPECT_EQ(Find<QProgressBar>(w, "prgBar")->value(), 0);
}

// After a long caption the right edge stays where it was and the width grows past 200, so the
// label must widen to the left at a fixed y.
TEST_F(WindowTest, StatusLabelGrowsToTheLeft) {
    MainWindow& w = Open();
    const int right = Find<StatusLabel>(w, "lblStatus")->geometry().right();
    Find<StatusLabel>(w, "lblStatus")->SetCaption(Q(u8"ページ情報を取得中です。しばらくお待ちください。"));
    EXPECT_EQ(Find<StatusLabel>(w, "lblStatus")->geometry().right(), right);
    EXPECT_GT(Find<StatusLabel>(w, "lblStatus")->width(), 200);
    EXPECT_EQ(Find<StatusLabel>(w, "lblStatus")->y(), 391);
}

TEST_F(WindowTest, PrefectureDropDownShowsTwentyItems) {
    MainWindow& w = Open();
    auto* combo = Find<QComboBox>(w, "cmbArea");
    ASSERT_EQ(combo->count(), 48);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // Waits until the popup is exposed so the rows are laid out before their rectangles are
    // measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    int whole = 0;
    for (int row = 0; row < combo->count(); ++row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        // A row counts only if its whole rectangle lies inside the viewport, so a partly visible
        // row at the bottom does not count and exactly 20 whole rows must fit.
        whole += view->viewport()->rect().contains(rect) ? 1 : 0;
    }
    EXPECT_EQ(whole, 20);
    // Not a list over the box: it opens below it.
    EXPECT_GE(view->window()->geometry().top(), combo->mapToGlobal(QPoint(0, combo->height())).y() - 1);
    combo->hidePopup();
}

TEST_F(WindowTest, MnemonicsReachTheCheckBoxesAndTheKeyword) {
    MainWindow& w = Open();
    EXPECT_EQ(Find<QLabel>(w, "lblWord")->buddy(), Find<QLineEdit>(w, "txtWord"));
    const struct {
        Qt::Key key;
        const char* box; // nullptr: the keyword takes the focus
    } cases[] = {{Qt::Key_A, "chkArea"}, {Qt::Key_G, "chkItem"}, {Qt::Key_D, "chkNotrep"}, {Qt::Key_K, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box == nullptr ? "txtWord" : c.box);
        // Focus goes back to the list before each key, so every Alt press starts from the same
        // place and not from the previous target.
        Find<QListWidget>(w, "clstArea")->setFocus();
        QTest::keyClick(&w, c.key, Qt::AltModifier);
        if (c.box != nullptr) {
            auto* box = Find<QCheckBox>(w, c.box);
            // Polls for up to 5000 ms because the click triggered by a mnemonic may complete after
            // keyClick returns.
            EXPECT_TRUE(QTest::qWaitFor([box] { return box->isChecked(); }, 5000));
        } else {
            // Alt+K goes to the label, which hands the focus to its buddy, the keyword field.
            EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>(w, "txtWord"));
        }
    }
    // The boxes toggled as a click does: every entry and node checked.
    EXPECT_EQ(EntryStates(), std::string(47, '1'));
    // Both check boxes were toggled on, so all 47 prefecture entries and all 10 genre nodes, the
    // count also checked at start-up, must now read checked.
    EXPECT_EQ(NodeStates(), std::string(10, '1'));
}

TEST_F(WindowTest, ListsAndTheDropDownHaveAccessibleNames) {
    MainWindow& w = Open();
    EXPECT_EQ(Find<QComboBox>(w, "cmbArea")->accessibleName(), Q(u8"都道府県"));
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->accessibleName(), Q(u8"店舗地域"));
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->accessibleName(), Q(u8"料理ジャンル"));
}

// Checked right after the criteria: a keyword CP932 cannot hold would reach the site as '?'.
TEST_F(WindowTest, AKeywordCp932CannotHoldIsRefusedBeforeTheFileIsAskedFor) {
    const std::string settings = "[Site]\r\nBaseUrl=http://127.0.0.1:9\r\n";
    // Keywords with characters CP932 lacks (é, ☕) are refused, while the full-width tilde and
    // circled digit, which CP932 holds, pass, and so does the empty keyword.
    const struct {
        const char8_t* keyword;
        bool refused;
    } cases[] = {{u8"Café", true}, {u8"焼き鳥 ☕", true}, {u8"焼き鳥　～①", false}, {u8"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(reinterpret_cast<const char*>(c.keyword));
        // Each case starts from a fresh window, an empty dialog record and a rewritten settings
        // file, so a case never sees what the previous one left behind.
        window_.reset();
        dialogs_.shown.clear();
        WriteFile(SettingsPath(), settings);
        MainWindow& w = Open();
        ClickEntryBox(0);
        ClickNodeBox(Node(1));
        Find<QLineEdit>(w, "txtWord")->setText(Q(c.keyword));
        QTest::mouseClick(Find<QPushButton>(w, "btnAction"), Qt::LeftButton);
        // Exactly one dialog must appear, either the refusal or the save dialog, never both, so
        // the refusal has to come before the file is asked for.
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        if (c.refused) {
            EXPECT_EQ(dialogs_.shown[0].kind, "information");
            EXPECT_EQ(dialogs_.shown[0].text, Q(u8"キーワードに使用できない文字が含まれています。"));
            EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"入力エラー"));
        } else {
            // On to the save dialog, which the script cancels.
            EXPECT_EQ(dialogs_.shown[0].kind, "save");
        }
        // In both outcomes the settings file must be byte-for-byte unchanged and no run may be in
        // progress.
        EXPECT_EQ(ReadFile(SettingsPath()), settings);
        EXPECT_FALSE(W().Run().InRun());
    }
}

TEST_F(WindowTest, KeywordDoubleClickSelectsAllText) {
    MainWindow& w = Open();
    Find<QLineEdit>(w, "txtWord")->setText(Q(u8"焼肉 食べ放題"));
    // The text contains a space, so a plain word selection would stop at it; getting the whole
    // text back shows that the window selects all on a double click.
    QTest::mouseDClick(Find<QLineEdit>(w, "txtWord"), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Find<QLineEdit>(w, "txtWord")->selectedText(), Q(u8"焼肉 食べ放題"));
}

TEST_F(WindowTest, StartsWithTheGenresOfTheDatabaseUncheckedAndCollapsed) {
    MainWindow& w = Open();
    // The database was found and read: no box at start.
    EXPECT_TRUE(dialogs_.shown.empty());
    // 4 top-level genres hold 10 nodes in all, and Nodes() lists them depth-first, each parent
    // before its children, as the captions and ids below follow.
    ASSERT_EQ(Find<CheckTreeWidget>(w, "TreeView")->topLevelItemCount(), 4);
    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 10u);
    const char8_t* captions[] = {u8" 和食",       u8" 寿司",   u8" 天ぷら", u8" そば",   u8" 洋食",
                                 u8" ハンバーグ", u8" その他", u8" 中華",   u8" 居酒屋", u8" その他"};
    const char* ids[] = {"/G001/",        "/G001/RC0101/", "/G001/RC0102/", "/G001/RC0103/", "/G002/",
                         "/G002/RC0201/", "/G002/RC0299/", "/G003/",        "/G004/",        "/G004/RC0499/"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->text(0), Q(captions[i])) << i;
        // Each node keeps its id as a QByteArray under Qt::UserRole in column 0.
        EXPECT_EQ(nodes[i]->data(0, Qt::UserRole).toByteArray().toStdString(), ids[i]) << i;
        EXPECT_EQ(nodes[i]->checkState(0), Qt::Unchecked) << i;
        EXPECT_TRUE(nodes[i]->flags() & Qt::ItemIsUserCheckable) << i;
        EXPECT_FALSE(nodes[i]->isExpanded()) << i;
    }
    EXPECT_FALSE(Find<QCheckBox>(w, "chkItem")->isChecked());
    // No run yet.
    EXPECT_FALSE(w.Run().WorkerExists());
    EXPECT_FALSE(w.TaskbarAvailable());
    EXPECT_TRUE(w.Run().OutputPath().empty());
    // No settings file: the first node selected and at the top, the first prefecture current.
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->currentItem(), nodes[0]);
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->currentRow(), 0);
    EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(WindowTest, MissingDatabaseShowsTheBoxAndEndsWithoutSettings) {
    struct Case {
        const char* what;
        bool removeFolder;
    };
    // Two cases: the database file is removed on its own, and then the whole db folder is removed
    // as well.
    for (const Case& c : {Case{"no database file", false}, Case{"no db folder", true}}) {
        SCOPED_TRACE(c.what);
        dialogs_.shown.clear();
        std::filesystem::remove(folder_.File("db/zbg_data.db"));
        if (c.removeFolder) {
            std::filesystem::remove_all(folder_.File("db"));
        }
        // The window is built directly rather than through Open, so the test can check that no box
        // appears before show.
        window_ = std::make_unique<MainWindow>(ProgramFolder(Folder()), dialogs_);
        EXPECT_EQ(Find<CheckTreeWidget>(W(), "TreeView")->topLevelItemCount(), 0);
        // Nothing is shown before the window is.
        EXPECT_TRUE(dialogs_.shown.empty());
        W().show();
        // The test expects RunUntilEnd(10000) to give 0 once the setting-error box has been shown.
        EXPECT_EQ(RunUntilEnd(10000), 0);
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].kind, "information");
        EXPECT_EQ(dialogs_.shown[0].text, Q(u8"DBファイルの設定が正しくありません。\n管理者に確認してください。"));
        EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"設定エラー"));
        window_.reset();
        // After the window is destroyed, no settings file exists, and the db folder is neither
        // recreated nor removed.
        EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
        EXPECT_EQ(std::filesystem::exists(folder_.File("db")), !c.removeFolder);
    }
}

TEST_F(WindowTest, AnInstalledProgramWhoseListsCouldNotBeCopiedNamesThePathThatFailed) {
    // An executable without db/ beside it and no delivered lists below its prefix.
    std::filesystem::create_directories(folder_.File("usr/bin"));
    // The home folder is put under the test folder, so the cache and config paths checked below
    // stay inside it.
    ProgramFolder installed =
        ProgramFolder::ForExecutableIn(folder_.File("usr/bin"), {folder_.File("home"), "", "", ""});
    const std::string delivered = folder_.File("usr/share/zbg/zbg_data.db");
    // The window prepares the folder itself, before it opens the lists.
    window_ = std::make_unique<MainWindow>(installed, dialogs_);
    EXPECT_TRUE(std::filesystem::is_directory(folder_.File("home/.cache/zbg"))) << "the folder was not prepared";
    W().show();
    EXPECT_EQ(RunUntilEnd(10000), 0);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    // The box text is the setting-error message followed by a newline and the path the copy was
    // attempted from.
    EXPECT_EQ(dialogs_.shown[0].text, Q(u8"DBファイルの設定が正しくありません。\n管理者に確認してください。\n") +
                                          QString::fromStdString(delivered));
    EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"設定エラー"));
    window_.reset();
    // Nothing is written for a window that never started.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("home/.config")));
}

TEST_F(WindowTest, DatabaseErrorWhileTheTreeLoadsIsShownAndStartUpGoesOn) {
    // The table is dropped before Open, so the failure happens while the genre tree loads at
    // start-up.
    Sql("DROP TABLE T03_DISH;");
    MainWindow& w = Open();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "exception");
    // The file was found: its error is the one box, not the database's setting error.
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QStringLiteral("T03_DISH"))) << dialogs_.shown[0].text.toStdString();
    EXPECT_EQ(Find<CheckTreeWidget>(w, "TreeView")->topLevelItemCount(), 0);
    // Updates must be enabled again even though the load failed partway through.
    EXPECT_TRUE(Find<CheckTreeWidget>(w, "TreeView")->updatesEnabled());
    // The rest of the window works: the area list still reloads.
    PickArea(13);
    // Picking index 13 reloads the list with the 4 sub-areas held in the test database.
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->count(), 4);
}

TEST_F(WindowTest, DatabaseErrorInAHandlerIsShownAndTheWindowGoesOn) {
    MainWindow& w = Open();
    // The table is dropped after start-up, so only the area-pick handler fails.
    Sql("DROP TABLE T02_GROUP;");
    PickArea(13);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "exception");
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QStringLiteral("T02_GROUP"))) << dialogs_.shown[0].text.toStdString();
    EXPECT_TRUE(Find<QListWidget>(w, "clstArea")->updatesEnabled());
    // The list was emptied before the statement failed; the prefectures come back with a pick.
    PickArea(0);
    EXPECT_EQ(Find<QListWidget>(w, "clstArea")->count(), 47);
    EXPECT_EQ(dialogs_.shown.size(), 1u);
}

// An object whose event handler throws what it is told to.
class Thrower : public QObject {
public:
    // Must be set before a User event arrives; an empty std::function would throw
    // std::bad_function_call instead.
    std::function<void()> toThrow;
    // Only QEvent::User reaches toThrow; every other event goes to QObject::event.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            toThrow();
            return true;
        }
        return QObject::event(event);
    }
};

TEST_F(WindowTest, ExceptionEscapingAnEventHandlerReachesTheGeneralErrorDisplay) {
    struct Case {
        const char* what;
        std::function<void()> toThrow;
        QString shown;
    };
    const Case cases[] = {
        {"ASCII message", [] { throw std::runtime_error("no such table: T01_AREA"); },
         QStringLiteral("no such table: T01_AREA")},
        {"UTF-8 message", [] { throw std::runtime_error(Q(u8"ページを取得できません").toStdString()); },
         Q(u8"ページを取得できません")},
        {"not a std::exception", [] { throw 42; }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.shown.clear();
        Thrower thrower;
        thrower.toThrow = c.toThrow;
        QEvent event(QEvent::User);
        // sendEvent returns false because the handler never returns true; the exception is caught
        // before sendEvent returns and is shown as one exception box.
        EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].kind, "exception");
        // A std::exception shows its what() text, decoded as UTF-8 so the non-ASCII message comes
        // back intact; a thrown int has no message, so the box text is empty.
        EXPECT_EQ(dialogs_.shown[0].text, c.shown);
    }
    // Posted events too: the loop goes on after the box.
    dialogs_.shown.clear();
    Thrower thrower;
    thrower.toThrow = [] { throw std::runtime_error("disk I/O error"); };
    // postEvent takes ownership of the heap event, and sendPostedEvents delivers it at once
    // without entering the event loop.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&thrower, QEvent::User);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, QStringLiteral("disk I/O error"));
}

} // namespace
} // namespace zbg::test
