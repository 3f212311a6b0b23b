// The window at home on the desktop: the site address changed from the context menu with both lists
// or not at all, Return and Enter on a focused button, the real boxes and dialogs centred over the
// window, the save dialog wholly Japanese with its columns wide enough, and the desktop asked
// whether it can open a CSV file at all.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include "common/site.h"
#include "driven_clock.h"
#include "gui_fixture.h"
#include "shell/desktop_setup.h"
#include "shell/dialogs.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg::test {
namespace {

QWidget* AddressDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    return dialog != nullptr && dialog->objectName() == QStringLiteral("dlgSiteAddress") ? dialog : nullptr;
}

// Serves the master pages; with other lists, whose Tokyo has one sub-area "山の手".
void ServeMasters(TestSite& site, bool otherLists) {
    site.ServeFile("/", "masters/top.html");
    for (const std::string page : {"01", "99", "13", "27"}) {
        site.ServeFile("/SA" + page + "/", "masters/sa" + page + ".html");
    }
    if (otherLists) {
        site.ServeBody("/SA13/", "<label class=\"samaSelectLinkBox\">\n<span>山の手</span>\n"
                                 "<input type=\"radio\" name=\"sa\" value=\"A1390\" />\n</label>\n");
    }
    for (const std::string code : {"001", "002", "003", "004"}) {
        site.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
    }
}

class SiteAddressWindowTest : public WindowTest {
protected:
    SiteAddressWindowTest() {
        ServeMasters(site_, false);
        ServeMasters(other_, true);
        ServeMasters(failing_, true);
        // Refused at once: a page the site may give later would be waited for on the system clock.
        failing_.ServeBody("/G003/", "<h1>err</h1>", 403);
    }

    // Types each address and presses OK once the address dialog shows, then Cancel if it is still
    // there; what the box showed first and after each OK is kept.
    void Answer(const std::vector<std::string>& addresses) {
        When([] { return AddressDialog() != nullptr; },
             [this, addresses] {
                 QWidget* dialog = AddressDialog();
                 auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtBaseUrl"));
                 auto* buttons = dialog->findChild<QDialogButtonBox*>();
                 shown_.push_back(edit->text());
                 for (const std::string& address : addresses) {
                     edit->setText(QString::fromStdString(address));
                     QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                     shown_.push_back(dialog->isVisible() ? edit->text() : QStringLiteral("(closed)"));
                     if (!dialog->isVisible()) {
                         return;
                     }
                 }
                 QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
             });
    }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const ScriptedDialogs::Shown& box : dialogs_.shown) {
            kinds.push_back(box.kind);
        }
        return kinds;
    }

    TestSite site_;
    TestSite other_;
    TestSite failing_;
    std::vector<QString> shown_;
};

// A failed fetch from the address given changes nothing shown or saved and leaves the dialog up
// with the address typed; the next one that brings both lists is saved and its lists are shown.
TEST_F(SiteAddressWindowTest, TheContextMenuChangesTheSiteTogetherWithItsLists) {
    struct Case {
        const char* name;
        bool thenAnother;
    };
    for (const Case c : {Case{"a failure, then Cancel", false}, Case{"a failure, then a site that answers", true}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        dialogs_.shown.clear();
        shown_.clear();
        const std::string settings = "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n";
        WriteFile(SettingsPath(), settings);
        Open();
        const QList<QAction*> entries = W().actions();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0]->text(), Q(u8"一覧を更新..."));
        EXPECT_EQ(entries[1]->text(), Q(u8"サイトのアドレス..."));
        EXPECT_EQ(entries[1], Find<QAction>(W(), "actSiteAddress"));
        PickArea(13);
        const std::vector<std::string> before = EntryCaptions();
        ASSERT_FALSE(before.empty());

        std::vector<std::string> addresses = {failing_.BaseUrl()};
        if (c.thenAnother) {
            addresses.push_back(other_.BaseUrl());
        }
        Answer(addresses);
        entries[1]->trigger();

        const QString failing = QString::fromStdString(failing_.BaseUrl());
        ASSERT_GE(shown_.size(), 2u);
        EXPECT_EQ(shown_[0], QString::fromStdString(site_.BaseUrl()));
        EXPECT_EQ(shown_[1], failing);
        ASSERT_FALSE(dialogs_.shown.empty());
        EXPECT_EQ(dialogs_.shown[0].kind, "exception");
        EXPECT_TRUE(dialogs_.shown[0].text.contains(QString::fromStdString(failing_.Url("/G003/"))));
        PickArea(13);
        if (c.thenAnother) {
            EXPECT_EQ(shown_.back(), QStringLiteral("(closed)"));
            EXPECT_EQ(Kinds(), (std::vector<std::string>{"exception", "message"}));
            EXPECT_EQ(ReadBaseUrl(ProgramFolder(Folder())), other_.BaseUrl());
            EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{"山の手"}));
        } else {
            EXPECT_EQ(Kinds(), (std::vector<std::string>{"exception"}));
            EXPECT_EQ(ReadFile(SettingsPath()), settings);
            EXPECT_EQ(EntryCaptions(), before);
        }
        EXPECT_EQ(site_.RequestCount(), 0u);
        failing_.ClearRequests();
        other_.ClearRequests();
    }
}

// The first start's dialog keeps no address whose lists did not come.
TEST_F(SiteAddressWindowTest, TheFirstStartKeepsNoAddressWhoseListsDidNotCome) {
    Sql("DELETE FROM T02_GROUP; DELETE FROM T03_DISH;");
    dialogs_.answers.push_back(true);
    Answer({failing_.BaseUrl()});
    Open();
    EXPECT_EQ(shown_, (std::vector<QString>{QString(), QString::fromStdString(failing_.BaseUrl())}));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"question", "exception"}));
    EXPECT_EQ(ReadBaseUrl(ProgramFolder(Folder())), "");
    EXPECT_TRUE(Nodes().empty());
    EXPECT_GT(failing_.RequestCount(), 0u);
    EXPECT_TRUE(W().isVisible());
}

// Both list fetches of the window, the context menu's refresh and the address dialog's, wait before
// a page's next try on the clock the window was made with and trust the certificates it was given.
TEST_F(SiteAddressWindowTest, EveryListFetchTakesTheWindowsClockAndLimits) {
    TestSite retrying;
    ServeMasters(retrying, true);
    // A page the site may give later: tried again after 10, 30 and 90 s, then the fetch gives up.
    retrying.ServeBody("/G003/", "<h1>err</h1>", 500);
    TempFolder certificates;
    // Trusted only through the window's own limits: nothing in the environment names it.
    TestSite tls(MakeTestCertificate(certificates.Path()));
    ServeMasters(tls, true);
    DrivenClock clock;
    tuning_.fetch.retryClock = &clock;
    tuning_.fetch.limits.caFile = certificates.File("site-cert.pem");

    struct Case {
        const char* name;
        bool addressDialog;
        const char* subArea; // Tokyo's one sub-area on the https site: each case's own
    };
    for (const Case c :
         {Case{"the context menu's refresh", false, "山の手"}, Case{"the address dialog", true, "下町"}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        dialogs_.shown.clear();
        shown_.clear();
        retrying.ClearRequests();
        tls.ClearRequests();
        tls.ServeBody("/SA13/", std::string("<label class=\"samaSelectLinkBox\">\n<span>") + c.subArea +
                                    "</span>\n<input type=\"radio\" name=\"sa\" value=\"A1390\" />\n</label>\n");
        const int waitedBefore = clock.SecondsWaited();
        WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site_.BaseUrl() + "\r\n");
        Open();
        PickArea(13);
        const std::vector<std::string> before = EntryCaptions();
        ASSERT_NE(before, (std::vector<std::string>{c.subArea}));

        if (c.addressDialog) {
            Answer({retrying.BaseUrl(), tls.BaseUrl()});
            Find<QAction>(W(), "actSiteAddress")->trigger();
            EXPECT_EQ(shown_.back(), QStringLiteral("(closed)"));
        } else {
            WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + retrying.BaseUrl() + "\r\n");
            Find<QAction>(W(), "actUpdateLists")->trigger();
            WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + tls.BaseUrl() + "\r\n");
            Find<QAction>(W(), "actUpdateLists")->trigger();
        }
        EXPECT_EQ(clock.SecondsWaited() - waitedBefore, 10 + 30 + 90);
        const std::vector<RecordedRequest> requests = retrying.Requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const RecordedRequest& request) { return request.path == "/G003/"; }),
                  4);
        EXPECT_EQ(Kinds(), (std::vector<std::string>{"exception", "message"}));
        ASSERT_EQ(dialogs_.shown.size(), 2u);
        EXPECT_TRUE(dialogs_.shown[0].text.contains(QString::fromStdString(retrying.Url("/G003/"))));
        EXPECT_EQ(dialogs_.shown[1].text, Q(u8"完了"));
        EXPECT_EQ(ReadBaseUrl(ProgramFolder(Folder())), tls.BaseUrl());
        PickArea(13);
        EXPECT_EQ(EntryCaptions(), (std::vector<std::string>{c.subArea}));
        EXPECT_GT(tls.RequestCount(), 0u);
        EXPECT_EQ(site_.RequestCount(), 0u);
        // The clock goes with this test: no window is left to fetch with it.
        window_.reset();
    }
}

TEST_F(WindowTest, ReturnAndEnterPressTheFocusedButton) {
    struct Case {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char8_t* box; // the text of the box the press brings; nullptr: nothing happens
    };
    const Case cases[] = {
        {"btnClear", Qt::Key_Return, Qt::NoModifier, u8"設定した条件を初期化します。\nよろしいですか？"},
        {"btnClear", Qt::Key_Enter, Qt::KeypadModifier, u8"設定した条件を初期化します。\nよろしいですか？"},
        {"btnAction", Qt::Key_Return, Qt::NoModifier, u8"取得する店舗地域を１つ以上選択してください。"},
        {"btnAction", Qt::Key_Enter, Qt::KeypadModifier, u8"取得する店舗地域を１つ以上選択してください。"},
        {"btnClear", Qt::Key_Return, Qt::ControlModifier, nullptr},
        {"btnClear", Qt::Key_Space, Qt::NoModifier, u8"設定した条件を初期化します。\nよろしいですか？"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.key));
        dialogs_.shown.clear();
        dialogs_.answers = {false};
        QPushButton* button = Find<QPushButton>(W(), c.button);
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, c.key, c.modifiers);
        if (c.box == nullptr) {
            EXPECT_TRUE(dialogs_.shown.empty());
        } else {
            ASSERT_EQ(dialogs_.shown.size(), 1u);
            EXPECT_EQ(dialogs_.shown[0].text, Q(c.box));
        }
    }
}

// The real boxes and dialogs, over the window.
class RealDialogsTest : public WindowTest {
protected:
    RealDialogsTest() : translation_(LoadStandardTranslation()) {}

    // Where a modal dialog showed: whether it stood centred over the window (frame to frame) and
    // over which widget; closes it.
    struct Placement {
        bool seen = false;
        QWidget* parent = nullptr;
        QPoint offset; // its centre less the window's
    };
    void Measure(Placement& placement, const std::function<bool(QWidget*)>& which) {
        When(
            [which] {
                return QApplication::activeModalWidget() != nullptr && which(QApplication::activeModalWidget());
            },
            [this, &placement] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                placement.seen = true;
                placement.parent = dialog->parentWidget();
                placement.offset = dialog->frameGeometry().center() - W().frameGeometry().center();
                dialog->reject();
            });
    }

    QtDialogs real_;
    std::unique_ptr<QTranslator> translation_;
};

bool IsMessageBox(QWidget* widget) {
    return qobject_cast<QMessageBox*>(widget) != nullptr;
}

TEST_F(RealDialogsTest, BoxesStandCentredOverTheWindowEvenWithoutAParent) {
    struct Case {
        const char* name;
        std::function<void(QtDialogs&, QWidget&)> show;
    };
    const Case cases[] = {
        {"information with the window",
         [](QtDialogs& d, QWidget& w) { d.Information(&w, Q(u8"本文"), Q(u8"見出し")); }},
        {"information without a parent",
         [](QtDialogs& d, QWidget&) { d.Information(nullptr, Q(u8"本文"), Q(u8"見出し")); }},
        {"message without a parent", [](QtDialogs& d, QWidget&) { d.Message(nullptr, Q(u8"完了")); }},
        {"question without a parent",
         [](QtDialogs& d, QWidget&) { d.Question(nullptr, Q(u8"本文"), Q(u8"見出し"), true); }},
        // The general error display, as the list fetch's failure shows it.
        {"error", [](QtDialogs& d, QWidget&) { d.Exception(Q(u8"ページを取得できませんでした")); }},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As after the progress dialog has gone: no window of the program is active.
        QApplication::setActiveWindow(nullptr);
        Placement placement;
        Measure(placement, IsMessageBox);
        c.show(real_, W());
        ASSERT_TRUE(placement.seen);
        EXPECT_EQ(placement.parent, &W());
        EXPECT_LE(placement.offset.manhattanLength(), 2) << placement.offset.x() << "," << placement.offset.y();
    }
}

TEST_F(RealDialogsTest, TheListFetchesDialogsStandOverTheWindow) {
    TestSite site;
    ServeMasters(site, false);
    site.Stall("/SA13/", std::chrono::seconds(30));
    WriteFile(SettingsPath(), "[Site]\r\nBaseUrl=" + site.BaseUrl() + "\r\n");
    Open();
    Placement progress;
    When([&site] { return ProgressShown() != nullptr && !site.Requests().empty(); },
         [this, &progress] {
             QProgressDialog* dialog = ProgressShown();
             progress.seen = true;
             progress.parent = dialog->parentWidget();
             progress.offset = dialog->frameGeometry().center() - W().frameGeometry().center();
             QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
         });
    Find<QAction>(W(), "actUpdateLists")->trigger();
    ASSERT_TRUE(progress.seen);
    EXPECT_EQ(progress.parent, &W());
    EXPECT_LE(progress.offset.manhattanLength(), 2);

    Placement address;
    Measure(address, [](QWidget* widget) { return widget->objectName() == QStringLiteral("dlgSiteAddress"); });
    Find<QAction>(W(), "actSiteAddress")->trigger();
    ASSERT_TRUE(address.seen);
    EXPECT_EQ(address.parent, &W());
    EXPECT_LE(address.offset.manhattanLength(), 2);
}

// Texts a Japanese user reads: no Latin letters once the accelerator marks "(&X)" are left out.
bool Japanese(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
    return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

TEST_F(RealDialogsTest, TheSaveDialogSpeaksJapaneseAndItsColumnsFit) {
    const std::string place = Folder() + "place";
    std::filesystem::create_directories(place + "/サブフォルダ");
    WriteFile(place + "/list.csv", "a,b\r\n");
    Open();
    QString title;
    When(
        [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return false;
            }
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            return view != nullptr && view->model()->rowCount(view->rootIndex()) == 2;
        },
        [this, &place, &title] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            title = dialog->windowTitle();
            EXPECT_EQ(dialog->parentWidget(), &W());
            // A file dialog of the desktop's platform theme may take its place.
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            const QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString header = model->headerData(column, Qt::Horizontal).toString();
                EXPECT_TRUE(Japanese(header)) << header.toStdString();
            }
            std::map<QString, QStringList> rows;
            for (int row = 0; row < 2; ++row) {
                QStringList cells;
                for (int column = 1; column < 4; ++column) {
                    cells << model->index(row, column, view->rootIndex()).data().toString();
                }
                rows[model->index(row, 0, view->rootIndex()).data().toString()] = cells;
            }
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[Q(u8"サブフォルダ")].value(1), Q(u8"フォルダー"));
            EXPECT_EQ(rows[QStringLiteral("list.csv")].value(0), Q(u8"5 バイト"));
            EXPECT_EQ(rows[QStringLiteral("list.csv")].value(1), Q(u8"CSV ファイル"));
            const QRegularExpression time(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}$"));
            for (const auto& [name, cells] : rows) {
                EXPECT_TRUE(time.match(cells.value(2)).hasMatch()) << cells.value(2).toStdString();
            }
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->isVisible()) {
                    EXPECT_TRUE(Japanese(label->text())) << label->text().toStdString();
                }
            }
            for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                if (button->isVisible()) {
                    EXPECT_TRUE(Japanese(button->text() + button->toolTip()))
                        << button->text().toStdString() << " " << button->toolTip().toStdString();
                }
            }
            // Every column shows what it holds, and all of them fit side by side.
            const QHeaderView* header = view->header();
            const QAbstractItemView* items = view;
            for (int column = 1; column < 4; ++column) {
                EXPECT_GE(header->sectionSize(column), items->sizeHintForColumn(column)) << column;
                EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
            }
            EXPECT_LE(header->length(), view->viewport()->width());
            EXPECT_GE(header->sectionSize(0), items->sizeHintForColumn(0));
            // The dialog still does its work through the Japanese details.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("new.csv"));
            static_cast<QDialog*>(dialog)->accept();
        });
    const QString chosen = real_
                               .SaveFileName(&W(), Q(u8"取得情報の保存先を指定してください"),
                                             QString::fromStdString(place + "/out.csv"), OutputKind::Sjis)
                               .path;
    EXPECT_EQ(title, Q(u8"取得情報の保存先を指定してください"));
    EXPECT_EQ(chosen, QString::fromStdString(place + "/new.csv"));
}

// The types of the save dialog are the kinds of output, the one given chosen; picking another
// with the keyboard gives the proposed name that type's extension, and the type picked comes back.
TEST_F(RealDialogsTest, TheSaveDialogsTypeDecidesTheKindAndTheNamesExtension) {
    const std::string place = Folder() + "place";
    std::filesystem::create_directories(place);
    Open();
    QStringList types;
    QStringList names;
    When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [&types, &names] {
             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
             auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
             auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
             if (combo == nullptr || name == nullptr) {
                 ADD_FAILURE() << "not Qt's own dialog";
                 dialog->reject();
                 return;
             }
             for (int item = 0; item < combo->count(); ++item) {
                 types << combo->itemText(item);
             }
             names << combo->currentText() + QLatin1Char('|') + name->text();
             for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
                 QTest::keyClick(combo, key);
                 names << combo->currentText() + QLatin1Char('|') + name->text();
             }
             static_cast<QDialog*>(dialog)->accept();
         });
    const SaveChoice chosen = real_.SaveFileName(&W(), Q(u8"取得情報の保存先を指定してください"),
                                                 QString::fromStdString(place + "/list.csv"), OutputKind::Utf8);
    EXPECT_EQ(types, (QStringList{Q(u8"CSVファイル Shift-JIS (*.csv)"), Q(u8"CSVファイル UTF-8 (*.csv)"),
                                  Q(u8"Excel ブック (*.xlsx)")}));
    EXPECT_EQ(names,
              (QStringList{Q(u8"CSVファイル UTF-8 (*.csv)|list.csv"), Q(u8"Excel ブック (*.xlsx)|list.xlsx"),
                           Q(u8"CSVファイル UTF-8 (*.csv)|list.csv"), Q(u8"CSVファイル Shift-JIS (*.csv)|list.csv"),
                           Q(u8"CSVファイル UTF-8 (*.csv)|list.csv"), Q(u8"Excel ブック (*.xlsx)|list.xlsx")}));
    EXPECT_EQ(chosen.path, QString::fromStdString(place + "/list.xlsx"));
    EXPECT_EQ(chosen.kind, OutputKind::Xlsx);
}

// Sets an environment variable for the life of the object (nothing: removes it).
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::optional<std::string>& value)
        : name_(name), before_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        value ? qputenv(name, QByteArray::fromStdString(*value)) : qunsetenv(name);
    }
    ~EnvironmentValue() { before_ ? qputenv(name_, *before_) : qunsetenv(name_); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> before_;
};

// The desktop's own answer, through xdg-mime, in folders of the test's own: an application for CSV
// files or none.
TEST(DesktopApplicationTest, TheDesktopsMimeDefaultsDecide) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        GTEST_SKIP() << "no xdg-mime (package xdg-utils)";
    }
    TempFolder home;
    std::vector<std::unique_ptr<EnvironmentValue>> environment;
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::optional<std::string>>>{{"XDG_CONFIG_HOME", home.File("config")},
                                                                         {"XDG_CONFIG_DIRS", home.File("config-dirs")},
                                                                         {"XDG_DATA_HOME", home.File("data")},
                                                                         {"XDG_DATA_DIRS", home.File("data-dirs")},
                                                                         {"XDG_CURRENT_DESKTOP", std::nullopt},
                                                                         {"DESKTOP_SESSION", std::nullopt},
                                                                         {"KDE_FULL_SESSION", std::nullopt},
                                                                         {"GNOME_DESKTOP_SESSION_ID", std::nullopt}}) {
        environment.push_back(std::make_unique<EnvironmentValue>(name, value));
    }
    std::filesystem::create_directories(home.File("data/applications"));
    std::filesystem::create_directories(home.File("config"));
    const std::string csv = home.File("list.csv");
    WriteFile(csv, "a,b\r\n");

    EXPECT_FALSE(DesktopHasApplicationFor(QString::fromStdString(csv)));
    // Nothing is started when nothing would open it.
    QtDialogs real;
    QObject window;
    int notOpened = 0;
    real.OpenDocument(QString::fromStdString(csv), &window, [&notOpened] { ++notOpened; });
    EXPECT_EQ(notOpened, 1);

    WriteFile(home.File("data/applications/zbg-test-viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %f\nMimeType=text/csv;text/plain;\n");
    // As xdg-open finds the type: by name, or by content where a desktop sniffs it.
    WriteFile(home.File("config/mimeapps.list"), "[Default Applications]\ntext/csv=zbg-test-viewer.desktop\n"
                                                 "text/plain=zbg-test-viewer.desktop\n");
    EXPECT_TRUE(DesktopHasApplicationFor(QString::fromStdString(csv)));
}

} // namespace
} // namespace zbg::test
