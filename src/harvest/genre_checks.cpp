/*
 * Keeps the genre tree's check flags consistent. Load flattens dish rows into genres, each
 * followed by its sub-genres. Toggle passes a change up to the parent and down to the children
 * through CheckNode and CheckParentNode, then SyncItemCheckBox adjusts the all-genres flag.
 * GenreSelection and WriteCriteria read the resulting flags out for a run.
 */
#include "harvest/genre_checks.h"

namespace zbg {

void GenreChecks::Load(const std::vector<DishRow>& rows) {
    nodes_.clear();
    itemChecked_ = false;
    int currentKey = -1;
    std::size_t genre = GenreCheckNode::kNoParent;
    for (const DishRow& row : rows) {
        GenreCheckNode node;
        node.caption = " " + row.dishName;
        node.dishId = row.dishId;
        const std::size_t index = nodes_.size();
        // A row joins the current genre only when it repeats the previous row's key. Keys 5, 5, 7
        // give genre 0 with child 1, then genre 2.
        if (row.dishKey == currentKey && genre != GenreCheckNode::kNoParent) {
            node.parent = genre;
            nodes_[genre].children.push_back(index);
        } else {
            currentKey = row.dishKey;
            genre = index;
        }
        nodes_.push_back(std::move(node));
    }
}

void GenreChecks::CheckParentNode(std::size_t index, bool state) {
    // at() throws std::out_of_range for a bad index before any flag changes.
    const std::size_t parent = nodes_.at(index).parent;
    if (parent == GenreCheckNode::kNoParent) {
        return;
    }
    if (!state) {
        SetNodeCheck(parent, false);
        return;
    }
    // CheckNode has already set the changed sub-genre, so its new flag counts among the children
    // checked here.
    for (std::size_t child : nodes_[parent].children) {
        if (!IsNodeChecked(child)) {
            return;
        }
    }
    SetNodeCheck(parent, true);
}

void GenreChecks::CheckNode(std::size_t index, bool state) {
    // The node is set first because CheckParentNode reads it among its siblings; for a genre the
    // parent step does nothing.
    SetNodeCheck(index, state);
    CheckParentNode(index, state);
    for (std::size_t child : nodes_[index].children) {
        SetNodeCheck(child, state);
    }
}

void GenreChecks::SyncItemCheckBox() {
    if (itemChecked_) {
        for (const GenreCheckNode& node : nodes_) {
            if (!node.checked) {
                itemChecked_ = false;
                return;
            }
        }
        return;
    }
    // Only the sub-genres decide this way, so an unchecked genre without sub-genres does not.
    for (const GenreCheckNode& node : nodes_) {
        if (node.parent != GenreCheckNode::kNoParent && !node.checked) {
            return;
        }
    }
    itemChecked_ = true;
}

void GenreChecks::Toggle(std::size_t index, bool state) {
    CheckNode(index, state);
    SyncItemCheckBox();
}

void GenreChecks::CheckByClick(std::size_t index) {
    if (!IsNodeChecked(index)) {
        Toggle(index, true);
    }
}

void GenreChecks::SetItemChecked(bool state) {
    itemChecked_ = state;
    for (GenreCheckNode& node : nodes_) {
        node.checked = state;
    }
}

std::vector<int> GenreChecks::GenreSelection() const {
    std::vector<int> selection;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const GenreCheckNode& node = nodes_[i];
        // A checked genre stands for all of its sub-genres.
        if (node.checked && (node.parent == GenreCheckNode::kNoParent || !nodes_[node.parent].checked)) {
            selection.push_back(static_cast<int>(i));
        }
    }
    return selection;
}

void GenreChecks::WriteCriteria(CrawlCriteria& criteria) const {
    criteria.allGenres = itemChecked_;
    criteria.nodes.clear();
    for (const GenreCheckNode& node : nodes_) {
        // Every node goes in, checked or not, so the selection's indexes point into this list.
        criteria.nodes.push_back(GenreNode{node.dishId, node.caption});
    }
    criteria.genreSelection = GenreSelection();
}

} // namespace zbg
