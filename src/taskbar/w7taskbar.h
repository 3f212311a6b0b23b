#pragma once

// Progress on the program's launcher button. Docks and panels that follow the launcher-entry
// convention (KDE Plasma, Dash to Dock, Plank) listen for one signal on the session bus; without a
// session bus every function does nothing and answers false.

#include <cstdint>

namespace zbg {

enum class TaskbarProgress {
    None = 0,
    Indeterminate = 1,
    Normal = 2,
    Error = 3,
    Paused = 4,
};

// Connects to the session bus once for the process. True when the connection is held afterwards.
bool InitializeTaskbarAPI();

// Shows the progress on the button (Indeterminate to Paused) or hides it (None, or any value outside
// the enumeration).
bool SetTaskbarProgressState(TaskbarProgress state);

// completed of total; the button's progress is shown from then on.
bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total);

// Drops the bus connection; the next InitializeTaskbarAPI connects afresh.
void ReleaseTaskbarAPI();

// What the signal is sent as; receivers match on these.
inline constexpr char kLauncherAppUri[] = "application://zbg.desktop";
inline constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
inline constexpr char kLauncherObjectPath[] = "/com/canonical/unity/launcherentry/zbg";

} // namespace zbg
