#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "common/retry.h"
#include "common/stop.h"

namespace zbg::test {

// A retry clock that never waits: each second of a wait passes at once and is counted, and "now"
// moves on by the seconds waited. A hook sees every second (e.g. to ask for a stop), and a stop is
// seen as the real clock sees it. Safe to read from the test's thread while a worker waits on it.
class ManualClock final : public RetryClock {
public:
    bool WaitSecond(const StopToken& stop) override {
        std::function<void(int)> hook;
        int waited = 0;
        {
            const std::lock_guard lock(mutex_);
            waited = ++seconds_;
            hook = onSecond_;
        }
        if (hook) {
            hook(waited);
        }
        return stop.StopRequested();
    }
    std::chrono::system_clock::time_point Now() const override {
        const std::lock_guard lock(mutex_);
        return std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::seconds(seconds_);
    }

    int SecondsWaited() const {
        const std::lock_guard lock(mutex_);
        return seconds_;
    }
    void Reset() {
        const std::lock_guard lock(mutex_);
        seconds_ = 0;
    }
    // Called within each second of a wait with the seconds waited so far, this one included.
    void OnSecond(std::function<void(int waited)> hook) {
        const std::lock_guard lock(mutex_);
        onSecond_ = std::move(hook);
    }

private:
    mutable std::mutex mutex_;
    int seconds_ = 0;
    std::function<void(int)> onSecond_;
};

} // namespace zbg::test
