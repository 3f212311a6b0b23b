#include "shell/application.h"

#include <stdexcept>

#include <QStringDecoder>

#include "common/text.h"
#include "shell/app_title.h"
#include "shell/dialogs.h"

namespace zbg {
namespace {

// Messages come from SQLite (UTF-8) or from our own code (CP932).
QString MessageText(const char* message) {
    const QByteArray bytes(message);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromStdString(Cp932ToUtf8(bytes.toStdString()));
}

} // namespace

void ShowException(Dialogs& dialogs, std::exception_ptr exception) {
    QString message;
    if (!exception) {
        dialogs.Exception(message);
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        message = MessageText(e.what());
    } catch (...) {
        // Shown with an empty text.
    }
    dialogs.Exception(message);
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
        return false;
    }
}

} // namespace zbg
