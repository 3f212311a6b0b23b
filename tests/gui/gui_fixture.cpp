/*
 * Sets up the window tests: scripted answers for the dialog seam, an environment guard for the
 * session bus, text helpers, a fixture that opens a real window, and event-loop helpers. Every
 * scripted box passes through Record, which stores it and calls onShow before the box answers. A
 * question with the held text keeps the event loop running until DismissQuestions ends it.
 * WindowTest copies the seed database and loads masters.sql before any window exists. Open then
 * builds the window with tuning_, shows it and sends its start-up event, and the input helpers
 * click the check indicators where the style draws them.
 */
#include "gui_fixture.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>

#include "common/text.h"
#include "shell/application.h"
#include "store_fixture.h"
#include "taskbar/w7taskbar.h"
#include "widgets/controls.h"

namespace zbg::test {

// onShow runs after the append, so a hook reading shown finds this box as the last entry.
void ScriptedDialogs::Record(Shown box) {
    shown.push_back(std::move(box));
    if (onShow) {
        onShow(shown.back());
    }
}

void ScriptedDialogs::Message(QWidget*, const QString& text) {
    Record({"message", text, QString(), false});
}

void ScriptedDialogs::Information(QWidget*, const QString& text, const QString& caption) {
    Record({"information", text, caption, false});
}

bool ScriptedDialogs::Question(QWidget*, const QString& text, const QString& caption, bool defaultNo) {
    Record({"question", text, caption, defaultNo});
    // A question is held only when its text matches and no other question is already held.
    if (!heldQuestion.isEmpty() && text == heldQuestion && held_ == nullptr) {
        // A copy is kept because the "dismissed" record pushed into shown can reallocate the
        // vector, which would leave a pointer into it dangling.
        const Shown box = shown.back();
        held_ = &box;
        dismissed_ = false;
        // qWaitFor spins the event loop so the program can call DismissQuestions, for at most
        // 20000 ms.
        const bool dismissed = QTest::qWaitFor([this] { return dismissed_; }, 20000);
        held_ = nullptr;
        // A dismissed question answers No without using up a scripted answer. One left open
        // records a failure and falls through to the scripted answer.
        if (dismissed) {
            return false;
        }
        ADD_FAILURE() << "question left open: " << text.toStdString();
    }
    if (answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << text.toStdString();
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedDialogs::DismissQuestions() {
    // Only the first dismissal of a held question is recorded; with nothing held, or after it was
    // dismissed, the call does nothing.
    if (held_ != nullptr && !dismissed_) {
        dismissed_ = true;
        Record({"dismissed", held_->text, held_->caption, held_->defaultNo});
    }
}

SaveChoice ScriptedDialogs::SaveFileName(QWidget*, const QString& title, const QString& fileName, OutputKind kind) {
    // The recorded text has the form "title|kind's name|proposed name" so tests can compare all
    // three in one string.
    Record({"save", title + QStringLiteral("|") + QString::fromLatin1(KindName(kind)) + QStringLiteral("|") + fileName,
            title, false});
    // An empty SaveChoice stands for cancel, and kinds is left untouched because only a scripted
    // file name consumes one.
    if (fileNames.empty()) {
        return {};
    }
    SaveChoice choice{fileNames.front(), kind};
    fileNames.pop_front();
    if (!kinds.empty()) {
        choice.kind = kinds.front();
        kinds.pop_front();
    }
    return choice;
}

void ScriptedDialogs::Exception(const QString& message) {
    Record({"exception", message, QString(), false});
}

void ScriptedDialogs::Attention(QWidget* /*window*/) {
    Record({"attention", QString(), QString(), false});
}

// Records the file instead of launching an application.
void ScriptedDialogs::OpenDocument(const QString& path, QObject* context, std::function<void()> notOpened) {
    Record({"open", path, QString(), false});
    // With no application, notOpened is called before OpenDocument returns. A failed launch is
    // queued on context, so it runs from the event loop later, and Qt drops it if context is
    // destroyed first.
    if (!documentsOpen) {
        notOpened();
    } else if (launchFails) {
        QMetaObject::invokeMethod(context, std::move(notOpened), Qt::QueuedConnection);
    }
}

SessionBusAddress::SessionBusAddress(const QString& address)
    : saved_(qgetenv("DBUS_SESSION_BUS_ADDRESS")), had_(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
}

SessionBusAddress::~SessionBusAddress() {
    ReleaseTaskbarAPI();
    if (had_) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved_);
    } else {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

std::string Sj(const char8_t* utf8) {
    // The char8_t literal's bytes are read as a plain char string and converted to CP932 bytes.
    return ToCp932(reinterpret_cast<const char*>(utf8)).takeBytes();
}

QString Q(const char8_t* utf8) {
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8));
}

namespace {

std::string ReadText(const std::string& path) {
    return ReadFile(path);
}

} // namespace

WindowTest::WindowTest() {
    // The database must be in place before Sql, which opens this file.
    std::filesystem::copy_file(ZBG_SEED_DB, folder_.File("db/zbg_data.db"));
    Sql(ReadText(std::string(ZBG_TEST_DATA_DIR) + "/gui/masters.sql"));
    // The shared application then reports its general errors as "exception" records in dialogs_.
    static_cast<Application*>(QApplication::instance())->SetErrorDialogs(dialogs_);
}

WindowTest::~WindowTest() {
    // The window goes first, while the folder, dialogs and bus guard it may use still exist.
    window_.reset();
}

void WindowTest::Sql(const std::string& sql) const {
    ExecSql(folder_.File("db/zbg_data.db"), sql);
}

MainWindow& WindowTest::Open(const std::function<void(MainWindow&)>& prepare) {
    window_ = std::make_unique<MainWindow>(ProgramFolder(folder_.Path()), dialogs_, tuning_);
    if (prepare) {
        prepare(*window_);
    }
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QApplication::setActiveWindow(window_.get());
    // The start-up event posted by the show.
    QCoreApplication::sendPostedEvents(window_.get(), UM_STARTUP);
    return *window_;
}

QRect CheckIndicatorRect(QAbstractItemView* view, const QModelIndex& index) {
    // The probe exposes the protected initStyleOption, so the option carries the index's check
    // state and the style returns the indicator's rectangle as drawn.
    struct OptionProbe : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    } probe;
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    option.font = view->font();
    probe.initStyleOption(&option, index);
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}

void WindowTest::ClickNodeBox(QTreeWidgetItem* node) {
    QTreeWidget* tree = Find<CheckTreeWidget>(W(), "TreeView");
    tree->scrollToItem(node);
    const QRect box = CheckIndicatorRect(tree, tree->indexFromItem(node));
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

void WindowTest::ClickEntryBox(int row) {
    QListWidget* list = Find<QListWidget>(W(), "clstArea");
    QListWidgetItem* entry = list->item(row);
    ASSERT_NE(entry, nullptr);
    list->scrollToItem(entry);
    const QRect box = CheckIndicatorRect(list, list->indexFromItem(entry));
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

void WindowTest::PressSpace(QWidget* widget) {
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Space);
}

void WindowTest::ClickCheckBox(QWidget* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void WindowTest::PickArea(int index) {
    QComboBox* combo = Find<QComboBox>(W(), "cmbArea");
    ASSERT_GE(index, 0);
    ASSERT_LT(index, combo->count());
    combo->setFocus();
    // The box moves one item with the arrow keys and reports each move as the user's pick.
    if (index == 0) {
        combo->setCurrentIndex(1);
        QTest::keyClick(combo, Qt::Key_Up);
    } else {
        combo->setCurrentIndex(index - 1);
        QTest::keyClick(combo, Qt::Key_Down);
    }
    ASSERT_EQ(combo->currentIndex(), index);
}

std::string WindowTest::NodeStates() {
    std::string states;
    for (QTreeWidgetItem* node : Nodes()) {
        // A partly checked genre counts as '1'; the entries below count only Checked.
        states += node->checkState(0) != Qt::Unchecked ? '1' : '0';
    }
    return states;
}

std::string WindowTest::EntryStates() {
    std::string states;
    for (int i = 0; i < Find<QListWidget>(W(), "clstArea")->count(); ++i) {
        states += Find<QListWidget>(W(), "clstArea")->item(i)->checkState() == Qt::Checked ? '1' : '0';
    }
    return states;
}

std::vector<std::string> WindowTest::EntryCaptions() {
    std::vector<std::string> captions;
    for (int i = 0; i < Find<QListWidget>(W(), "clstArea")->count(); ++i) {
        captions.push_back(Find<QListWidget>(W(), "clstArea")->item(i)->text().toStdString());
    }
    return captions;
}

std::vector<QTreeWidgetItem*> WindowTest::Nodes() {
    QTreeWidget* tree = Find<QTreeWidget>(W(), "TreeView");
    std::vector<QTreeWidgetItem*> nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* genre = tree->topLevelItem(i);
        nodes.push_back(genre);
        for (int j = 0; j < genre->childCount(); ++j) {
            nodes.push_back(genre->child(j));
        }
    }
    return nodes;
}

QTreeWidgetItem* WindowTest::Node(int index) {
    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    // A bad index is reported here, and at() then throws std::out_of_range, which ends the test.
    EXPECT_LT(static_cast<std::size_t>(index), nodes.size());
    return nodes.at(static_cast<std::size_t>(index));
}

void When(std::function<bool()> ready, std::function<void()> act) {
    // The timer polls every 10 ms from whatever event loop is dispatching, and it deletes itself
    // once act has run or the deadline has passed.
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, ready = std::move(ready), act = std::move(act)] {
        if (ready()) {
            // It is stopped before act, so a modal loop that act opens cannot fire it again.
            timer->stop();
            timer->deleteLater();
            act();
        } else if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the awaited state never came";
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

QProgressDialog* ProgressShown() {
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    // A modal widget that is not a visible progress dialog gives nullptr.
    return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

int RunUntilEnd(int boundMs) {
    QTimer bound;
    bound.setSingleShot(true);
    // If nothing ends the loop in time, exec returns 2; bound is destroyed on return, so it cannot
    // fire afterwards.
    QObject::connect(&bound, &QTimer::timeout, &bound, [] { QCoreApplication::exit(2); });
    bound.start(boundMs);
    return QApplication::exec();
}

} // namespace zbg::test
