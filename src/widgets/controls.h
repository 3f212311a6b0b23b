#pragma once

// Two controls of the main window that need more than Qt's own widgets offer.

#include <QLabel>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class QCheckBox;

namespace zbg {

// Sets a check box while its click handler is detached, so nothing cascades.
void SetCheckedDetached(QCheckBox* box, bool checked);

// The genre tree. It reports the pointer before it handles a move or a button release, and it
// reports a release and a key release after it has handled them (Qt toggles a check box on the
// release of the button, and on the press of the space bar).
class CheckTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

Q_SIGNALS:
    void pointerAt(const QPoint& position);
    void buttonReleased();
    void keyReleased(int key);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// Rows of one fixed height, as the owner-drawn check list draws them.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int rowHeight, QObject* parent) : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int rowHeight_;
};

// The status label: right-justified, it keeps its right edge and grows to the left with its text.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    void SetCaption(const QString& caption);
};

} // namespace zbg
