#pragma once

// The criteria of one run, shared by the worker and the run journal.

#include <string>
#include <vector>

#include "harvest/output_kind.h"

namespace zbg {

// One node of the genre tree, in the tree's flat order.
struct GenreNode {
    std::string dishId;  // site path piece of the genre (CP932, as the address takes it)
    std::string caption; // the node's text (UTF-8)
};

// One checked entry of the area list (UTF-8 caption).
struct AreaEntry {
    int index = 0; // item position in the list
    std::string caption;
};

// The criteria of one run, taken from the controls on the window's thread before the worker
// starts. The worker reads nothing else of the window. Names and the keyword are UTF-8.
struct CrawlCriteria {
    int areaBoxIndex = 0;                     // item of the area box: 0 all prefectures, k prefecture k
    std::string prefectureName;               // text of that item when it is a prefecture
    std::vector<AreaEntry> checkedAreas;      // in list order
    bool allAreas = false;                    // chkArea
    bool allGenres = false;                   // chkItem
    bool skipDuplicates = false;              // chkNotrep
    std::string keyword;                      // txtWord, untrimmed
    std::vector<GenreNode> nodes;             // every node of the genre tree
    std::vector<int> genreSelection;          // node indexes of the chosen genres, in tree order
    std::string outputPath;                   // the output file, already created by the caller
    OutputKind outputKind = OutputKind::Sjis; // what kind of file the run writes
};

} // namespace zbg
