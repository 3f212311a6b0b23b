/*
 * Mirrors a GenreChecks model in the tree widget. LoadDishTree builds the model from the
 * database's dish rows and then one tree item per model node, so nodes_[i] and model node i share
 * an index. A toggle by mouse or space bar is noticed after the widget has already changed the
 * box; it goes to the model by index through Toggle, and then ShowChecks repaints every box and
 * chkItem from the model. hoverNode_ and hoverChecked_ carry a box's state from the mouse move to
 * the release that follows it.
 */
#include "criteria/genre_tree.h"

#include <algorithm>

#include <QCheckBox>
#include <QToolButton>

#include "store/database.h"
#include "widgets/controls.h"
#include "widgets/update_guard.h"

namespace zbg {

Result<void> GenreTree::LoadDishTree(Database& db) {
    // Everything tied to the old tree is dropped first, so a failed read leaves an empty model and
    // tree, with no stale hover node.
    hoverNode_ = nullptr;
    nodes_.clear();
    checks_.Load({});
    c_.TreeView->clear();
    const UpdateGuard suspended(c_.TreeView);
    Result<std::vector<DishRow>> rows = db.ReadDishRows();
    if (!rows) {
        return Failure(rows.error());
    }
    checks_.Load(*rows);
    for (std::size_t i = 0; i < checks_.Count(); ++i) {
        const GenreCheckNode& model = checks_.Node(i);
        // Relies on each parent index being below its child's, because nodes_ holds only the items
        // made so far.
        QTreeWidgetItem* node = model.parent == GenreCheckNode::kNoParent ? new QTreeWidgetItem(c_.TreeView)
                                                                          : new QTreeWidgetItem(nodes_[model.parent]);
        node->setText(0, QString::fromStdString(model.caption));
        // The dish id is kept as bytes in the item's UserRole data.
        node->setData(0, Qt::UserRole, QByteArray::fromStdString(model.dishId));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
        nodes_.push_back(node);
    }
    return Ok();
}

void GenreTree::ShowChecks() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i]->setCheckState(0, checks_.IsNodeChecked(i) ? Qt::Checked : Qt::Unchecked);
    }
    // Set detached, so the box follows the model without running chkItemClick, which would set the
    // model's all-genres state again.
    if (c_.chkItem->isChecked() != checks_.ItemChecked()) {
        SetCheckedDetached(c_.chkItem, checks_.ItemChecked());
    }
}

bool GenreTree::IsShownChecked(QTreeWidgetItem* node) const {
    // A partially checked box counts as checked.
    return node->checkState(0) != Qt::Unchecked;
}

std::size_t GenreTree::IndexOf(QTreeWidgetItem* node) const {
    // A linear search. An item not in nodes_ gives nodes_.size(), which callers treat as no node.
    return static_cast<std::size_t>(std::find(nodes_.begin(), nodes_.end(), node) - nodes_.begin());
}

void GenreTree::chkItemClick() {
    checks_.SetItemChecked(c_.chkItem->isChecked());
    ShowChecks();
}

void GenreTree::TreeViewMouseMove(const QPoint& position) {
    hoverNode_ = c_.TreeView->itemAt(position);
    if (hoverNode_ != nullptr) {
        // The box's state before any click lands, for TreeViewMouseDown to compare against.
        hoverChecked_ = IsShownChecked(hoverNode_);
    }
}

void GenreTree::TreeViewMouseDown() {
    // The release toggled the box of the node under the pointer when its box shows otherwise now.
    if (hoverNode_ == nullptr || IsShownChecked(hoverNode_) == hoverChecked_) {
        return;
    }
    // Flips to the state now shown (false before the click becomes true) and passes it to the
    // model, which may change other nodes. ShowChecks repaints them all.
    hoverChecked_ = !hoverChecked_;
    const std::size_t index = IndexOf(hoverNode_);
    if (index < nodes_.size()) {
        checks_.Toggle(index, hoverChecked_);
    }
    ShowChecks();
}

void GenreTree::TreeViewKeyUp(int key) {
    if (key != Qt::Key_Space) {
        return;
    }
    // The space bar toggled the current node's box: propagate from that very node (a search by
    // caption would find an earlier node of the same name instead).
    QTreeWidgetItem* current = c_.TreeView->currentItem();
    if (current == nullptr) {
        return;
    }
    // After this, HoverNode reports this node.
    hoverNode_ = current;
    const std::size_t index = IndexOf(current);
    if (index < nodes_.size()) {
        checks_.Toggle(index, IsShownChecked(current));
    }
    ShowChecks();
}

void GenreTree::SelectFirstNode() {
    if (c_.TreeView->topLevelItemCount() == 0) {
        return;
    }
    QTreeWidgetItem* first = c_.TreeView->topLevelItem(0);
    c_.TreeView->setCurrentItem(first);
    c_.TreeView->scrollToItem(first, QAbstractItemView::PositionAtTop);
}

void GenreTree::spbButtonClick(QObject* sender) {
    auto* button = qobject_cast<QToolButton*>(sender);
    if (button == nullptr || c_.TreeView->topLevelItemCount() == 0) {
        return;
    }
    {
        const UpdateGuard suspended(c_.TreeView);
        // Tag 1 expands the tree, and any other tag collapses it.
        if (button->property("Tag").toInt() == 1) {
            c_.TreeView->expandAll();
        } else {
            c_.TreeView->collapseAll();
        }
    }
    SelectFirstNode();
    c_.TreeView->setFocus();
}

void GenreTree::Clear() {
    // With its handler: the nodes are cleared too.
    c_.chkItem->setChecked(false);
    // With no tree loaded, there is nothing more to reset.
    if (nodes_.empty()) {
        return;
    }
    // Repainting here also covers a chkItem that was already clear, where setChecked ran no
    // handler.
    checks_.SetItemChecked(false);
    ShowChecks();
    c_.TreeView->collapseAll();
    SelectFirstNode();
}

std::vector<bool> GenreTree::NodeChecks() const {
    std::vector<bool> checks;
    for (std::size_t i = 0; i < checks_.Count(); ++i) {
        checks.push_back(checks_.IsNodeChecked(i));
    }
    return checks;
}

std::vector<std::string> GenreTree::NodeIds() const {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < checks_.Count(); ++i) {
        ids.push_back(checks_.Node(i).dishId);
    }
    return ids;
}

void GenreTree::RestoreChecks(const std::vector<bool>& marks) {
    std::size_t selected = 0;
    if (!marks.empty()) {
        bool partial = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (i < marks.size() && marks[i]) {
                // SetNodeCheck sets this node alone, and unmarked nodes are not unchecked.
                checks_.SetNodeCheck(i, true);
            } else {
                partial = true;
            }
        }
        ShowChecks();
        if (partial) {
            // A genre chosen only in part is opened, so its checked sub-genres can be seen.
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                const std::size_t parent = checks_.Node(i).parent;
                // For example, sub-genre 5 checked under unchecked genre 2 expands node 2.
                if (parent != GenreCheckNode::kNoParent && checks_.IsNodeChecked(i) && !checks_.IsNodeChecked(parent)) {
                    nodes_[parent]->setExpanded(true);
                }
            }
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                if (checks_.IsNodeChecked(i)) {
                    selected = i;
                    break;
                }
            }
        } else {
            // With its handler: every node is checked again.
            c_.chkItem->setChecked(true);
        }
    }
    // Guards an empty tree, where index 0 is not a node.
    if (selected < nodes_.size()) {
        c_.TreeView->setCurrentItem(nodes_[selected]);
    }
}

} // namespace zbg
