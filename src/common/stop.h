#pragma once

// A stop request as the fetcher, the readers and the crawl loop see it: polled after every line,
// and waited on by every pause and every fetch, so a confirmed stop ends any wait at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zbg {

class StopToken {
public:
    virtual ~StopToken() = default;
    virtual bool StopRequested() const = 0;

    // Waits for the duration or until a stop is requested, whichever comes first; returns whether
    // a stop was requested. This default polls; a token that can be woken overrides it.
    virtual bool WaitFor(std::chrono::milliseconds duration) const;
};

// A stop request set by the window's thread (the Cancel of a run or of a refresh) and seen by the
// worker, which may be sleeping on it. zbg-harvest's Ctrl-C comes through a token of its own.
class StopFlag final : public StopToken {
public:
    void RequestStop();
    bool StopRequested() const override { return requested_.load(); }
    bool WaitFor(std::chrono::milliseconds duration) const override;

private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// For readers run outside a worker (tools, benchmarks).
class NeverStop final : public StopToken {
public:
    bool StopRequested() const override { return false; }
};

} // namespace zbg
