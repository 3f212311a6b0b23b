#pragma once

// A run's probe over a function, for tests that act at a run's named moments.

#include <functional>
#include <utility>

#include "harvest/run_probe.h"

namespace zbg::test {

class FunctionProbe final : public RunProbe {
public:
    FunctionProbe() = default;
    explicit FunctionProbe(std::function<void(RunPoint, int)> onMoment) : at(std::move(onMoment)) {}

    void Opened(Database& database) override { db = &database; }
    void At(RunPoint point, int search) override {
        if (at) {
            at(point, search);
        }
    }

    std::function<void(RunPoint, int)> at;
    Database* db = nullptr; // the worker's own connection, once the run has opened it
};

} // namespace zbg::test
