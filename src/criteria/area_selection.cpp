/*
 * Drives the area selection's three controls. The constructor fills the drop-down with an
 * all-prefectures item and then the 47 fixed names, and LoadAreaList refills the check list from
 * the database for whichever drop-down item is current. chkAreaClick copies chkArea onto every
 * entry, and clstAreaClickCheck sets chkArea from the entries without running its handler. Several
 * methods set chkArea with its handler attached so that the handler clears or checks the whole
 * list. Item signals are blocked whenever code sets the entries' boxes, and UseDatabase must come
 * before any load can read anything.
 */
#include "criteria/area_selection.h"

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

#include "store/database.h"
#include "widgets/controls.h"
#include "widgets/update_guard.h"

namespace zbg {
namespace {

// The area selector's fixed list: item k (1 to 47) is the prefecture whose AreaNum is k.
constexpr std::array<const char*, 47> kPrefectures = {
    "北海道", "青森県", "岩手県", "宮城県",   "秋田県", "山形県",   "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県",   "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県",   "滋賀県", "京都府",   "大阪府", "兵庫県", "奈良県", "和歌山県",
    "鳥取県", "島根県", "岡山県", "広島県",   "山口県", "徳島県",   "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県",   "宮崎県", "鹿児島県", "沖縄県"};

// Appends an unchecked, checkable entry. The list is the item's parent, so the list owns it.
void AddEntry(QListWidget* list, const QString& caption) {
    auto* entry = new QListWidgetItem(caption, list);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
}

} // namespace

AreaSelection::AreaSelection(AreaControls controls) : c_(controls) {
    c_.cmbArea->addItem(QStringLiteral("（全都道府県）"));
    for (const char* name : kPrefectures) {
        c_.cmbArea->addItem(QString::fromUtf8(name));
        // Until LoadAreaList first runs, the check list holds these same names, with entry k-1 for
        // prefecture k.
        AddEntry(c_.clstArea, QString::fromUtf8(name));
    }
    c_.cmbArea->setCurrentIndex(0);
}

Result<void> AreaSelection::LoadAreaList() {
    const int mode = c_.cmbArea->currentIndex();
    // Without a database there is nothing to read, and -1 means the drop-down has no current item.
    // In both cases the list is left as it is.
    if (db_ == nullptr || mode < 0) {
        return Ok();
    }
    // The blocker and the guard last until return, failure included, so a failed read leaves the
    // list cleared and empty, and clearing it raises no item signals.
    const QSignalBlocker byCode(c_.clstArea);
    c_.clstArea->clear();
    const UpdateGuard suspended(c_.clstArea);
    // Item 0 reads the prefecture names and item k reads the sub-areas of prefecture k. For
    // example, item 13 gives the areas under AreaNum 13.
    const Result<std::vector<std::string>> names = mode == 0 ? db_->ReadPrefectureNames() : db_->ReadSubAreaNames(mode);
    if (!names) {
        return Failure(names.error());
    }
    for (const std::string& name : *names) {
        AddEntry(c_.clstArea, QString::fromStdString(name));
    }
    return Ok();
}

Result<void> AreaSelection::cmbAreaClick() {
    if (Result<void> loaded = LoadAreaList(); !loaded) {
        return loaded;
    }
    // With the handler attached: a checked box clears the new list through chkAreaClick.
    c_.chkArea->setChecked(false);
    // A list left empty by the read gets no current row.
    if (c_.clstArea->count() > 0) {
        c_.clstArea->setCurrentRow(0);
    }
    c_.clstArea->setFocus();
    return Ok();
}

void AreaSelection::chkAreaClick() {
    if (c_.clstArea->count() == 0) {
        return;
    }
    const Qt::CheckState state = c_.chkArea->isChecked() ? Qt::Checked : Qt::Unchecked;
    {
        // Signals stay blocked, so setting each entry raises no item signal.
        const QSignalBlocker byCode(c_.clstArea);
        for (int i = 0; i < c_.clstArea->count(); ++i) {
            c_.clstArea->item(i)->setCheckState(state);
        }
    }
    c_.clstArea->setFocus();
}

void AreaSelection::clstAreaClickCheck() {
    bool anyUnchecked = false;
    // Stops at the first unchecked entry. An empty list counts as all checked, so an unchecked box
    // gets checked.
    for (int i = 0; i < c_.clstArea->count() && !anyUnchecked; ++i) {
        anyUnchecked = c_.clstArea->item(i)->checkState() == Qt::Unchecked;
    }
    // Detached, so the entries stay as the user left them.
    if (c_.chkArea->isChecked() && anyUnchecked) {
        SetCheckedDetached(c_.chkArea, false);
    } else if (!c_.chkArea->isChecked() && !anyUnchecked) {
        SetCheckedDetached(c_.chkArea, true);
    }
}

Result<void> AreaSelection::Clear() {
    // With its handler: the entries are cleared too.
    c_.chkArea->setChecked(false);
    // Only a prefecture item needs a reload. On item 0 the existing entries are kept and unchecked
    // below.
    if (c_.cmbArea->currentIndex() != 0) {
        c_.cmbArea->setCurrentIndex(0);
        if (Result<void> loaded = LoadAreaList(); !loaded) {
            return loaded;
        }
    }
    {
        // setChecked(false) runs no handler when the box was already clear, yet some entries may
        // be checked; this loop unchecks them in that case and in the reloaded list.
        const QSignalBlocker byCode(c_.clstArea);
        for (int i = 0; i < c_.clstArea->count(); ++i) {
            c_.clstArea->item(i)->setCheckState(Qt::Unchecked);
        }
    }
    SelectAreaEntry(0);
    c_.clstArea->setFocus();
    return Ok();
}

// Rows out of range are ignored, including row 0 of an empty list.
void AreaSelection::SelectAreaEntry(int row) {
    if (row >= 0 && row < c_.clstArea->count()) {
        c_.clstArea->setCurrentRow(row);
    }
}

void AreaSelection::WriteCriteria(CrawlCriteria& criteria) const {
    criteria.areaBoxIndex = c_.cmbArea->currentIndex();
    criteria.prefectureName.clear();
    // Item 0 stands for all prefectures, so only items 1 to 47 record a name.
    if (criteria.areaBoxIndex >= 1) {
        criteria.prefectureName = c_.cmbArea->currentText().toStdString();
    }
    criteria.checkedAreas.clear();
    for (int row = 0; row < c_.clstArea->count(); ++row) {
        const QListWidgetItem* entry = c_.clstArea->item(row);
        if (entry->checkState() == Qt::Checked) {
            // The index is the entry's list position, so the third entry gives 2.
            criteria.checkedAreas.push_back({row, entry->text().toStdString()});
        }
    }
    criteria.allAreas = c_.chkArea->isChecked();
}

int AreaSelection::AreaBoxIndex() const {
    return c_.cmbArea->currentIndex();
}

std::vector<bool> AreaSelection::EntryChecks() const {
    std::vector<bool> checks;
    for (int i = 0; i < c_.clstArea->count(); ++i) {
        checks.push_back(c_.clstArea->item(i)->checkState() == Qt::Checked);
    }
    return checks;
}

Result<void> AreaSelection::RestoreChecks(int areaBoxIndex, const std::vector<bool>& marks) {
    // A hand-edited number beyond the list counts as all prefectures.
    if (areaBoxIndex > 0 && areaBoxIndex < c_.cmbArea->count()) {
        // Index 0, or one beyond the list, leaves the drop-down and its entries as they stand.
        c_.cmbArea->setCurrentIndex(areaBoxIndex);
        if (Result<void> loaded = LoadAreaList(); !loaded) {
            return loaded;
        }
    }
    int current = 0;
    if (!marks.empty()) {
        bool partial = false;
        {
            const QSignalBlocker byCode(c_.clstArea);
            for (int i = 0; i < c_.clstArea->count(); ++i) {
                // Marks beyond the list are ignored, and unmarked entries are left as they are
                // rather than unchecked. For example, marks {true,false,true} over four entries
                // check rows 0 and 2 and set partial.
                if (static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)]) {
                    c_.clstArea->item(i)->setCheckState(Qt::Checked);
                } else {
                    partial = true;
                }
            }
        }
        if (partial) {
            // In that example, row 0 becomes current.
            for (int i = 0; i < c_.clstArea->count(); ++i) {
                if (c_.clstArea->item(i)->checkState() == Qt::Checked) {
                    current = i;
                    break;
                }
            }
        } else {
            // With its handler: every entry is checked again and the list gets the focus.
            c_.chkArea->setChecked(true);
        }
    }
    // Row 0 is current when there are no marks or every entry was marked.
    SelectAreaEntry(current);
    return Ok();
}

} // namespace zbg
