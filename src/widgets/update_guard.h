#pragma once

#include <QWidget>

namespace zbg {

// Suspends a control's repainting while it is refilled; resumes it however the refill ends.
class UpdateGuard {
public:
    explicit UpdateGuard(QWidget* widget) : widget_(widget), wasEnabled_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdateGuard() { widget_->setUpdatesEnabled(wasEnabled_); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    QWidget* widget_;
    bool wasEnabled_;
};

} // namespace zbg
