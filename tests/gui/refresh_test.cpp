// The master lists fetched from the window against the local test site: the question at start when
// they are missing, the address dialog, the progress dialog and its Cancel, and the lists the window
// shows afterwards; the same from the context menu and the two hidden buttons.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "common/folder_lock.h"
#include "common/site.h"
#include "driven_clock.h"
#include "gui_fixture.h"
#include "shell/run_control.h"
#include "test_site.h"
#include "widgets/controls.h"

namespace zbg::test {
namespace {

const QString kListsQuestion =
    QStringLiteral("店舗地域・料理ジャンルの一覧がまだありません。\nサイトから取得しますか？");

class ListFetchTest : public WindowTest {
protected:
    ListFetchTest() {
        site_.ServeFile("/", "masters/top.html");
        for (const std::string page : {"01", "99", "13", "27"}) {
            site_.ServeFile("/SA" + page + "/", "masters/sa" + page + ".html");
        }
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }

    // The lists as the program is delivered: prefectures only.
    void DeliveredLists() const { Sql("DELETE FROM T02_GROUP; DELETE FROM T03_DISH;"); }
    void UseSite() const { WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n"); }

    // Answers the address dialog with the test site's address once it shows.
    void AnswerAddress(bool* shown) {
        When(
            [] {
                return QApplication::activeModalWidget() != nullptr &&
                       QApplication::activeModalWidget()->objectName() == QStringLiteral("dlgSiteAddress");
            },
            [this, shown] {
                QWidget* dialog = QApplication::activeModalWidget();
                *shown = true;
                dialog->findChild<QLineEdit*>(QStringLiteral("txtBaseUrl"))
                    ->setText(QString::fromStdString(site_.BaseUrl()));
                QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
    }

    bool Requested(const std::string& path) const {
        for (const RecordedRequest& request : site_.Requests()) {
            if (request.path == path) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> TopGenres() {
        std::vector<std::string> names;
        for (QTreeWidgetItem* node : Nodes()) {
            if (node->parent() == nullptr) {
                names.push_back(node->text(0).trimmed().toStdString());
            }
        }
        return names;
    }

    TestSite site_;
};

TEST_F(ListFetchTest, FirstStartAsksForTheAddressFetchesBothListsAndShowsThem) {
    DeliveredLists();
    // The saved checks apply to the lists fetched first.
    WriteFile(SettingsPath(), "[Config]\r\nCtgrlist=1\r\n");
    dialogs_.answers.push_back(true);
    bool addressAsked = false;
    AnswerAddress(&addressAsked);
    bool progressSeen = false;
    When([] { return ProgressShown() != nullptr; },
         [&progressSeen] {
             progressSeen = true;
             EXPECT_EQ(ProgressShown()->windowModality(), Qt::ApplicationModal);
         });
    Open();
    EXPECT_TRUE(addressAsked);
    EXPECT_TRUE(progressSeen);
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[0].kind, "question");
    EXPECT_EQ(dialogs_.shown[0].text, kListsQuestion);
    EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"一覧の取得"));
    EXPECT_FALSE(dialogs_.shown[0].defaultNo);
    EXPECT_EQ(dialogs_.shown[1].kind, "message");
    EXPECT_EQ(dialogs_.shown[1].text, Q(u8"完了"));
    EXPECT_EQ(ReadBaseUrl(ProgramFolder(Folder())), site_.BaseUrl());
    const std::vector<std::string> genres = TopGenres();
    ASSERT_FALSE(genres.empty());
    EXPECT_EQ(genres[0], "和食");
    EXPECT_EQ(NodeStates().substr(0, 1), "1");
    PickArea(13);
    EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・有楽町", "O'Neil 100%_横丁"}));
}

// No fetches nothing; Cancel while a page hangs leaves the delivered lists; either way the window opens.
TEST_F(ListFetchTest, NoOrCancelLeaveTheDeliveredLists) {
    struct Case {
        const char* name;
        bool answer;
    };
    for (const Case c : {Case{"no", false}, Case{"cancel", true}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        dialogs_.shown.clear();
        DeliveredLists();
        UseSite();
        site_.Stall("/SA13/", std::chrono::seconds(30));
        dialogs_.answers.push_back(c.answer);
        if (c.answer) {
            When([this] { return ProgressShown() != nullptr && Requested("/SA13/"); },
                 [] {
                     QTest::mouseClick(ProgressShown()->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                                       Qt::LeftButton);
                 });
        }
        Open();
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].text, kListsQuestion);
        EXPECT_EQ(Requested("/"), c.answer);
        EXPECT_EQ(ProgressShown(), nullptr);
        EXPECT_TRUE(W().isVisible());
        EXPECT_TRUE(Nodes().empty());
        PickArea(13);
        EXPECT_TRUE(EntryCaptions().empty());
        site_.ServeFile("/SA13/", "masters/sa13.html");
    }
}

// The context menu and the hidden buttons refresh the lists the window shows, keeping the checks
// of what is still there; without an address the dialog asks, and its Cancel touches nothing.
TEST_F(ListFetchTest, TheContextMenuAndTheHiddenButtonsRefreshTheListsShown) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> start;
    };
    const auto press = [](const char* name) {
        return [name](MainWindow& w) {
            auto* button = Find<QPushButton>(w, name);
            button->setEnabled(true);
            button->setVisible(true);
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    const Case cases[] = {
        {"context menu", [](MainWindow& w) { Find<QAction>(w, "actUpdateLists")->trigger(); }},
        {"area button", press("btnUpdateArea")},
        {"genre button", press("btnUpdateGunre")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        dialogs_.shown.clear();
        Sql("DELETE FROM T02_GROUP; DELETE FROM T03_DISH; INSERT INTO T03_DISH (DishKey, DishSubKey, DishName, DishID) "
            "VALUES (1, 0, '和食', '/G001/');");
        std::filesystem::remove(SettingsPath());
        dialogs_.answers.push_back(false);
        Open();
        EXPECT_EQ(W().contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_EQ(Find<QAction>(W(), "actUpdateLists")->text(), Q(u8"一覧を更新..."));
        ClickNodeBox(Node(0));
        ASSERT_EQ(NodeStates(), "1");
        dialogs_.shown.clear();

        // Cancelled address: nothing asked of the site.
        When([] { return QApplication::activeModalWidget() != nullptr; },
             [] {
                 QTest::mouseClick(QApplication::activeModalWidget()->findChild<QDialogButtonBox*>()->button(
                                       QDialogButtonBox::Cancel),
                                   Qt::LeftButton);
             });
        c.start(W());
        EXPECT_TRUE(dialogs_.shown.empty());
        EXPECT_EQ(site_.RequestCount(), 0u);
        EXPECT_EQ(NodeStates(), "1");

        bool addressAsked = false;
        AnswerAddress(&addressAsked);
        c.start(W());
        EXPECT_TRUE(addressAsked);
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].text, Q(u8"完了"));
        ASSERT_GT(Nodes().size(), 1u);
        EXPECT_EQ(TopGenres()[0], "和食");
        // 和食 kept its check; every node is new but it.
        EXPECT_EQ(NodeStates(), "1" + std::string(Nodes().size() - 1, '0'));
        EXPECT_EQ(Nodes()[0]->data(0, Qt::UserRole).toByteArray(), QByteArray("/G001/"));
        PickArea(13);
        EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・有楽町", "O'Neil 100%_横丁"}));
        site_.ClearRequests();
    }
}

TEST_F(ListFetchTest, ABusyFolderOrAFailedPageKeepsTheListsShown) {
    UseSite();
    DrivenClock clock;
    tuning_.fetch.retryClock = &clock;
    Open();
    {
        const FolderLock other{ProgramFolder(Folder())};
        ASSERT_TRUE(other.Held());
        Find<QAction>(W(), "actUpdateLists")->trigger();
    }
    // A page the site may give later: tried again after 10, 30 and 90 s, then the refresh gives up.
    site_.ServeBody("/G002/", "<h1>err</h1>", 500);
    Find<QAction>(W(), "actUpdateLists")->trigger();
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[0].kind, "information");
    EXPECT_EQ(dialogs_.shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_.shown[1].kind, "exception");
    EXPECT_TRUE(dialogs_.shown[1].text.contains(QString::fromStdString(site_.Url("/G002/"))));
    EXPECT_EQ(clock.SecondsWaited(), 10 + 30 + 90);
    const std::vector<RecordedRequest> requests = site_.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const RecordedRequest& request) { return request.path == "/G002/"; }),
              4);
    // The genres as they were; the sub-areas came whole before the failure.
    EXPECT_EQ(Nodes().size(), 10u);
    PickArea(13);
    EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・有楽町", "O'Neil 100%_横丁"}));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
}

} // namespace
} // namespace zbg::test
