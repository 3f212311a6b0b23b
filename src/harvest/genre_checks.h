#pragma once

// The genre tree's check rules: genres with their sub-genres in the tree's flat order (each genre
// followed by its sub-genres), a check flag per node and the all-genres box. The window's tree shows
// these checks and zbg-harvest picks genres by node index through them, so both get the checks and
// the genre selection a user gets by clicking.

#include <cstddef>
#include <string>
#include <vector>

#include "harvest/crawl_criteria.h"
#include "store/database.h"

namespace zbg {

struct GenreCheckNode {
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

    std::size_t parent = kNoParent; // index of the genre node, or kNoParent for a genre
    std::vector<std::size_t> children;
    std::string caption; // " " + DishName (UTF-8)
    std::string dishId;  // the genre's path piece (CP932)
    bool checked = false;
};

class GenreChecks {
public:
    // Builds the nodes from T03_DISH rows in DishKey, DishSubKey order: the first row of each
    // DishKey is a genre, the rows after it with the same key are its sub-genres. All unchecked.
    void Load(const std::vector<DishRow>& rows);

    std::size_t Count() const { return nodes_.size(); }
    const GenreCheckNode& Node(std::size_t index) const { return nodes_.at(index); }

    bool IsNodeChecked(std::size_t index) const { return nodes_.at(index).checked; }
    // Sets one node and nothing else.
    void SetNodeCheck(std::size_t index, bool state) { nodes_.at(index).checked = state; }
    // Brings a sub-genre's parent in line after the sub-genre changed to state.
    void CheckParentNode(std::size_t index, bool state);
    // Sets the node, its parent by CheckParentNode, then its children.
    void CheckNode(std::size_t index, bool state);
    // Brings the all-genres box in line with the nodes without touching them.
    void SyncItemCheckBox();

    // The user turned the node's box to state: CheckNode and SyncItemCheckBox.
    void Toggle(std::size_t index, bool state);
    // A click on an unchecked node's box; a node that is already checked stays as it is.
    void CheckByClick(std::size_t index);

    // The all-genres box. Setting it checks or clears every node, as its click handler does.
    bool ItemChecked() const { return itemChecked_; }
    void SetItemChecked(bool state);

    // Every checked genre, and every checked sub-genre whose genre is not checked, in node order.
    // Empty when nothing is chosen.
    std::vector<int> GenreSelection() const;
    // The genre part of a run's criteria: the all-genres box, every node and the selection.
    void WriteCriteria(CrawlCriteria& criteria) const;

private:
    std::vector<GenreCheckNode> nodes_;
    bool itemChecked_ = false;
};

} // namespace zbg
