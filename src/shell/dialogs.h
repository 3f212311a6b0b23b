#pragma once

// Every message box and the save dialog of the window go through this seam: the program uses the
// real Qt boxes, tests script the answers. The real boxes stand centred over the program's window:
// over the parent given or, without one, over the modal dialog or window in front.

#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace zbg {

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
    // The save dialog with an overwrite prompt; the chosen path, or empty when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& fileName) = 0;
    // The application's general error display: an exception that escaped a handler, or a failure
    // of the core that the window shows the same way (a database's own message).
    virtual void Exception(const QString& message) = 0;
    // The question sound and the flashing of the window's taskbar button.
    virtual void Attention(QWidget* window) = 0;
    // Opens a file with the application the desktop associates with it; false when the desktop
    // names none for its type or the application could not be started.
    virtual bool OpenDocument(const QString& path) = 0;
};

// The real boxes: application modal, on top of other windows. The save dialog is Qt's own unless
// the desktop's platform theme offers its own; Qt's is made wholly Japanese (type names, sizes and
// times) with its columns as wide as their contents.
class QtDialogs : public Dialogs {
public:
    void Message(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text, const QString& caption) override;
    bool Question(QWidget* parent, const QString& text, const QString& caption, bool defaultNo) override;
    void DismissQuestions() override;
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& fileName) override;
    void Exception(const QString& message) override;
    void Attention(QWidget* window) override;
    bool OpenDocument(const QString& path) override;

private:
    std::vector<QPointer<QMessageBox>> openQuestions_;
};

// Whether the desktop names an application for the file's type, as xdg-open decides it: starting
// xdg-open counts as success even when it then finds nothing. True when there is no xdg-mime to ask.
bool DesktopHasApplicationFor(const QString& path);

} // namespace zbg
