#pragma once

// Every message box and the save dialog of the window go through this seam: the program uses the
// real Qt boxes, tests script the answers. The real boxes stand centred over the program's window:
// over the parent given or, without one, over the modal dialog or window in front.

#include <chrono>
#include <functional>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "harvest/output_kind.h"

class QObject;
class QWidget;

namespace zbg {

// What the save dialog gave: the path, empty when cancelled, and the kind of the type chosen.
struct SaveChoice {
    QString path;
    OutputKind kind = OutputKind::Sjis;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A plain box: no icon, the application title as caption, OK button.
    virtual void Message(QWidget* parent, const QString& text) = 0;
    // Information icon, OK button.
    virtual void Information(QWidget* parent, const QString& text, const QString& caption) = 0;
    // Question icon, Yes and No; true only for Yes. defaultNo makes No the default button.
    virtual bool Question(QWidget* parent, const QString& text, const QString& caption, bool defaultNo) = 0;
    // Closes the questions that are open, each answering No; nothing when none is.
    virtual void DismissQuestions() = 0;
    // The save dialog of the output file, with an overwrite prompt: its types are the kinds of
    // output (output_types.h), kind's type chosen, fileName proposed.
    virtual SaveChoice SaveFileName(QWidget* parent, const QString& title, const QString& fileName,
                                    OutputKind kind) = 0;
    // The application's general error display: an exception that escaped a handler, or a failure
    // of the core that the window shows the same way (a database's own message).
    virtual void Exception(const QString& message) = 0;
    // The question sound and the flashing of the window's taskbar button.
    virtual void Attention(QWidget* window) = 0;
    // Opens a file with the application the desktop associates with it, without waiting for it.
    // notOpened comes on the window's thread when the desktop names none for the file's type (before
    // this returns) or the application could not be started (later, from the event loop), and not
    // once context has gone.
    virtual void OpenDocument(const QString& path, QObject* context, std::function<void()> notOpened) = 0;
};

// The real boxes: application modal, on top of other windows. The save dialog is Qt's own unless
// the desktop's platform theme offers its own; Qt's is made wholly Japanese (type names, sizes and
// times) with its columns as wide as their contents. Picking another type there gives the name the
// type's extension.
class QtDialogs : public Dialogs {
public:
    // launchGrace: how long the desktop's launcher may still report that it failed (tests shorten it).
    explicit QtDialogs(std::chrono::milliseconds launchGrace = kLaunchGrace) : launchGrace_(launchGrace) {}

    void Message(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text, const QString& caption) override;
    bool Question(QWidget* parent, const QString& text, const QString& caption, bool defaultNo) override;
    void DismissQuestions() override;
    SaveChoice SaveFileName(QWidget* parent, const QString& title, const QString& fileName, OutputKind kind) override;
    void Exception(const QString& message) override;
    void Attention(QWidget* window) override;
    void OpenDocument(const QString& path, QObject* context, std::function<void()> notOpened) override;

    // A launcher still running after this long has started the application: xdg-open without a
    // known desktop stays until the application closes.
    static constexpr std::chrono::milliseconds kLaunchGrace{5000};

private:
    std::chrono::milliseconds launchGrace_;
    std::vector<QPointer<QMessageBox>> openQuestions_;
};

// Moves window (a dialog as it is shown) so that it stands centred over the window of over, whole on
// the screen; nothing without over.
void CentreOver(QWidget& window, const QWidget* over);

// Whether the desktop names an application for the file's type, as xdg-open decides it: starting
// xdg-open counts as success even when it then finds nothing. True when there is no xdg-mime to ask.
bool DesktopHasApplicationFor(const QString& path);

// Starts the desktop's launcher (xdg-open, found on PATH) with the file as its one argument, no shell
// between, and watches it without waiting. started comes once, from the event loop and only while
// context lives: true when the launcher ended with success or is still running after grace; false
// when it could not be run or ended with a failure within grace (it then found no application it
// could start). A launcher still running when the program ends is left running.
void LaunchDocument(const QString& path, std::chrono::milliseconds grace, QObject* context,
                    std::function<void(bool started)> started);

} // namespace zbg
