#pragma once

// The application object. Its notify is the general error display: an exception that escapes an
// event handler is shown in a box, and the program goes on.

#include <exception>

#include <QApplication>

#include "common/result.h"

namespace zbg {

class Dialogs;

// Shows the exception's text (UTF-8) through dialogs; an exception that is not a std::exception
// shows an empty text.
void ShowException(Dialogs& dialogs, std::exception_ptr exception);

// Shows a failure of the core in the general error display, the box an escaped exception gets.
void ShowError(Dialogs& dialogs, const Error& error);
// The same for a step's result; nothing when it succeeded.
void ShowIfFailed(Dialogs& dialogs, const Result<void>& result);

class Application : public QApplication {
public:
    Application(int& argc, char** argv, Dialogs& dialogs);

    bool notify(QObject* receiver, QEvent* event) override;

    void SetErrorDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

private:
    Dialogs* dialogs_;
};

} // namespace zbg
