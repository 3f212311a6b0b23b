// The two hidden refresh buttons against the local test site.

#include <filesystem>
#include <functional>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "common/folder_lock.h"
#include "gui_fixture.h"
#include "shell/controls.h"
#include "test_site.h"

namespace zbg::test {
namespace {

class RefreshButtonTest : public WindowTest {
protected:
    void UseSite() { WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n"); }
    void ServeGenrePages() {
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }
    // Nobody shows these buttons; a maintainer who does gets the refresh.
    void Press(QPushButton* button) {
        button->setEnabled(true);
        button->setVisible(true);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TestSite site_;
};

TEST_F(RefreshButtonTest, GenreButtonRebuildsTheGenresShownAtTheNextStart) {
    UseSite();
    ServeGenrePages();
    Open();
    Press(Find<QPushButton>(W(), "btnUpdateGunre"));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "message");
    EXPECT_EQ(dialogs_.shown[0].text, Q(u8"完了"));
    EXPECT_EQ(Find<StatusLabel>(W(), "lblStatus")->text(), Q(u8"17/17 取得"));
    EXPECT_EQ(site_.Requests().size(), 17u);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
    // The tree keeps what it loaded at start-up.
    EXPECT_EQ(Nodes().size(), 10u);
    window_.reset();

    Open();
    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->text(0), Q(u8" 和食"));
    EXPECT_EQ(nodes[1]->text(0), Q(u8" 寿司"));
    EXPECT_EQ(nodes[2]->text(0), Q(u8" It's 100%_和食"));
}

TEST_F(RefreshButtonTest, AreaButtonRebuildsTheSubAreasShownAtTheNextPick) {
    UseSite();
    site_.ServeFile("/", "masters/top.html");
    for (const std::string page : {"01", "99", "13", "27"}) {
        site_.ServeFile("/SA" + page + "/", "masters/sa" + page + ".html");
    }
    Open();
    PickArea(13);
    Press(Find<QPushButton>(W(), "btnUpdateArea"));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, Q(u8"完了"));
    EXPECT_TRUE(Find<StatusLabel>(W(), "lblStatus")->text().endsWith(Q(u8"/47 取得")))
        << Find<StatusLabel>(W(), "lblStatus")->text().toStdString();
    EXPECT_EQ(EntryCaptions().size(), 4u);
    PickArea(13);
    EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"銀座・有楽町", "O'Neil 100%_横丁"}));
}

TEST_F(RefreshButtonTest, WithoutTheSiteAddressNothingIsTouched) {
    Open();
    Press(Find<QPushButton>(W(), "btnUpdateGunre"));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "information");
    EXPECT_EQ(dialogs_.shown[0].caption, Q(u8"設定エラー"));
    EXPECT_TRUE(site_.Requests().empty());
    window_.reset();
    Open();
    EXPECT_EQ(Nodes().size(), 10u);
}

// A refresh that fails shows the page in the error box and keeps the lists as they were.
TEST_F(RefreshButtonTest, AFailedPageIsShownAndTheListsStay) {
    struct Failure {
        const char* name;
        std::function<void(TestSite&)> spoil;
        const char8_t* text; // the start of the box's text
    };
    const std::vector<Failure> failures = {
        {"no answer", [](TestSite& s) { s.Drop("/G002/"); }, u8"ページを取得できませんでした: "},
        {"server error", [](TestSite& s) { s.ServeBody("/G002/", "<h1>err</h1>", 500); },
         u8"ページを取得できませんでした: "},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        dialogs_.shown.clear();
        UseSite();
        ServeGenrePages();
        failure.spoil(site_);
        Open();
        Press(Find<QPushButton>(W(), "btnUpdateGunre"));
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].kind, "exception");
        EXPECT_TRUE(dialogs_.shown[0].text.startsWith(Q(failure.text))) << dialogs_.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs_.shown[0].text.contains(QString::fromStdString(site_.Url("/G002/"))));
        EXPECT_EQ(Find<StatusLabel>(W(), "lblStatus")->text(), Q(u8"1/17 取得"));
        EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
        window_.reset();
        // The genres of the delivered file are still there at the next start.
        Open();
        EXPECT_EQ(Nodes().size(), 10u);
        window_.reset();
    }
}

TEST_F(RefreshButtonTest, ABusyFolderIsRefusedBeforeAnyPage) {
    UseSite();
    ServeGenrePages();
    const FolderLock other{ProgramFolder(Folder())};
    ASSERT_TRUE(other.Held());
    Open();
    Press(Find<QPushButton>(W(), "btnUpdateGunre"));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "information");
    EXPECT_EQ(dialogs_.shown[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(site_.Requests().empty());
}

} // namespace
} // namespace zbg::test
