#pragma once

// One running window per user: a lock file held with flock for the life of the process. The
// system drops the lock when the process ends, however it ends. A second start asks the holder
// over a local socket to bring its window to the front.

#include <string>

namespace zbg {

class SingleInstanceGuard {
public:
    // Takes the lock "<name>.lock" in $XDG_RUNTIME_DIR, or "<name>-<uid>.lock" in the temp folder.
    explicit SingleInstanceGuard(const std::string& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True only when another process holds the lock. A lock file that cannot be used (not ours,
    // not writable) does not keep the program from starting.
    bool AnotherInstanceRunning() const { return anotherRunning_; }
    // This process holds the lock: only then may it answer raise requests.
    bool Held() const { return fd_ >= 0; }

    static std::string LockPath(const std::string& name);
    // Where the holder listens for a second start's request to bring its window to the front:
    // beside the lock, "<name>.raise" (or "<name>-<uid>.raise").
    static std::string RaisePath(const std::string& name);

private:
    int fd_ = -1;
    bool anotherRunning_ = false;
};

// A raise request: this byte, the second start's activation token (printable ASCII, no blank; may
// be empty) and a line end. The listener reads at most kRaiseRequestMax bytes of one; a token that
// is longer or not of those characters still raises, without the token.
inline constexpr char kRaiseRequest = 'R';
inline constexpr int kRaiseRequestMax = 1024;

// The request's token; false when the bytes are no raise request at all.
bool ReadRaiseRequest(const std::string& request, std::string& token);

// The activation token the desktop gave this start: DESKTOP_STARTUP_ID (X11 startup notification)
// or XDG_ACTIVATION_TOKEN (Wayland); empty when neither is usable.
std::string StartupActivationToken();

// Sent by a second start: asks the instance listening at socketPath to bring its window to the
// front, passing token on. Only a socket of this user is spoken to. Gives up after about a second
// (the holder may still be starting); false when the request was not delivered.
bool AskToRaise(const std::string& socketPath, const std::string& token = StartupActivationToken());

} // namespace zbg
