#pragma once

// Area selection: the drop-down list picks all prefectures or one prefecture, the check list below
// shows its entries, chkArea checks or clears them all.

#include <vector>

#include "common/result.h"
#include "harvest/crawl_criteria.h"

class QCheckBox;
class QComboBox;
class QListWidget;

namespace zbg {

class Database;

// The window's controls of the area selection.
struct AreaControls {
    QCheckBox* chkArea = nullptr;
    QComboBox* cmbArea = nullptr;
    QListWidget* clstArea = nullptr;
};

class AreaSelection {
public:
    // Fills both lists with the window's own prefecture names.
    explicit AreaSelection(AreaControls controls);

    // The lists are read from the database once it is known to be there.
    void UseDatabase(Database& db) { db_ = &db; }

    // --- Handlers; those that read the database return its failure, the list then stays empty
    Result<void> LoadAreaList();
    Result<void> cmbAreaClick();
    void chkAreaClick();
    void clstAreaClickCheck();

    // Back to all prefectures with nothing checked, the first entry current and the list focused.
    Result<void> Clear();
    void SelectAreaEntry(int row);

    // The area part of a run's criteria.
    void WriteCriteria(CrawlCriteria& criteria) const;

    // --- The settings file
    int AreaBoxIndex() const;
    std::vector<bool> EntryChecks() const;
    // Picks the area box item (when it is one of the prefectures), checks the marked entries and
    // makes the first checked entry current. Every entry marked checks chkArea as a click does.
    // Without marks nothing is checked.
    Result<void> RestoreChecks(int areaBoxIndex, const std::vector<bool>& marks);

private:
    AreaControls c_;
    Database* db_ = nullptr;
};

} // namespace zbg
