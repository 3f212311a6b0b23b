/*
 * Implements the two ways of waiting for a stop: the base StopToken polls in short sleeps, while
 * StopFlag sleeps on a condition variable that RequestStop wakes.
 */
#include "common/stop.h"

#include <thread>

namespace zbg {

bool StopToken::WaitFor(std::chrono::milliseconds duration) const {
    // Slices short enough that a stop is seen well within a second.
    constexpr std::chrono::milliseconds kSlice{20};
    // The deadline uses steady_clock, so a change of the wall clock neither stretches nor cuts the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!StopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
    }
    return true;
}

void StopFlag::RequestStop() {
    {
        const std::lock_guard lock(mutex_);
        // The flag is stored under the mutex, so a waiter cannot check the predicate, miss the
        // store and then sleep through the notify.
        requested_.store(true);
    }
    changed_.notify_all();
}

bool StopFlag::WaitFor(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return requested_.load(); });
}

} // namespace zbg
