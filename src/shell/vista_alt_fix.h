#pragma once

// Redraw fix for themed Windows, where controls of a form vanish when the keyboard cues change
// (Alt pressed): after the next idle moment the form is repainted once. No platform this program
// runs on needs it, so it stays inert unless told that the platform does.

#include <cstddef>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zbg {

// Whether the platform has the themed drawing that needs the fix: never here.
bool VistaWithTheme();

class TVistaAltFix : public QObject {
public:
    explicit TVistaAltFix(QObject* owner, bool vistaWithTheme = VistaWithTheme());
    ~TVistaAltFix() override;

    bool RepaintAll = true;

    bool Active() const { return active_; }
    // Marks every hook unused, hooks the forms now on screen, then drops the hooks of gone forms
    // and repaints the forms whose keyboard cues changed.
    void ApplicationEventsIdle();
    std::size_t HookCount() const { return hooks_.size(); }

private:
    // The hook of one form: notes a keyboard cue change (Alt) on it.
    class TFormObj : public QObject {
    public:
        TFormObj(QWidget* form, bool repaintAll);
        bool eventFilter(QObject* watched, QEvent* event) override;
        void Process();

        QPointer<QWidget> form;
        bool repaintAll;
        bool used = true;
        bool needsRepaint = false;
    };

    bool active_ = false;
    std::vector<std::unique_ptr<TFormObj>> hooks_;
    QMetaObject::Connection idle_;
};

} // namespace zbg
