#pragma once

// Polite fetching: every answer of the site is classified once, and a page the site could not give
// for the moment is asked for again after a wait (the answer's Retry-After, or 10 s, 30 s, 90 s),
// at most three more times. The waits pass through a clock that tests can drive.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fetch.h"
#include "common/stop.h"

namespace zbg {

// The text that tells the user of a fetch that ended in LocalError (UTF-8).
std::string_view LocalErrorText(const FetchResult& fetched);

// More tries after the first, at most.
inline constexpr int kMaxRetries = 3;
// A Retry-After longer than this is not waited for: the page is missed at once.
inline constexpr std::chrono::seconds kMaxRetryAfter{300};

// The wait an answer's Retry-After asks for (delta seconds, or an HTTP date measured against the
// answer's Date header, or against now when that is missing or unreadable), at least 1 s. Nothing
// when the header is absent or malformed; the caller then waits its own steps.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view retryAfter, std::string_view dateHeader,
                                                    std::chrono::system_clock::time_point now);

// The waits between tries pass here, one second at a time, so a stop ends a wait within a second.
class RetryClock {
public:
    virtual ~RetryClock() = default;
    // Waits one second, or until a stop is requested; true when a stop came.
    virtual bool WaitSecond(const StopToken& stop) = 0;
    // The wall clock, for a Retry-After given as a date without a Date header.
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

// The real clock: stop.WaitFor(1 s) and the system clock.
RetryClock& SystemRetryClock();

// Called before every second of a wait: the seconds still to wait (n, n-1, ..., 1) and the try it
// waits for (1 to kMaxRetries).
using RetryCountdown = std::function<void(int secondsLeft, int retry)>;

// "ページを取得できませんでした。{n} 秒後に再試行します ({k}/3)" (UTF-8).
std::string RetryCountdownText(int secondsLeft, int retry);

// How one page ended after all its tries.
struct PageOutcome {
    // Page or Gone: read it (Gone has no lines). Transient or Refused: the page is missed.
    // Stopped, LocalError: as the fetch said.
    PageKind kind = PageKind::Transient;
    // No answer came, and the site has not answered once since this fetcher was made: the run or
    // refresh ends at once as "site unreachable" (kind is Transient).
    bool unreachable = false;
    FetchResult last{}; // the last try
    int tries = 0;      // fetches made for the page

    bool Read() const { return kind == PageKind::Page || kind == PageKind::Gone; }
    bool Missed() const { return kind == PageKind::Transient || kind == PageKind::Refused; }
};

// A run's or a refresh's fetcher with the polite retries around it. Used by one thread at a time.
class PoliteFetcher {
public:
    // stop ends a wait between tries (the fetcher's own stop token ends a fetch).
    PoliteFetcher(PageFetcher& fetcher, const StopToken& stop, RetryClock& clock = SystemRetryClock());

    // Shown during every wait; may be empty.
    void SetCountdown(RetryCountdown countdown) { countdown_ = std::move(countdown); }

    // Fetches url into the page file at path, trying again as the rules say. lines: the page's
    // lines for Page, none otherwise.
    PageOutcome FetchLines(const std::string& url, const std::string& path, std::vector<std::string>& lines);

    // Some fetch through this fetcher got an HTTP answer: any status, a body the site cut short or
    // a redirect that was not followed included (a status line came, so the site is there).
    bool SiteAnswered() const { return siteAnswered_; }

private:
    PageFetcher& fetcher_;
    const StopToken& stop_;
    RetryClock& clock_;
    RetryCountdown countdown_;
    bool siteAnswered_ = false;
};

} // namespace zbg
