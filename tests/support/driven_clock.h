#pragma once

// A retry clock the test drives: every second of a wait passes at once, and the clock's "now" moves
// on by the seconds waited, so no test waits for a real backoff.
//
//     zbg::test::DrivenClock clock;
//     zbg::PoliteFetcher polite(fetcher, stop, clock);
//     clock.OnSecond([&stop](int waited) { if (waited == 3) stop.RequestStop(); });
//     EXPECT_EQ(clock.SecondsWaited(), 130);
//
// Safe to use from a worker thread while the test thread reads it.

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "common/retry.h"
#include "common/stop.h"

namespace zbg::test {

class DrivenClock final : public RetryClock {
public:
    // "Sun, 06 Nov 1994 08:49:37 GMT": where the clock starts unless told otherwise.
    static std::chrono::system_clock::time_point DefaultStart() {
        return std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
    }

    explicit DrivenClock(std::chrono::system_clock::time_point start = DefaultStart()) : start_(start) {}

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
        return start_ + std::chrono::seconds(seconds_);
    }

    // Seconds of waiting that have passed.
    int SecondsWaited() const {
        const std::lock_guard lock(mutex_);
        return seconds_;
    }

    // Back to no seconds waited, for the next case of a table.
    void Reset() {
        const std::lock_guard lock(mutex_);
        seconds_ = 0;
    }

    // Called within each second of a wait, with the seconds waited so far (this one included),
    // e.g. to request a stop in the middle of a wait.
    void OnSecond(std::function<void(int waited)> hook) {
        const std::lock_guard lock(mutex_);
        onSecond_ = std::move(hook);
    }

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point start_;
    int seconds_ = 0;
    std::function<void(int)> onSecond_;
};

} // namespace zbg::test
