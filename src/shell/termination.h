#pragma once

// SIGTERM (the end of a session, kill, a service manager) closes the window as its close button
// does: the settings are written, and a run in hand asks first, as it does for the button.

class QWidget;

namespace zbg {

// Catches SIGTERM from now on. A signal that comes before the window watches is kept for it.
void CatchTermination();

// Closes window, from its event loop, at each SIGTERM caught, for as long as the object lives.
class CloseOnTermination {
public:
    explicit CloseOnTermination(QWidget& window);
    ~CloseOnTermination();
    CloseOnTermination(const CloseOnTermination&) = delete;
    CloseOnTermination& operator=(const CloseOnTermination&) = delete;

private:
    class Notifier;
    Notifier* notifier_;
};

} // namespace zbg
