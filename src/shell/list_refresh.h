#pragma once

// Both master lists fetched from the site at the user's request: the sub-areas, then the genres,
// on a worker thread under the folder lock, while a modal progress dialog shows the refresh's own
// progress ("n/47 取得", "k/17 取得"), or the countdown while a page waits for its next try, and
// offers Cancel. Each list changes all or nothing; from a site address not yet saved, both lists
// and the address change together or not at all.

#include <string>

#include "common/program_folder.h"
#include "shell/run_tuning.h"

class QWidget;

namespace zbg {

class Dialogs;

enum class ListRefreshEnd {
    Done,      // both lists rebuilt; "完了" was shown
    Cancelled, // the user cancelled: the list in hand stays as it was (the sub-areas stay rebuilt
               // when the genres were cancelled); no box
    Failed,    // a refresh failed: its text was shown, the list in hand stays as it was
    Refused,   // nothing was fetched: no site address, or another harvest holds the folder
};

// Runs both refreshes for the program folder and tells the user how they ended through dialogs.
// The caller reloads whatever lists it shows afterwards. fetch: the pages' limits and the waits
// before a page's next try (tests pass a clock they drive).
ListRefreshEnd RefreshLists(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs,
                            const FetchTuning& fetch = {});

// Both lists fetched from baseUrl, a site address not yet saved, in one step: both lists are rebuilt
// and the address is saved as the setting, or neither list nor the setting changes (Cancelled and
// Failed leave everything as it was). A settings file that could not take the address is said
// before any page is fetched (Refused) or, when it fails at the end, keeps the lists as they were.
ListRefreshEnd RefreshListsFrom(QWidget* parent, const ProgramFolder& folder, const std::string& baseUrl,
                                Dialogs& dialogs, const FetchTuning& fetch = {});

} // namespace zbg
