// The phases of a run as the window lives them: every move from each phase, and the moves that
// change nothing.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/run_phase.h"

namespace zbg::test {
namespace {

// Drives a RunPhases object through scripted sequences of moves and checks what one last move
// answers and which phase and flags it leaves behind. Apply maps each Move to one RunPhases call
// and turns its result into a string, so questions, plain moves and the end's show share one
// answer column. Each Path is replayed on a fresh RunPhases to reach a phase before the tested
// move, so no state passes between cases. The second test checks that Finish followed by Start
// leaves nothing of the previous run's end.
enum class Move { Start, ConfirmStop, ConfirmClose, EndReported, Collected, BeginEndShow, Finish };

// Named phases let EXPECT_STREQ print readable phases on a failure; "?" comes back only for a
// value outside the five listed enumerators.
const char* PhaseName(RunPhase phase) {
    switch (phase) {
    case RunPhase::Idle:
        return "Idle";
    case RunPhase::Running:
        return "Running";
    case RunPhase::Stopping:
        return "Stopping";
    case RunPhase::Closing:
        return "Closing";
    case RunPhase::Closed:
        return "Closed";
    }
    return "?";
}

// What the move answered: "true"/"false" for a question, the phase or "none" for the end's show,
// "" for a move without an answer.
std::string Apply(RunPhases& phases, Move move) {
    switch (move) {
    case Move::Start:
        return phases.Start() ? "true" : "false";
    case Move::ConfirmStop:
        return phases.ConfirmStop() ? "true" : "false";
    case Move::ConfirmClose:
        return phases.ConfirmClose() ? "true" : "false";
    case Move::EndReported:
        phases.EndReported();
        return "";
    case Move::Collected:
        phases.Collected();
        return "";
    case Move::BeginEndShow: {
        // An empty optional means the show did not begin; the table expects a phase only once per
        // run after Collected, e.g. kRunningCollected gives "Running" and kRunningShowing gives
        // "none".
        const std::optional<RunPhase> endedIn = phases.BeginEndShow();
        return endedIn ? PhaseName(*endedIn) : "none";
    }
    case Move::Finish:
        phases.Finish();
        return "";
    }
    // Reached only for a Move value outside the enumerators, which the switch would not match.
    return "?";
}

using Path = std::vector<Move>;
// Each Path is the moves applied from a fresh RunPhases to reach a phase; kIdle is empty and so
// stays at rest.
const Path kIdle{};
const Path kRunning{Move::Start};
const Path kStopping{Move::Start, Move::ConfirmStop};
const Path kClosing{Move::Start, Move::ConfirmClose};
const Path kRunningReported{Move::Start, Move::EndReported};
const Path kRunningCollected{Move::Start, Move::EndReported, Move::Collected};
const Path kRunningShowing{Move::Start, Move::EndReported, Move::Collected, Move::BeginEndShow};
const Path kStoppingCollected{Move::Start, Move::ConfirmStop, Move::EndReported, Move::Collected};
// Five moves end in Stopping with the show begun; Finish from here returns to Idle.
const Path kStoppingShowing{Move::Start, Move::ConfirmStop, Move::EndReported, Move::Collected, Move::BeginEndShow};
const Path kClosingCollected{Move::Start, Move::ConfirmClose, Move::EndReported, Move::Collected};
const Path kClosingShowing{Move::Start, Move::ConfirmClose, Move::EndReported, Move::Collected, Move::BeginEndShow};
// The only path ending in Finish from Closing; afterwards the phase stays Closed and Start answers
// false.
const Path kClosed{Move::Start,     Move::ConfirmClose, Move::EndReported,
                   Move::Collected, Move::BeginEndShow, Move::Finish};

// Answer is in Apply's encoding; to, inRun, ended and closingAsks are what the object reports
// after the move.
struct Case {
    const char* name;
    Path from;
    Move move;
    std::string answer;
    RunPhase to;
    bool inRun;
    bool ended;
    bool closingAsks;
};

TEST(RunPhasesTest, EveryMoveFromEveryPhase) {
    using enum RunPhase;
    // Refused moves keep the phase unchanged: "close while the end shows" answers "false", stays
    // Running, and closingAsks turns false once the show has begun.
    const Case cases[] = {
        // A run starts only from rest.
        {"start at rest", kIdle, Move::Start, "true", Running, true, false, true},
        {"start during a run", kRunning, Move::Start, "false", Running, true, false, true},
        {"start while stopping", kStopping, Move::Start, "false", Stopping, true, false, true},
        {"start after the close", kClosed, Move::Start, "false", Closed, false, false, false},
        // Cancel's confirmation stops a run only while it runs and has not ended.
        {"stop at rest", kIdle, Move::ConfirmStop, "false", Idle, false, false, false},
        {"stop a run", kRunning, Move::ConfirmStop, "true", Stopping, true, false, true},
        {"stop twice", kStopping, Move::ConfirmStop, "false", Stopping, true, false, true},
        {"stop after the end report", kRunningReported, Move::ConfirmStop, "false", Running, true, true, true},
        {"stop while closing", kClosing, Move::ConfirmStop, "false", Closing, true, false, true},
        // Closing's confirmation holds until the end is being shown.
        {"close at rest", kIdle, Move::ConfirmClose, "false", Idle, false, false, false},
        {"close a run", kRunning, Move::ConfirmClose, "true", Closing, true, false, true},
        {"close while stopping", kStopping, Move::ConfirmClose, "true", Closing, true, false, true},
        {"close twice", kClosing, Move::ConfirmClose, "true", Closing, true, false, true},
        {"close after the end report", kRunningReported, Move::ConfirmClose, "true", Closing, true, true, true},
        {"close after the collection", kRunningCollected, Move::ConfirmClose, "true", Closing, true, true, true},
        {"close while the end shows", kRunningShowing, Move::ConfirmClose, "false", Running, true, true, false},
        {"close after the close", kClosed, Move::ConfirmClose, "false", Closed, false, false, false},
        // The end: reported, collected, shown once, finished, in that order only.
        {"end report at rest", kIdle, Move::EndReported, "", Idle, false, false, false},
        {"end report of a run", kRunning, Move::EndReported, "", Running, true, true, true},
        {"collection before the report", kRunning, Move::Collected, "", Running, true, false, true},
        {"show before the report", kRunning, Move::BeginEndShow, "none", Running, true, false, true},
        {"show before the collection", kRunningReported, Move::BeginEndShow, "none", Running, true, true, true},
        {"show of a run", kRunningCollected, Move::BeginEndShow, "Running", Running, true, true, false},
        {"show of a stop", kStoppingCollected, Move::BeginEndShow, "Stopping", Stopping, true, true, false},
        {"show of a close", kClosingCollected, Move::BeginEndShow, "Closing", Closing, true, true, false},
        {"second show", kRunningShowing, Move::BeginEndShow, "none", Running, true, true, false},
        {"finish before the show", kRunningCollected, Move::Finish, "", Running, true, true, true},
        {"finish a run", kRunningShowing, Move::Finish, "", Idle, false, false, false},
        {"finish a stop", kStoppingShowing, Move::Finish, "", Idle, false, false, false},
        {"finish a close", kClosingShowing, Move::Finish, "", Closed, false, false, false},
        {"second report after the end", kClosed, Move::EndReported, "", Closed, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunPhases phases;
        // The path's own answers are ignored here; each is checked by the case whose move it is.
        for (const Move move : c.from) {
            Apply(phases, move);
        }
        EXPECT_EQ(Apply(phases, c.move), c.answer);
        // Compared by name so a failure prints phase names rather than raw enum values.
        EXPECT_STREQ(PhaseName(phases.Current()), PhaseName(c.to));
        EXPECT_EQ(phases.InRun(), c.inRun);
        EXPECT_EQ(phases.Ended(), c.ended);
        EXPECT_EQ(phases.ClosingAsks(), c.closingAsks);
    }
}

TEST(RunPhasesTest, ARunAfterTheLastOneFinishedStartsAfresh) {
    RunPhases phases;
    for (const Move move : kStoppingShowing) {
        Apply(phases, move);
    }
    // kStoppingShowing then Finish brings the object back to Idle, the one phase from which Start
    // answers true.
    phases.Finish();
    ASSERT_TRUE(phases.Start());
    // Nothing of the last run's end is left: Cancel asks again, no end shows before its report.
    EXPECT_FALSE(phases.Ended());
    // The new run has no end report yet, so the show must not begin from the old run's end.
    EXPECT_EQ(phases.BeginEndShow(), std::nullopt);
    // Running and not ended, so Cancel's confirmation stops it again.
    EXPECT_TRUE(phases.ConfirmStop());
}

} // namespace
} // namespace zbg::test
