// Both lists fetched from the window's side: the modal progress dialog over a worker thread, its
// Cancel, the end told through the dialog seam; and the dialog that asks for the site's address.
// Against the local test site, on the delivered database, which lists no sub-area and no genre.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/folder_lock.h"
#include "common/site.h"
#include "common/text.h"
#include "driven_clock.h"
#include "gui_fixture.h"
#include "shell/list_refresh.h"
#include "shell/site_address_dialog.h"
#include "store/database.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg::test {
namespace {

// The program's page limits, with the waits before a page's next try passing on the test's clock.
FetchTuning Driven(DrivenClock& clock) {
    return {.retryClock = &clock};
}

class ListRefreshTest : public ::testing::Test {
protected:
    ListRefreshTest() {
        std::filesystem::copy_file(ZBG_SEED_DB, folder_.File("db/zbg_data.db"));
        WriteFile(folder_.File("db/zbg.ini"), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
        site_.ServeFile("/", "masters/top.html");
        for (const std::string page : {"01", "99", "13", "27"}) {
            site_.ServeFile("/SA" + page + "/", "masters/sa" + page + ".html");
        }
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }

    // Waits for a page's next try pass on the driven clock.
    ListRefreshEnd Refresh() { return RefreshLists(nullptr, ProgramFolder(folder_.Path()), dialogs_, Driven(clock_)); }

    std::vector<std::string> SubAreas(int areaNum) {
        std::vector<std::string> names;
        const std::vector<std::string> listed = Db().ReadSubAreaNames(areaNum).value();
        for (const std::string& name : listed) {
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> Genres() {
        std::vector<std::string> names;
        const std::vector<DishRow> rows = Db().ReadDishRows().value();
        for (const DishRow& row : rows) {
            names.push_back(row.dishName);
        }
        return names;
    }
    Database& Db() {
        if (!db_) {
            db_ = std::make_unique<Database>(folder_.File("db/zbg_data.db"));
        }
        return *db_;
    }
    bool Requested(const std::string& path) const {
        for (const RecordedRequest& request : site_.Requests()) {
            if (request.path == path) {
                return true;
            }
        }
        return false;
    }

    std::size_t RequestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const RecordedRequest& request : site_.Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    TempFolder folder_;
    TestSite site_;
    ScriptedDialogs dialogs_;
    DrivenClock clock_;
    std::unique_ptr<Database> db_;
};

TEST_F(ListRefreshTest, FillsBothListsBehindAModalProgressDialog) {
    ASSERT_TRUE(SubAreas(13).empty());
    ASSERT_TRUE(Genres().empty());
    bool seen = false;
    When([] { return ProgressShown() != nullptr; },
         [&seen] {
             QProgressDialog* dialog = ProgressShown();
             seen = true;
             EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
             EXPECT_EQ(dialog->maximum(), 47 + 17);
         });
    EXPECT_EQ(Refresh(), ListRefreshEnd::Done);
    EXPECT_TRUE(seen);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "message");
    EXPECT_EQ(dialogs_.shown[0].text, Q(u8"完了"));
    EXPECT_EQ(SubAreas(13), (std::vector<std::string>{"銀座・有楽町", "O'Neil 100%_横丁"}));
    const std::vector<std::string> genres = Genres();
    ASSERT_GE(genres.size(), 3u);
    EXPECT_EQ(genres[0], "和食");
    EXPECT_EQ(genres[1], "寿司");
    EXPECT_TRUE(Requested("/SA27/"));
    EXPECT_TRUE(Requested("/G017/"));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("tmp.dat")));
    EXPECT_EQ(ProgressShown(), nullptr);
}

// Cancelled while a page hangs: the dialog showed the pages done so far while the window's
// thread went on, and the list in hand is as it was.
TEST_F(ListRefreshTest, CancelWhileAPageHangsLeavesTheListInHandAsItWas) {
    struct Case {
        const char* stalled;
        const char8_t* label; // shown while it hangs; nullptr: some prefecture before Tokyo
        bool areasRebuilt;
    };
    const Case cases[] = {
        {"/SA13/", nullptr, false},
        {"/G003/", u8"2/17 取得", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stalled);
        TempFolder fresh;
        std::filesystem::copy_file(ZBG_SEED_DB, fresh.File("db/zbg_data.db"));
        std::filesystem::copy_file(folder_.File("db/zbg.ini"), fresh.File("db/zbg.ini"));
        site_.Stall(c.stalled, std::chrono::seconds(30));
        QString label;
        int value = -1;
        When(
            [&] {
                QProgressDialog* dialog = ProgressShown();
                return dialog != nullptr && Requested(c.stalled) &&
                       (c.label == nullptr ? dialog->labelText().endsWith(Q(u8"/47 取得"))
                                           : dialog->labelText() == Q(c.label));
            },
            [&] {
                QProgressDialog* dialog = ProgressShown();
                label = dialog->labelText();
                value = dialog->value();
                auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"));
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
                // The dialog stays until the worker has ended, Cancel no longer offered.
                EXPECT_FALSE(cancel->isEnabled());
                EXPECT_EQ(ProgressShown(), dialog);
            });
        EXPECT_EQ(RefreshLists(nullptr, ProgramFolder(fresh.Path()), dialogs_), ListRefreshEnd::Cancelled);
        if (c.label == nullptr) {
            EXPECT_GE(value, 1) << label.toStdString();
            EXPECT_LT(value, 13) << label.toStdString();
        } else {
            EXPECT_EQ(label, Q(c.label));
            EXPECT_EQ(value, 47 + 2);
        }
        EXPECT_TRUE(dialogs_.shown.empty());
        EXPECT_FALSE(std::filesystem::exists(fresh.File("tmp.dat")));
        Database db(fresh.File("db/zbg_data.db"));
        EXPECT_TRUE(db.ReadDishRows().value().empty());
        EXPECT_EQ(db.ReadSubAreaNames(13).value().size(), c.areasRebuilt ? 2u : 0u);
        EXPECT_EQ(db.LookupPrefecturePath(1).value().empty(), !c.areasRebuilt);
        site_.ServeFile(c.stalled, c.stalled[1] == 'S' ? "masters/sa13.html" : "masters/g003.html");
    }
}

TEST_F(ListRefreshTest, AFailedPageIsShownAndItsListStays) {
    site_.ServeBody("/G002/", "<h1>err</h1>", 500);
    EXPECT_EQ(Refresh(), ListRefreshEnd::Failed);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "exception");
    EXPECT_TRUE(dialogs_.shown[0].text.startsWith(Q(u8"ページを取得できませんでした: ") +
                                                  QString::fromStdString(site_.Url("/G002/"))))
        << dialogs_.shown[0].text.toStdString();
    // Asked for again three times, after 10, 30 and 90 s.
    EXPECT_EQ(RequestsFor("/G002/"), 4u);
    EXPECT_EQ(clock_.SecondsWaited(), 130);
    EXPECT_TRUE(Genres().empty());
    // The sub-areas came whole before it.
    EXPECT_EQ(SubAreas(13).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("tmp.dat")));
}

// While a page waits for its next try the dialog counts down in place of the page count, its bar
// where the pages left it; the refresh then goes on, or Cancel ends the wait.
TEST_F(ListRefreshTest, AWaitShowsTheCountdownAndCancelEndsIt) {
    struct Case {
        const char* name;
        bool cancel;
        ListRefreshEnd end;
    };
    const Case cases[] = {
        {"the page comes on its next try", false, ListRefreshEnd::Done},
        {"Cancel during the wait", true, ListRefreshEnd::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder fresh;
        std::filesystem::copy_file(ZBG_SEED_DB, fresh.File("db/zbg_data.db"));
        std::filesystem::copy_file(folder_.File("db/zbg.ini"), fresh.File("db/zbg.ini"));
        site_.FailFirst("/G002/", 1, StatusReply(429, "2"));
        site_.ClearRequests();
        // The first second of the wait lasts until the window's thread has seen it.
        std::mutex mutex;
        std::condition_variable changed;
        bool seen = false;
        DrivenClock clock;
        clock.OnSecond([&](int waited) {
            if (waited == 1) {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(20), [&seen] { return seen; });
            }
        });
        const QString countdown = Q(u8"ページを取得できませんでした。2 秒後に再試行します (1/3)");
        int value = -1;
        When(
            [&] {
                QProgressDialog* dialog = ProgressShown();
                return dialog != nullptr && dialog->labelText() == countdown;
            },
            [&] {
                QProgressDialog* dialog = ProgressShown();
                value = dialog->value();
                if (c.cancel) {
                    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
                }
                const std::lock_guard lock(mutex);
                seen = true;
                changed.notify_all();
            });
        EXPECT_EQ(RefreshLists(nullptr, ProgramFolder(fresh.Path()), dialogs_, Driven(clock)), c.end);
        EXPECT_EQ(value, 47 + 1);
        EXPECT_EQ(clock.SecondsWaited(), c.cancel ? 1 : 2);
        EXPECT_EQ(RequestsFor("/G002/"), c.cancel ? 1u : 2u);
        Database db(fresh.File("db/zbg_data.db"));
        EXPECT_EQ(db.ReadSubAreaNames(13).value().size(), 2u);
        EXPECT_EQ(db.ReadDishRows().value().size(), c.cancel ? 0u : 11u);
        EXPECT_EQ(dialogs_.shown.size(), c.cancel ? 0u : 1u);
        dialogs_.shown.clear();
    }
}

// The program ends while a page hangs (SIGTERM closes the window, the application quits): the
// refresh's wait is left early, and its worker is stopped at once rather than waited for through
// the page's tries; nothing is said.
TEST_F(ListRefreshTest, TheProgramsEndDuringAHangingPageStopsTheFetch) {
    site_.Stall("/", std::chrono::seconds(2));
    QWidget window;
    window.show();
    std::optional<ListRefreshEnd> end;
    QTimer::singleShot(0, &window,
                       [&] { end = RefreshLists(&window, ProgramFolder(folder_.Path()), dialogs_, Driven(clock_)); });
    When([this] { return ProgressShown() != nullptr && Requested("/"); }, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(RunUntilEnd(60000), 0);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, ListRefreshEnd::Cancelled);
    EXPECT_EQ(RequestsFor("/"), 1u);
    EXPECT_EQ(clock_.SecondsWaited(), 0);
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_TRUE(Genres().empty());
}

// Over the main window the dialog stands centred, and it keeps its place and its width when the
// countdown's longer text comes.
TEST_F(ListRefreshTest, TheDialogKeepsItsWidthAndItsPlaceOverTheWindowWhenTheCountdownComes) {
    QWidget window;
    window.setGeometry(120, 90, 539, 422);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    site_.FailFirst("/G002/", 1, StatusReply(429, "2"));
    std::mutex mutex;
    std::condition_variable changed;
    bool seen = false;
    clock_.OnSecond([&](int waited) {
        if (waited == 1) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&seen] { return seen; });
        }
    });
    QRect shown;
    QRect counting;
    When([] { return ProgressShown() != nullptr; }, [&shown] { shown = ProgressShown()->geometry(); });
    When(
        [] {
            QProgressDialog* dialog = ProgressShown();
            return dialog != nullptr && dialog->labelText().contains(Q(u8"秒後に再試行します"));
        },
        [&] {
            counting = ProgressShown()->geometry();
            const std::lock_guard lock(mutex);
            seen = true;
            changed.notify_all();
        });
    EXPECT_EQ(RefreshLists(&window, ProgramFolder(folder_.Path()), dialogs_, Driven(clock_)), ListRefreshEnd::Done);
    ASSERT_TRUE(shown.isValid());
    ASSERT_TRUE(counting.isValid());
    EXPECT_EQ(counting.width(), shown.width());
    for (const QRect& dialog : {shown, counting}) {
        const QPoint offset = (dialog.topLeft() + QPoint(dialog.width() / 2, dialog.height() / 2)) -
                              (window.geometry().topLeft() + QPoint(window.width() / 2, window.height() / 2));
        EXPECT_LE(std::abs(offset.x()), 3) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 3) << offset.y();
    }
}

TEST_F(ListRefreshTest, ABusyFolderOrNoAddressIsRefusedBeforeAnyPage) {
    {
        const FolderLock other{ProgramFolder(folder_.Path())};
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(Refresh(), ListRefreshEnd::Refused);
    }
    WriteFile(folder_.File("db/zbg.ini"), "[Site]\r\nBaseUrl=http://example.com\r\n");
    EXPECT_EQ(Refresh(), ListRefreshEnd::Refused);
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[0].kind, "information");
    EXPECT_EQ(dialogs_.shown[0].text,
              Q(u8"このフォルダでは別の取得処理が実行中です。\n終了してから再度実行してください。"));
    EXPECT_EQ(dialogs_.shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_.shown[1].kind, "information");
    EXPECT_EQ(dialogs_.shown[1].text, Q(u8"サイトのアドレスが設定されていません。\n管理者に確認してください。"));
    EXPECT_EQ(dialogs_.shown[1].caption, Q(u8"設定エラー"));
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_TRUE(SubAreas(13).empty());
}

QWidget* AddressDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    return dialog != nullptr && dialog->objectName() == QStringLiteral("dlgSiteAddress") ? dialog : nullptr;
}

// The address dialog fetches both lists from the address given before it keeps it: against two
// local sites, the one whose lists the folder has and another.
class SiteAddressDialogTest : public ListRefreshTest {
protected:
    SiteAddressDialogTest() {
        ServeMasters(other_);
        // The folder's lists came from site_.
        EXPECT_EQ(Refresh(), ListRefreshEnd::Done);
        dialogs_.shown.clear();
        site_.ClearRequests();
        before_ = Lists();
    }

    static void ServeMasters(TestSite& site) {
        site.ServeFile("/", "masters/top.html");
        for (const std::string page : {"01", "99", "13", "27"}) {
            site.ServeFile("/SA" + page + "/", "masters/sa" + page + ".html");
        }
        // The other site lists other sub-areas and genres.
        site.ServeBody("/SA13/", "<label class=\"samaSelectLinkBox\">\n<span>山の手</span>\n"
                                 "<input type=\"radio\" name=\"sa\" value=\"A1390\" />\n</label>\n");
        for (const std::string code : {"001", "002", "003", "004"}) {
            site.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }

    // Types each text and presses OK on the dialog once it shows, then Cancel when cancel; what the
    // box held after each OK is kept.
    void Answer(const std::vector<std::string>& texts, bool cancel) {
        When([] { return AddressDialog() != nullptr; },
             [this, texts, cancel] {
                 QWidget* dialog = AddressDialog();
                 auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtBaseUrl"));
                 auto* buttons = dialog->findChild<QDialogButtonBox*>();
                 shownText_ = edit->text();
                 for (const std::string& text : texts) {
                     ASSERT_TRUE(dialog->isVisible()) << text;
                     edit->setText(QString::fromStdString(text));
                     QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                     afterOk_.push_back(dialog->isVisible() ? edit->text() : QStringLiteral("(closed)"));
                 }
                 if (cancel && dialog->isVisible()) {
                     QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                 }
             });
    }
    bool Ask() { return AskSiteAddress(nullptr, ProgramFolder(folder_.Path()), dialogs_, Driven(clock_)); }
    std::string Settings() const { return ReadFile(folder_.File("db/zbg.ini")); }
    // Both lists and the prefectures' paths, as one text.
    std::string Lists() {
        std::string text;
        for (int area = 1; area <= 47; ++area) {
            text += Db().LookupPrefecturePath(area).value() + "|";
            for (const std::string& name : SubAreas(area)) {
                text += name + ",";
            }
        }
        for (const std::string& name : Genres()) {
            text += name + ",";
        }
        return text;
    }

    static bool Asked(const TestSite& site, const std::string& path) {
        for (const RecordedRequest& request : site.Requests()) {
            if (request.path == path) {
                return true;
            }
        }
        return false;
    }

    TestSite other_;
    std::string before_;
    QString shownText_;
    std::vector<QString> afterOk_;
};

TEST_F(SiteAddressDialogTest, TakesOnlyWhatZbgHarvestTakesAndKeepsItWithItsLists) {
    WriteFile(folder_.File("db/zbg.ini"), "[Config]\r\nNotrep=1\r\n[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
    Answer({"http://example.com", "https://example.com/list/", "example.com", "", other_.BaseUrl() + "/"}, false);
    EXPECT_TRUE(Ask());
    EXPECT_EQ(shownText_, QString::fromStdString(site_.BaseUrl()));
    ASSERT_EQ(dialogs_.shown.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dialogs_.shown[i].kind, "information");
        EXPECT_EQ(dialogs_.shown[i].caption, Q(u8"入力エラー"));
        EXPECT_TRUE(dialogs_.shown[i].text.startsWith(Q(u8"サイトのアドレスが正しくありません。\n")))
            << dialogs_.shown[i].text.toStdString();
    }
    EXPECT_EQ(dialogs_.shown[4].text, Q(u8"完了"));
    EXPECT_EQ(afterOk_.back(), QStringLiteral("(closed)"));
    EXPECT_EQ(Settings(), "[Config]\r\nNotrep=1\r\n[Site]\r\nBaseUrl=" + other_.BaseUrl() + "\r\n");
    EXPECT_EQ(SubAreas(13), (std::vector<std::string>{"山の手"}));
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_TRUE(Asked(other_, "/G017/"));
}

// A fetch that fails or is cancelled keeps the address and both lists as they were, and the dialog
// stays with what was typed; the next OK may succeed.
TEST_F(SiteAddressDialogTest, AFailedOrCancelledFetchKeepsEverythingAndTheDialogStays) {
    const std::string settings = "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n";
    WriteFile(folder_.File("db/zbg.ini"), settings);
    // The genres fail after the sub-areas came whole.
    other_.ServeBody("/G003/", "<h1>err</h1>", 403);
    other_.Stall("/G002/", std::chrono::seconds(30));
    bool cancelled = false;
    When([this] { return ProgressShown() != nullptr && Asked(other_, "/G002/"); },
         [this, &cancelled] {
             cancelled = true;
             QTest::mouseClick(ProgressShown()->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
             // The next OK gets past it, to the page that fails.
             other_.ServeFile("/G002/", "masters/g002.html");
         });
    const std::string typed = other_.BaseUrl();
    Answer({typed, typed}, true);
    EXPECT_FALSE(Ask());
    EXPECT_TRUE(cancelled);
    // Cancel: no box, the dialog stays. The failure: its box, the dialog stays.
    EXPECT_EQ(afterOk_, (std::vector<QString>{QString::fromStdString(typed), QString::fromStdString(typed)}));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "exception");
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QString::fromStdString(other_.Url("/G003/"))));
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(Lists(), before_);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("tmp.dat")));
}

TEST_F(SiteAddressDialogTest, ASettingsFileThatCannotTakeTheAddressKeepsTheLists) {
    struct Case {
        const char* name;
        bool beforeTheFetch; // the file is a folder already, else it becomes one while the pages come
    };
    for (const Case c : {Case{"before the fetch", true}, Case{"at its end", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_.File("db/zbg.ini"));
        WriteFile(folder_.File("db/zbg.ini"), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
        if (c.beforeTheFetch) {
            std::filesystem::remove(folder_.File("db/zbg.ini"));
            std::filesystem::create_directory(folder_.File("db/zbg.ini"));
        } else {
            When([this] { return ProgressShown() != nullptr; },
                 [this] {
                     std::filesystem::remove(folder_.File("db/zbg.ini"));
                     std::filesystem::create_directory(folder_.File("db/zbg.ini"));
                 });
        }
        other_.ClearRequests();
        dialogs_.shown.clear();
        afterOk_.clear();
        Answer({other_.BaseUrl()}, true);
        EXPECT_FALSE(Ask());
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].text,
                  Q(u8"設定ファイル db/zbg.ini に書き込めませんでした。\n管理者に確認してください。"));
        EXPECT_EQ(dialogs_.shown[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(afterOk_, (std::vector<QString>{QString::fromStdString(other_.BaseUrl())}));
        EXPECT_TRUE(std::filesystem::is_directory(folder_.File("db/zbg.ini")));
        EXPECT_EQ(other_.RequestCount() == 0, c.beforeTheFetch);
        EXPECT_EQ(Lists(), before_);
    }
}

// Installed, the settings live apart from the lists: a settings folder that cannot be made refuses
// the new address before any page is fetched, though the lists' folder is writable.
TEST_F(SiteAddressDialogTest, InstalledTheSettingsFolderDecidesBeforeAnyPage) {
    struct Case {
        const char* name;
        bool settingsFolderBlocked; // a file stands where the settings folder must go
    };
    for (const Case c : {Case{"settings folder blocked", true}, Case{"settings folder free", false}}) {
        SCOPED_TRACE(c.name);
        const TempFolder root;
        const UserEnvironment env{root.File("home"), root.File("config"), root.File("data"), root.File("cache")};
        std::filesystem::create_directories(root.File("usr/bin"));
        const ProgramFolder folder = ProgramFolder::ForExecutableIn(root.File("usr/bin"), env);
        ASSERT_TRUE(folder.Installed());
        std::filesystem::create_directories(folder.DataFolder());
        std::filesystem::create_directories(root.File("cache/zbg"));
        std::filesystem::copy_file(folder_.File("db/zbg_data.db"), folder.Database());
        if (c.settingsFolderBlocked) {
            std::filesystem::create_directories(root.File("config"));
            WriteFile(root.File("config/zbg"), "");
        }
        other_.ClearRequests();
        dialogs_.shown.clear();
        if (c.settingsFolderBlocked) {
            EXPECT_EQ(RefreshListsFrom(nullptr, folder, other_.BaseUrl(), dialogs_, Driven(clock_)),
                      ListRefreshEnd::Refused);
            ASSERT_EQ(dialogs_.shown.size(), 1u);
            EXPECT_EQ(dialogs_.shown[0].text,
                      QString::fromStdString("設定ファイル " + root.File("config/zbg/zbg.ini") +
                                             " に書き込めませんでした。\n管理者に確認してください。"));
            EXPECT_EQ(dialogs_.shown[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(other_.RequestCount(), 0u);
            EXPECT_TRUE(std::filesystem::is_regular_file(root.File("config/zbg")));
        } else {
            EXPECT_EQ(RefreshListsFrom(nullptr, folder, other_.BaseUrl(), dialogs_, Driven(clock_)),
                      ListRefreshEnd::Done);
            EXPECT_EQ(ReadBaseUrl(folder), other_.BaseUrl());
            EXPECT_GT(other_.RequestCount(), 0u);
        }
    }
}

// Over https the trust the environment adds counts in the window as in zbg-harvest.
TEST_F(SiteAddressDialogTest, AnHttpsSiteOfAnotherAuthorityIsReachedWithSslCertFile) {
    TempFolder certificates;
    TestSite tls(MakeTestCertificate(certificates.Path()));
    ServeMasters(tls);
    setenv("SSL_CERT_FILE", certificates.File("site-cert.pem").c_str(), 1);
    Answer({tls.BaseUrl()}, true);
    const bool kept = Ask();
    unsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(kept) << (dialogs_.shown.empty() ? std::string() : dialogs_.shown.back().text.toStdString());
    EXPECT_EQ(ReadBaseUrl(ProgramFolder(folder_.Path())), tls.BaseUrl());
    EXPECT_EQ(SubAreas(13), (std::vector<std::string>{"山の手"}));
}

} // namespace
} // namespace zbg::test
