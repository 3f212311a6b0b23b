#pragma once

// Whether the window has a screen to show on. Without one Qt ends the process with its own plugin
// abort; the program ends instead with one clear line on standard error and status 2, so that a
// user over SSH, or a script, can tell what happened.

namespace zbg {

inline constexpr const char* kNoScreenMessage =
    "zbg: 画面に接続できません。デスクトップで起動するか zbg-harvest を使ってください。";
inline constexpr int kNoScreenStatus = 2;

// True when Qt would have nothing to try: no platform named (QT_QPA_PLATFORM, -platform), no X
// display, no Wayland display and no Wayland session.
bool NoScreenGiven(int argc, char** argv);

// Writes the line and ends the process with kNoScreenStatus, without running exit handlers: it may
// be called from inside Qt's half-built application object.
[[noreturn]] void EndWithoutScreen();

// Held while the application object is built. A platform that cannot start (an X display that
// does not answer, a refused connection, a missing plugin) makes Qt end the process from inside
// that constructor; the watch turns that end into the line and status 2. Qt's other messages of
// that time wait and go out once the application stands.
class ScreenStartWatch {
public:
    ScreenStartWatch();
    ~ScreenStartWatch();
    ScreenStartWatch(const ScreenStartWatch&) = delete;
    ScreenStartWatch& operator=(const ScreenStartWatch&) = delete;

    // The application stands: the waiting messages go out and Qt's own message handling is back.
    void Started();

private:
    bool watching_ = true;
};

} // namespace zbg
