#pragma once

// What the window's fetches and runs are made with, given once as the window is made: the program's
// own values unless a test gives shorter pauses, a clock it drives or a probe.

#include "common/fetch.h"
#include "harvest/search_results.h"
#include "harvest/shop_page.h"

namespace zbg {

class RetryClock;
class RunProbe;

// How a page is fetched and how long it waits before its next try; the run, the list fetch and the
// site address dialog's fetch alike.
struct FetchTuning {
    FetchLimits limits{};
    // nullptr: the system clock.
    RetryClock* retryClock = nullptr;
};

struct RunTuning {
    // Pauses after result and shop pages.
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchTuning fetch{};
    // Tests only: handed to the worker, told of each named moment of the crawl on its thread.
    RunProbe* probe = nullptr;
};

} // namespace zbg
