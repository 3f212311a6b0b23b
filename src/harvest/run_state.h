#pragma once

// The values one harvest run shares between the window thread and the worker thread.
// Only one run exists at a time, so the window holds one RunFields and the worker unit one
// WorkerState. Values that both threads touch while the worker runs are atomic.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.h"
#include "harvest/csv_output.h"

namespace zbg {

class HarvestWorker;

// Run fields of the main window, held for the window's whole life.
struct RunFields {
    HarvestWorker* Worker = nullptr; // the running worker, cleared when its end report is handled
    std::atomic<int> DataWritten{0}; // 0 at the worker's start, 1 once a CSV row was written
    bool TaskbarAvailable = false;   // taskbar progress is usable
    std::atomic<bool> Running{false};
    std::string GenreSelection; // chosen genre node indexes, each followed by ","
    std::string OutputPath;     // the run's CSV file
};

// Run state of the worker unit. Touched by the worker and by the synchronised calls it waits on,
// never by two threads at once.
struct WorkerState {
    // Page file of the readers, relative to the program folder.
    static constexpr std::string_view TempPageFile = "db/tmp.dat";

    CsvFileStream CsvFile;
    std::vector<std::string> AreaList;  // item indexes of the checked areas, in list order
    std::vector<std::string> GenreList; // node indexes of the chosen genres, or "-1" for all
    int CurrentAreaIndex = 0;
    std::string AreaPath;     // site path of the current area, empty when none was found
    std::string StatusPrefix; // area and genre label shown before the counts
    int HitCount = 0;
    int DoneCount = 0;
    std::string ShopId; // handed to the duplicate check
    bool ShopFound = false;
};

} // namespace zbg
