#include "widgets/controls.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace zbg {

void SetCheckedDetached(QCheckBox* box, bool checked) {
    const QSignalBlocker detached(box);
    box->setChecked(checked);
}

void CheckTreeWidget::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT pointerAt(event->position().toPoint());
    QTreeWidget::mouseMoveEvent(event);
}

void CheckTreeWidget::mousePressEvent(QMouseEvent* event) {
    Q_EMIT pointerAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void CheckTreeWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The pointer can reach a box without a move event (a press and release only): note the
    // node under it before the release may toggle its box.
    Q_EMIT pointerAt(event->position().toPoint());
    QTreeWidget::mouseReleaseEvent(event);
    Q_EMIT buttonReleased();
}

void CheckTreeWidget::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    Q_EMIT keyReleased(event->key());
}

QSize FixedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight_);
    return size;
}

void StatusLabel::SetCaption(const QString& caption) {
    const int right = geometry().right();
    setText(caption);
    const int width = fontMetrics().horizontalAdvance(caption);
    setGeometry(right - width + 1, y(), width, height());
}

} // namespace zbg
