#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "common/retry.h"

namespace zbg::test {

// A retry clock that never waits: each second of a wait passes at once and is counted. A hook sees
// every second (e.g. to ask for a stop); a stop is seen as the real clock sees it.
class DrivenClock final : public RetryClock {
public:
    bool WaitSecond(const StopToken& stop) override {
        const int second = ++seconds;
        if (onSecond) {
            onSecond(second);
        }
        return stop.StopRequested();
    }
    std::chrono::system_clock::time_point Now() const override { return now; }

    std::atomic<int> seconds{0}; // seconds waited so far
    std::function<void(int)> onSecond;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'800'000'000);
};

} // namespace zbg::test
