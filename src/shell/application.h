#pragma once

// The application object. Its notify is the general error display: an exception that escapes an
// event handler is shown in a box, and the program goes on.

#include <exception>

#include <QApplication>

namespace zbg {

class Dialogs;

// Shows the exception's text through dialogs; an exception that is not a std::exception shows
// an empty text.
void ShowException(Dialogs& dialogs, std::exception_ptr exception);

class Application : public QApplication {
public:
    Application(int& argc, char** argv, Dialogs& dialogs);

    bool notify(QObject* receiver, QEvent* event) override;

    void SetErrorDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

private:
    Dialogs* dialogs_;
};

} // namespace zbg
