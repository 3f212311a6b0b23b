#pragma once

// The run state of the worker unit.

#include <string>
#include <string_view>
#include <vector>

#include "common/stop.h"
#include "harvest/csv_output.h"

namespace zbg {

// Run state of the worker unit. Touched by the worker and by the synchronised calls it waits on,
// never by two threads at once.
struct WorkerState {
    // Page file of the readers, relative to the program folder.
    static constexpr std::string_view TempPageFile = "db/tmp.dat";

    CsvFileStream CsvFile;
    std::vector<int> AreaList;  // item indexes of the checked areas, in list order
    std::vector<int> GenreList; // node indexes of the chosen genres, or -1 for all
    int CurrentAreaIndex = 0;
    std::string AreaPath;     // site path of the current area, empty when none was found
    std::string StatusPrefix; // area and genre label shown before the counts
    int HitCount = 0;
    int DoneCount = 0;
    std::string ShopId; // handed to the duplicate check
    bool ShopFound = false;
};

} // namespace zbg
