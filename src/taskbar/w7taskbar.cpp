#include "taskbar/w7taskbar.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

namespace zbg {
namespace {

// A connection of our own, so it can be dropped and made again (the shared session bus object
// cannot be reconnected once it failed).
const QString kConnectionName = QStringLiteral("zbg-taskbar");

bool g_held = false;

bool SendUpdate(const QVariantMap& properties) {
    if (!g_held) {
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kLauncherObjectPath),
                                                     QString::fromLatin1(kLauncherInterface), QStringLiteral("Update"));
    signal << QString::fromLatin1(kLauncherAppUri) << properties;
    return QDBusConnection(kConnectionName).send(signal);
}

} // namespace

bool InitializeTaskbarAPI() {
    if (g_held) {
        return true;
    }
    // The address is read on each attempt (the bus library would keep the first one it saw); with
    // none given, the bus library's own default for the session applies.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)
                              : QDBusConnection::connectToBus(address, kConnectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        return false;
    }
    g_held = true;
    return true;
}

bool SetTaskbarProgressState(TaskbarProgress state) {
    // A value outside the enumeration shows no progress, as None does.
    const bool shown = state >= TaskbarProgress::Indeterminate && state <= TaskbarProgress::Paused;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), shown);
    properties.insert(QStringLiteral("urgent"), state == TaskbarProgress::Error);
    return SendUpdate(properties);
}

bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total) {
    double fraction = 0.0;
    if (total > 0) {
        fraction = std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
    }
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), true);
    return SendUpdate(properties);
}

void ReleaseTaskbarAPI() {
    if (g_held) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        g_held = false;
    }
}

} // namespace zbg
