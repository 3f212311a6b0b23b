#include "shell/raise_listener.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include "shell/single_instance.h"

namespace zbg {
namespace {

// A connection that sends nothing is dropped after this long.
constexpr int kIdleMs = 1000;

} // namespace

RaiseListener::RaiseListener(const std::string& socketPath, std::function<void()> onRaise, QObject* parent)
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
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QTimer::singleShot(kIdleMs, connection, [connection] { connection->abort(); });
        if (connection->bytesAvailable() > 0) {
            Read(connection);
        }
    }
}

void RaiseListener::Read(QLocalSocket* connection) {
    if (connection->state() != QLocalSocket::ConnectedState && connection->bytesAvailable() == 0) {
        return;
    }
    // One byte is the whole request; anything after it is not read.
    char request = 0;
    const bool raise = connection->read(&request, 1) == 1 && request == kRaiseRequest;
    disconnect(connection, &QLocalSocket::readyRead, this, nullptr);
    connection->abort();
    connection->deleteLater();
    if (raise && onRaise_) {
        onRaise_();
    }
}

void RaiseProgramWindow() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr) {
        window = QApplication::activeWindow();
    }
    if (window == nullptr) {
        for (QWidget* topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->isVisible() && topLevel->isWindow() && !(topLevel->windowFlags() & Qt::Popup)) {
                window = topLevel;
                break;
            }
        }
    }
    if (window == nullptr) {
        return;
    }
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->raise();
    window->activateWindow();
}

} // namespace zbg
