#pragma once

// Work handed from any thread to the thread that owns an object, one way: the caller goes on at
// once, the work runs later on the owner's thread in the order it was posted, and it is dropped
// when the object goes before its turn.
//
// The work itself never travels through Qt's event queue, only a bare wake-up event does: Qt's
// queue hands data between threads in a way the race checker cannot see, while our own lock it
// sees, so the hand-over is checked like every other in the program.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace zbg {

class OwnerQueue final : public QObject {
public:
    using QObject::QObject;

    // Any thread, as long as this object is not being destroyed: a worker that posts here is
    // joined before its queue goes.
    void Post(std::function<void()> work) {
        auto* wake = new QEvent(QEvent::User);
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(work));
        }
        QCoreApplication::postEvent(this, wake);
    }

protected:
    // One wake-up per piece of work, so work posted later runs in the owner's nested event loops
    // as a queued call would.
    void customEvent(QEvent*) override {
        std::function<void()> work;
        {
            const std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

} // namespace zbg
