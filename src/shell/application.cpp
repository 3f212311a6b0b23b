/*
 * Shows failures in the error box: ShowException rethrows a captured exception to read its text,
 * ShowError and ShowIfFailed show a core failure's text, and Application's notify catches anything
 * an event handler throws so the event loop goes on.
 */
#include "shell/application.h"

#include <stdexcept>

#include "shell/app_title.h"
#include "shell/dialogs.h"
#include "widgets/qt_text.h"

namespace zbg {

void ShowException(Dialogs& dialogs, std::exception_ptr exception) {
    QString message;
    if (!exception) {
        dialogs.Exception(message);
        return;
    }
    try {
        // Rethrowing is how the text inside an exception_ptr is reached; a null one was handled
        // above, since it cannot be rethrown.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Shown with an empty text.
    }
    dialogs.Exception(message);
}

void ShowError(Dialogs& dialogs, const Error& error) {
    dialogs.Exception(FromUtf8(error.text));
}

void ShowIfFailed(Dialogs& dialogs, const Result<void>& result) {
    if (!result) {
        ShowError(dialogs, result.error());
    }
}

Application::Application(int& argc, char** argv, Dialogs& dialogs) : QApplication(argc, argv), dialogs_(&dialogs) {
    setApplicationName(QString::fromUtf8(kAppTitle));
    setDesktopFileName(QStringLiteral("zbg"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(*dialogs_, std::current_exception());
        // The event counts as not handled.
        return false;
    }
}

} // namespace zbg
