#pragma once

// zbg-harvest without its process: the command line in, the exit status out. The harvest and the
// master refreshes run through the same core code as the window; messages and progress go to the
// streams given, in UTF-8.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/fetch.h"
#include "common/program_folder.h"
#include "common/retry.h"
#include "common/stop.h"
#include "harvest/run_probe.h"
#include "harvest/search_results.h"
#include "harvest/shop_page.h"

namespace zbg {

enum CliExitStatus : int {
    kExitRowsWritten = 0,
    kExitNoData = 1,
    kExitUsage = 2, // usage or set-up error
    kExitUnreachable = 3,
    kExitStopped = 4,
    kExitMissedPages = 5, // the run got to its end with pages still missing; a resume fetches them
};

struct CliEnvironment {
    std::ostream* out = nullptr;          // help text
    std::ostream* err = nullptr;          // messages and progress
    ProgramFolder programFolder;          // --folder replaces it
    bool errIsTerminal = false;           // progress as a bar redrawn in place
    int terminalColumns = 0;              // 0: unknown
    const StopToken* interrupt = nullptr; // Ctrl-C or SIGTERM: the Cancel button
    // The pauses after a result page and after a shop page.
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    // The waits before a page's next try; tests pass a clock they drive. nullptr: the system clock.
    RetryClock* retryClock = nullptr;
    RunProbe* probe = nullptr; // tests only: told of the run's named moments
};

// args without the program name.
int RunHarvestCli(const std::vector<std::string>& args, const CliEnvironment& env);

} // namespace zbg
