#pragma once

// The genre tree: genres with their sub-genres, each with a check box, and the all-genres box. The
// checks are those of a GenreChecks; the tree widget tells it which box the user toggled and shows
// its checks.

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"
#include "harvest/crawl_criteria.h"
#include "harvest/genre_checks.h"

class QCheckBox;
class QObject;
class QPoint;
class QTreeWidgetItem;

namespace zbg {

class CheckTreeWidget;
class Database;

// The window's controls of the genre tree.
struct GenreControls {
    QCheckBox* chkItem = nullptr;
    CheckTreeWidget* TreeView = nullptr;
};

class GenreTree {
public:
    explicit GenreTree(GenreControls controls) : c_(controls) {}

    Result<void> LoadDishTree(Database& db);
    // The node under the pointer at its last report, or the node the space bar last toggled.
    QTreeWidgetItem* HoverNode() const { return hoverNode_; }

    // --- Handlers
    void chkItemClick();
    // spbExpand or spbCollapse, told apart by their Tag.
    void spbButtonClick(QObject* sender);
    void TreeViewMouseMove(const QPoint& position);
    // Runs on the button's release, when the tree has settled on the node clicked.
    void TreeViewMouseDown();
    void TreeViewKeyUp(int key);

    // Nothing checked, every genre closed, the first node current.
    void Clear();
    void SelectFirstNode();

    // The genre part of a run's criteria.
    void WriteCriteria(CrawlCriteria& criteria) const { checks_.WriteCriteria(criteria); }

    // --- The settings file
    std::vector<bool> NodeChecks() const;
    // The dish id of every node, in index order.
    std::vector<std::string> NodeIds() const;
    // Checks the marked nodes as they are, without the rules; a genre of a checked sub-genre it does
    // not cover is opened and the first checked node made current. Every node marked checks chkItem
    // as a click does. Without marks nothing is checked and the first node is current.
    void RestoreChecks(const std::vector<bool>& marks);

private:
    // The node boxes and chkItem as the checks have them.
    void ShowChecks();
    bool IsShownChecked(QTreeWidgetItem* node) const;
    // The node's index, or none for an item that is not a node of the loaded tree.
    std::size_t IndexOf(QTreeWidgetItem* node) const;

    GenreControls c_;
    GenreChecks checks_;
    std::vector<QTreeWidgetItem*> nodes_; // in index order
    QTreeWidgetItem* hoverNode_ = nullptr;
    bool hoverChecked_ = false;
};

} // namespace zbg
