#pragma once

// A harvest's progress on standard error. On a terminal: one line redrawn in place with a bar of
// the searches done, the shops of the search in hand and an estimate of the time left. Otherwise:
// one plain line per search, written when the search is over.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace zbg {

class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;

    // columns: width of the terminal (0: unknown, 80 is taken).
    ProgressDisplay(std::ostream& err, bool terminal, int columns, std::function<Clock::time_point()> now);

    // The run has this many searches; none is under way yet.
    void Begin(int searches);
    // The next search starts; the one before it is over.
    void Step();
    // Counts of the search in hand; prefix is the area and genre label (UTF-8).
    void Status(const std::string& prefix, int done, int hits);
    // A page waits for its next try (text: the countdown, UTF-8, secondsLeft counting down): on a
    // terminal the line shows it in place of the bar; otherwise one line per wait.
    void Retry(const std::string& text, int secondsLeft);
    // A message is to follow while the run goes on: the bar's line is ended (off a terminal the
    // search in hand keeps its line for later, with its final counts).
    void Break();
    // The run is over: the last search's line is written and the bar's line ended.
    void Finish();

    // "1:05:09", "4:07" or "0:03"; exposed for tests.
    static std::string FormatDuration(std::chrono::seconds duration);
    // The part of utf8 that fits into width columns (wide characters take two).
    static std::string FitWidth(const std::string& utf8, int width);

private:
    void Draw();
    void WritePlainLine();

    std::ostream& err_;
    bool terminal_;
    int columns_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_{};
    int searches_ = 0;
    int started_ = 0; // searches begun, the one in hand included
    std::string prefix_;
    int done_ = 0;
    int hits_ = 0;
    bool drawn_ = false;
    int lastRetrySeconds_ = 0; // seconds left at the last countdown line; 0 outside a wait
};

} // namespace zbg
