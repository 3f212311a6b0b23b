#pragma once

#include <atomic>

#include "common/stop.h"

namespace zbg::test {

// A stop request that arrives after a given number of polls: the first `falsePolls` polls answer
// false, every later one true. Lets a test stop a reader at an exact line.
class StopAfter final : public StopToken {
public:
    explicit StopAfter(int falsePolls) : remaining_(falsePolls) {}
    bool StopRequested() const override { return remaining_.fetch_sub(1) <= 0; }

private:
    mutable std::atomic<int> remaining_;
};

} // namespace zbg::test
