#pragma once

// The phases of a run as the window lives them, and the only moves between them. The window asks
// here whether a press of Start, Cancel or the close box means anything at this moment.

#include <optional>

namespace zbg {

enum class RunPhase {
    Idle,     // no run: the criteria can be changed and a run started
    Running,  // the worker crawls; Cancel and closing the window ask first
    Stopping, // Cancel was confirmed: the worker winds down, the end shows only a fault
    Closing,  // closing was confirmed: the program ends with the run
    Closed,   // the run ended after closing was confirmed: the program is ending, nothing starts
};

class RunPhases {
public:
    RunPhase Current() const { return phase_; }
    // A run is under way or its end is being shown: no other run may start.
    bool InRun() const { return phase_ != RunPhase::Idle && phase_ != RunPhase::Closed; }
    // The worker has reported its end: Cancel no longer asks it to stop.
    bool Ended() const { return end_ != End::None; }
    // Closing the window asks first: the end of the run is not yet being shown.
    bool ClosingAsks() const { return InRun() && end_ != End::Showing; }

    // Idle -> Running.
    bool Start();
    // Running -> Stopping before the worker's end; true when the worker is to stop.
    bool ConfirmStop();
    // Running or Stopping -> Closing (Closing stays) while closing asks: the run ends with the
    // program, also when the worker reported its end while the question was open.
    bool ConfirmClose();

    // The end of a run, in this order: the worker reports it, the window collects the worker's
    // thread, shows how the run ended, and finishes.
    void EndReported();
    void Collected();
    // The phase the run ended in, once: after the thread was collected and before anything showed.
    std::optional<RunPhase> BeginEndShow();
    // Running and Stopping -> Idle, Closing -> Closed.
    void Finish();

private:
    enum class End { None, Reported, Collected, Showing };

    RunPhase phase_ = RunPhase::Idle;
    End end_ = End::None;
};

} // namespace zbg
