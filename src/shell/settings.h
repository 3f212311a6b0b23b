#pragma once

// The settings file as the window's code writes it.

#include <string>

namespace zbg {

class IniFile;

// Saves ini at path. A failure is shown to no one, as with the system's profile functions: it goes
// to the log, and whoever called goes on.
void SaveSettingsQuietly(const IniFile& ini, const std::string& path);

} // namespace zbg
