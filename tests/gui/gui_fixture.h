#pragma once

// A real window over a real database in a temporary program folder, with scripted dialogs.

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QProgressDialog>
#include <QTreeWidgetItem>
#include <QWidget>

#include <gtest/gtest.h>

#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "temp_folder.h"

namespace zbg::test {

// Answers of the dialog seam, and a record of every box shown.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        // "message", "information", "question", "save", "exception", "attention", "open", and
        // "dismissed" when a held question was closed by the program; a save dialog's text is
        // "title|kind's name|proposed name"
        std::string kind;
        QString text;
        QString caption;
        bool defaultNo = false;
    };

    void Message(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text, const QString& caption) override;
    bool Question(QWidget* parent, const QString& text, const QString& caption, bool defaultNo) override;
    void DismissQuestions() override;
    SaveChoice SaveFileName(QWidget* parent, const QString& title, const QString& fileName, OutputKind kind) override;
    void Exception(const QString& message) override;
    void Attention(QWidget* window) override;
    void OpenDocument(const QString& path, QObject* context, std::function<void()> notOpened) override;

    // The next answers to questions (true = Yes) and save dialogs; an unscripted question fails the
    // test and answers No, an unscripted save dialog answers cancel. A save dialog answers the next
    // of kinds as the type chosen, or the type it was opened with when none is scripted.
    std::deque<bool> answers;
    std::deque<QString> fileNames;
    std::deque<OutputKind> kinds;
    // What opening a file answers: whether the desktop had an application for it (false: said at
    // once), and whether its launcher then reported that none could be started (said later, from
    // the event loop, as the launcher's end comes).
    bool documentsOpen = true;
    bool launchFails = false;
    std::vector<Shown> shown;
    // Called with every box as it is shown, before it answers.
    std::function<void(const Shown&)> onShow;
    // A question with this text stays open, the event loop running, as a user who does not answer
    // leaves it, until the program dismisses it (it then answers No). Left open 20 s, it fails the
    // test and takes its scripted answer.
    QString heldQuestion;

private:
    void Record(Shown box);

    const Shown* held_ = nullptr;
    bool dismissed_ = false;
};

// Points the session bus address somewhere for the life of the object, and drops the taskbar's
// connection when it goes.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const QString& address);
    ~SessionBusAddress();
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    QByteArray saved_;
    bool had_;
};

// An address where no bus listens.
inline const QString kNoSessionBus = QStringLiteral("unix:path=/nonexistent/zbg-no-bus");

// The window's control of this objectName. A missing one fails the test, which the exception then ends.
template <class Control>
Control* Find(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) {
        ADD_FAILURE() << "no " << Control::staticMetaObject.className() << " named " << name;
        throw std::runtime_error(std::string("missing control ") + name);
    }
    return control;
}

// CP932 bytes of a UTF-8 literal.
std::string Sj(const char8_t* utf8);
QString Q(const char8_t* utf8);

class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    // Runs raw SQL on the test database with a connection of its own.
    void Sql(const std::string& sql) const;
    std::string SettingsPath() const { return folder_.File("db/zbg.ini"); }
    const std::string& Folder() const { return folder_.Path(); }

    // Creates the window with tuning_, shows it and lets its start-up event run; prepare sees the
    // window before it is shown.
    MainWindow& Open(const std::function<void(MainWindow&)>& prepare = {});
    MainWindow& W() { return *window_; }

    // Real input.
    void ClickNodeBox(QTreeWidgetItem* node);
    void ClickEntryBox(int row);
    void PressSpace(QWidget* widget);
    void ClickCheckBox(QWidget* box);
    void PickArea(int index); // the user picks item index of cmbArea with the keyboard

    // Node states as "1"/"0" per node in index order; entry states likewise.
    std::string NodeStates();
    std::string EntryStates();
    std::vector<std::string> EntryCaptions();
    QTreeWidgetItem* Node(int index);
    // The tree's nodes in index order: each genre followed by its sub-genres.
    std::vector<QTreeWidgetItem*> Nodes();

    // Window tests never reach the session bus of whoever runs them.
    SessionBusAddress noBus_{kNoSessionBus};
    TempFolder folder_;
    ScriptedDialogs dialogs_;
    // What the next window's runs and fetches are made with: the program's own values unless a test
    // sets its pauses, clock or probe before Open; a clock or probe named here outlives their use.
    RunTuning tuning_;
    std::unique_ptr<MainWindow> window_;
};

// The check box rectangle of an item, in the view's viewport coordinates.
QRect CheckIndicatorRect(QAbstractItemView* view, const QModelIndex& index);

// Calls act once ready() holds, from whatever event loop runs by then (a modal dialog's, the
// refresh's wait); gives up with a failure after 20 s.
void When(std::function<bool()> ready, std::function<void()> act);
// The list refresh's progress dialog while it is shown.
QProgressDialog* ProgressShown();

// Runs the application's message loop until the program ends it; the exit code (2 when nothing
// ended it within the bound).
int RunUntilEnd(int boundMs);

} // namespace zbg::test
