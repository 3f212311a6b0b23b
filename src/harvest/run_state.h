#pragma once

// What the readers and the worker of a run share without sharing state: the stop token and the
// page file's place.

#include <string_view>

#include "common/stop.h"

namespace zbg {

// Page file of the readers, relative to the program folder.
inline constexpr std::string_view TempPageFile = "db/tmp.dat";

} // namespace zbg
