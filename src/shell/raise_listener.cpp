#include "shell/raise_listener.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include "shell/single_instance.h"
#include "shell/x11_activation.h"

namespace zbg {
namespace {

// A connection that sends nothing is dropped after this long.
constexpr int kIdleMs = 1000;

} // namespace

RaiseListener::RaiseListener(const std::string& socketPath, std::function<void(const std::string& token)> onRaise,
                             QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), onRaise_(std::move(onRaise)) {
    const QString path = QString::fromStdString(socketPath);
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(path)) {
        connect(server_, &QLocalServer::newConnection, this, &RaiseListener::Accept);
    }
}

RaiseListener::~RaiseListener() {
    server_->close();
}

bool RaiseListener::Listening() const {
    return server_->isListening();
}

void RaiseListener::Accept() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { Read(connection); });
        // A client that went before its line end still asked; what it sent is read first.
        connect(connection, &QLocalSocket::disconnected, this, [this, connection] { Read(connection); });
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QTimer::singleShot(kIdleMs, connection, [connection] { connection->abort(); });
        if (connection->bytesAvailable() > 0) {
            Read(connection);
        }
    }
}

void RaiseListener::Read(QLocalSocket* connection) {
    const QByteArray request = connection->peek(kRaiseRequestMax + 1);
    const bool whole = request.contains('\n') || request.size() > kRaiseRequestMax ||
                       connection->state() != QLocalSocket::ConnectedState;
    if (!whole || request.isEmpty()) {
        return;
    }
    disconnect(connection, nullptr, this, nullptr);
    connection->abort();
    connection->deleteLater();
    std::string token;
    if (!ReadRaiseRequest(request.toStdString(), token)) {
        return;
    }
    if (onRaise_) {
        onRaise_(token);
    }
}

void RaiseProgramWindow(const std::string& token) {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr) {
        window = QApplication::activeWindow();
    }
    if (window == nullptr) {
        for (QWidget* topLevel : QApplication::topLevelWidgets()) {
            // Qt::Popup shares its Window bit with every top-level: the type tells them apart.
            if (topLevel->isVisible() && topLevel->isWindow() && topLevel->windowType() != Qt::Popup) {
                window = topLevel;
                break;
            }
        }
    }
    if (window == nullptr) {
        return;
    }
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    // Qt's own requests carry the time of this program's last X event, which a window manager
    // refuses once the user has worked in another window since.
    if (ActivateOnX11(window, token)) {
        return;
    }
    window->raise();
    window->activateWindow();
}

} // namespace zbg
