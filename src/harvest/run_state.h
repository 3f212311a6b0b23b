#pragma once

// What the readers and the worker of a run share without sharing state: the stop token.

#include "common/stop.h"

namespace zbg {} // namespace zbg
