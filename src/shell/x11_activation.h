#pragma once

// A second start brings the running window to the front on an X11 display. The window manager
// weighs every activation against the user's last input in other windows: Qt's own request carries
// the time of the last X event this program saw, which is older than that, and is refused. Here the
// request carries the time of the second start instead: the one in its startup notification ID when
// the desktop launched it with one, else a time fresh from the X server. Without a window manager
// the window is raised and given the input focus directly.

#include <string>

#include <QByteArray>

class QWidget;

namespace zbg {

// The start-up ID's launch time ("..._TIME<n>" as launchers write it); 0 when it has none.
unsigned long StartupIdTime(const std::string& startupId);

// The start-up notification message that ends the launch feedback of startupId ("remove: ID=...",
// the value quoted and escaped as the notification protocol wants it), without its closing NUL.
QByteArray StartupRemoveMessage(const std::string& startupId);

// Activates window (a visible top-level of this program) as above and, when startupId is given,
// ends its launch feedback. False when the display is not an X11 one (nothing was sent): the caller
// then asks through Qt.
bool ActivateOnX11(QWidget* window, const std::string& startupId);

} // namespace zbg
