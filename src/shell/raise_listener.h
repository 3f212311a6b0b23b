#pragma once

// The running instance's side of a second start: it listens on a local socket beside its
// instance lock and brings its window to the front when asked (AskToRaise sends the request, with
// the second start's activation token).

#include <functional>
#include <string>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace zbg {

class RaiseListener : public QObject {
public:
    // Listens at socketPath (only this user may connect) and calls onRaise on this thread for
    // every raise request, with the request's activation token (empty when it came without a
    // usable one). Only the holder of the instance lock makes one, so a socket file left there by
    // an instance that ended is removed first.
    RaiseListener(const std::string& socketPath, std::function<void(const std::string& token)> onRaise,
                  QObject* parent = nullptr);
    ~RaiseListener() override;

    // False when the socket could not be made; the program then runs without it.
    bool Listening() const;

private:
    void Accept();
    // Takes the request once it is whole: its line end came, the client went, or it grew too long.
    void Read(QLocalSocket* connection);

    QLocalServer* server_;
    std::function<void(const std::string& token)> onRaise_;
};

// Brings the program's window to the front and gives it the focus: the modal box when one is open,
// else the active or first visible top-level window; a minimised window is restored. token: the
// second start's activation token (on X11 its startup notification ID), empty when it had none.
void RaiseProgramWindow(const std::string& token);

} // namespace zbg
