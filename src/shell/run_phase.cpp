/*
 * Keeps the run's phase moves: each method changes the phase or the end step only when both allow
 * it, and otherwise leaves them as they are, so a repeated or late call does nothing.
 */
#include "shell/run_phase.h"

namespace zbg {

bool RunPhases::Start() {
    if (phase_ != RunPhase::Idle) {
        return false;
    }
    phase_ = RunPhase::Running;
    end_ = End::None;
    return true;
}

bool RunPhases::ConfirmStop() {
    if (phase_ != RunPhase::Running || Ended()) {
        return false;
    }
    phase_ = RunPhase::Stopping;
    return true;
}

bool RunPhases::ConfirmClose() {
    if (!ClosingAsks()) {
        return false;
    }
    phase_ = RunPhase::Closing;
    return true;
}

void RunPhases::EndReported() {
    // Only the first report counts; a report in Idle or Closed is ignored.
    if (InRun() && end_ == End::None) {
        end_ = End::Reported;
    }
}

void RunPhases::Collected() {
    if (end_ == End::Reported) {
        end_ = End::Collected;
    }
}

std::optional<RunPhase> RunPhases::BeginEndShow() {
    if (end_ != End::Collected) {
        return std::nullopt;
    }
    end_ = End::Showing;
    return phase_;
}

void RunPhases::Finish() {
    if (end_ != End::Showing) {
        return;
    }
    phase_ = phase_ == RunPhase::Closing ? RunPhase::Closed : RunPhase::Idle;
    end_ = End::None;
}

} // namespace zbg
