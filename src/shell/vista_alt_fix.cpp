/*
 * Notes Alt presses on top-level windows and repaints those windows when the event loop is about
 * to wait. When active, the constructor ties ApplicationEventsIdle to the dispatcher's
 * aboutToBlock. Each call matches the hook list to the current windows and dialogs: it adds a
 * TFormObj filter for each new one and drops the hooks of windows that are gone.
 */
#include "shell/vista_alt_fix.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>

namespace zbg {

bool VistaWithTheme() {
    return false;
}

TVistaAltFix::TFormObj::TFormObj(QWidget* watchedForm, bool repaint) : form(watchedForm), repaintAll(repaint) {
    form->installEventFilter(this);
}

bool TVistaAltFix::TFormObj::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            needsRepaint = true;
        }
    }
    // The key event is only noted, never consumed: the base filter passes it on.
    return QObject::eventFilter(watched, event);
}

void TVistaAltFix::TFormObj::Process() {
    // form is a QPointer, so a window deleted since it was hooked reads as null here.
    if (!needsRepaint || form.isNull()) {
        return;
    }
    needsRepaint = false;
    if (repaintAll) {
        // Repainting the form repaints every control beneath it.
        form->repaint();
    }
}

TVistaAltFix::TVistaAltFix(QObject* owner, bool vistaWithTheme) : QObject(owner), active_(vistaWithTheme) {
    if (!active_) {
        return;
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // With no event dispatcher in this thread, nothing is connected and the idle work never
        // runs.
        idle_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { ApplicationEventsIdle(); });
    }
}

TVistaAltFix::~TVistaAltFix() {
    disconnect(idle_);
}

void TVistaAltFix::ApplicationEventsIdle() {
    if (!active_) {
        return;
    }
    for (auto& hook : hooks_) {
        hook->used = false;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog) {
            continue;
        }
        auto found = std::find_if(hooks_.begin(), hooks_.end(),
                                  [widget](const auto& hook) { return hook->form.data() == widget; });
        if (found != hooks_.end()) {
            (*found)->used = true;
        } else {
            // RepaintAll is copied when a form is hooked, so changing it later affects only forms
            // hooked after.
            hooks_.push_back(std::make_unique<TFormObj>(widget, RepaintAll));
        }
    }
    // Walking backwards keeps the indices still to visit valid after an erase; new hooks start
    // with used true and are processed at once.
    for (std::size_t i = hooks_.size(); i-- > 0;) {
        if (hooks_[i]->used) {
            hooks_[i]->Process();
        } else {
            hooks_.erase(hooks_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

} // namespace zbg
