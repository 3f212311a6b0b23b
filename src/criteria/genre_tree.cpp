// The genre tree: genres with their sub-genres, each with a check box. Checking a genre checks its
// sub-genres; checking the last unchecked sub-genre checks the genre. Also the clear command.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

#include "shell/controls.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/update_guard.h"
#include "store/database.h"

namespace zbg {

void MainWindow::LoadDishTree() {
    HoverNode = nullptr;
    TreeView->clear();
    const UpdateGuard suspended(TreeView);
    int currentKey = -1;
    QTreeWidgetItem* genre = nullptr;
    for (const DishRow& row : Db().ReadDishRows()) {
        QTreeWidgetItem* node = nullptr;
        if (row.dishKey == currentKey && genre != nullptr) {
            node = new QTreeWidgetItem(genre);
        } else {
            currentKey = row.dishKey;
            genre = new QTreeWidgetItem(TreeView);
            node = genre;
        }
        node->setText(0, FromCp932(" " + row.dishName));
        node->setData(0, Qt::UserRole, QByteArray::fromStdString(row.dishId));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
    }
}

std::vector<QTreeWidgetItem*> MainWindow::Nodes() const {
    std::vector<QTreeWidgetItem*> nodes;
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* genre = TreeView->topLevelItem(i);
        nodes.push_back(genre);
        for (int j = 0; j < genre->childCount(); ++j) {
            nodes.push_back(genre->child(j));
        }
    }
    return nodes;
}

bool MainWindow::IsNodeChecked(QTreeWidgetItem* node) const {
    return node->checkState(0) != Qt::Unchecked;
}

void MainWindow::SetNodeCheck(QTreeWidgetItem* node, bool state) {
    node->setCheckState(0, state ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::CheckParentNode(QTreeWidgetItem* node, bool state) {
    QTreeWidgetItem* parent = node->parent();
    if (parent == nullptr) {
        return;
    }
    if (!state) {
        SetNodeCheck(parent, false);
        return;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        if (!IsNodeChecked(parent->child(i))) {
            return;
        }
    }
    SetNodeCheck(parent, true);
}

void MainWindow::CheckNode(QTreeWidgetItem* node, bool state) {
    const int children = node->childCount();
    SetNodeCheck(node, state);
    CheckParentNode(node, state);
    for (int i = 0; i < children; ++i) {
        SetNodeCheck(node->child(i), state);
    }
}

void MainWindow::SyncItemCheckBox() {
    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    if (chkItem->isChecked()) {
        for (QTreeWidgetItem* node : nodes) {
            if (!IsNodeChecked(node)) {
                SetCheckedDetached(chkItem, false);
                return;
            }
        }
        return;
    }
    // Only the sub-genres decide this way.
    for (QTreeWidgetItem* node : nodes) {
        if (node->parent() != nullptr && !IsNodeChecked(node)) {
            return;
        }
    }
    SetCheckedDetached(chkItem, true);
}

std::string MainWindow::BuildGenreSelection() const {
    std::string selection;
    const std::vector<QTreeWidgetItem*> nodes = Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* parent = nodes[i]->parent();
        // A checked genre stands for all of its sub-genres.
        if (IsNodeChecked(nodes[i]) && (parent == nullptr || !IsNodeChecked(parent))) {
            selection += std::to_string(i) + ",";
        }
    }
    return selection;
}

void MainWindow::chkItemClick() {
    const bool state = chkItem->isChecked();
    for (QTreeWidgetItem* node : Nodes()) {
        SetNodeCheck(node, state);
    }
}

void MainWindow::TreeViewMouseMove(const QPoint& position) {
    HoverNode = TreeView->itemAt(position);
    if (HoverNode != nullptr) {
        HoverChecked = IsNodeChecked(HoverNode);
    }
}

void MainWindow::TreeViewMouseDown() {
    if (HoverNode == nullptr || IsNodeChecked(HoverNode) == HoverChecked) {
        return;
    }
    HoverChecked = !HoverChecked;
    CheckNode(HoverNode, HoverChecked);
    SyncItemCheckBox();
}

void MainWindow::TreeViewKeyUp(int key) {
    if (key != Qt::Key_Space) {
        return;
    }
    // The space bar toggled the current node's box: propagate from that very node (a search by
    // caption would find an earlier node of the same name instead).
    QTreeWidgetItem* current = TreeView->currentItem();
    if (current == nullptr) {
        return;
    }
    HoverNode = current;
    CheckNode(current, IsNodeChecked(current));
    SyncItemCheckBox();
}

void MainWindow::SelectFirstNode() {
    if (TreeView->topLevelItemCount() == 0) {
        return;
    }
    QTreeWidgetItem* first = TreeView->topLevelItem(0);
    TreeView->setCurrentItem(first);
    TreeView->scrollToItem(first, QAbstractItemView::PositionAtTop);
}

void MainWindow::spbButtonClick(QObject* sender) {
    auto* button = qobject_cast<QToolButton*>(sender);
    if (button == nullptr || TreeView->topLevelItemCount() == 0) {
        return;
    }
    {
        const UpdateGuard suspended(TreeView);
        if (button->property("Tag").toInt() == 1) {
            TreeView->expandAll();
        } else {
            TreeView->collapseAll();
        }
    }
    SelectFirstNode();
    TreeView->setFocus();
}

void MainWindow::btnClearClick() {
    if (!Dlg().Question(this, QStringLiteral("設定した条件を初期化します。\nよろしいですか？"),
                        QStringLiteral("変更確認"), false)) {
        return;
    }
    txtWord->clear();
    chkNotrep->setChecked(false);
    chkArea->setChecked(false);
    chkItem->setChecked(false);
    if (cmbArea->currentIndex() != 0) {
        cmbArea->setCurrentIndex(0);
        LoadAreaList();
    }
    {
        const QSignalBlocker byCode(clstArea);
        for (int i = 0; i < clstArea->count(); ++i) {
            clstArea->item(i)->setCheckState(Qt::Unchecked);
        }
    }
    if (TreeView->topLevelItemCount() > 0) {
        for (QTreeWidgetItem* node : Nodes()) {
            SetNodeCheck(node, false);
        }
        TreeView->collapseAll();
        SelectFirstNode();
    }
    SelectAreaEntry(0);
    clstArea->setFocus();
}

} // namespace zbg
