/*
 * Fetches pages politely and parses the site's requested waits. PoliteFetcher wraps a PageFetcher
 * and repeats a Transient result up to kMaxRetries times. Before each repeat it waits one second
 * at a time through a RetryClock, so a stop is noticed within a second and the countdown callback
 * can show the seconds left. Each wait comes from kRetrySteps, unless the answer carried a
 * Retry-After that ParseRetryAfter reads as seconds or as an HTTP date, measured against the
 * site's Date header. SystemRetryClock supplies the real clock, which can be replaced to drive the
 * waits another way.
 */
#include "common/retry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <utility>

#include "common/messages.h"

namespace zbg {

namespace {

// The waits before the 1st, 2nd and 3rd retry when the answer names none.
constexpr std::array<std::chrono::seconds, kMaxRetries> kRetrySteps{std::chrono::seconds(10), std::chrono::seconds(30),
                                                                    std::chrono::seconds(90)};

// A name's index is its tm_mon value. Names are matched exactly, so "jan" is refused.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// An empty text is refused. Signs are refused too, so Number never accepts "-5" even though
// from_chars would.
bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// For example, "07" gives 7. A value beyond int's range fails the ec check.
bool Number(std::string_view text, int& value) {
    if (!AllDigits(text)) {
        return false;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool Month(std::string_view text, int& month) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text == kMonths[i]) {
            month = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// "08:49:37"
bool TimeOfDay(std::string_view text, std::tm& tm) {
    // The colons must sit at fixed places, so "8:49:37" is refused. tm_sec may be 60 to allow a
    // leap second.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return false;
    }
    return Number(text.substr(0, 2), tm.tm_hour) && Number(text.substr(3, 2), tm.tm_min) &&
           Number(text.substr(6, 2), tm.tm_sec) && tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec <= 60;
}

// Splits on spaces. Trim drops runs of spaces, so "Sun Nov  6 08:49:37 1994" gives five words,
// with "6" among them.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (true) {
        text = Trim(text);
        if (text.empty()) {
            return words;
        }
        const std::size_t space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) {
            return words;
        }
        // The space is left in place for Trim to remove on the next pass.
        text.remove_prefix(space);
    }
}

// An HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", as seconds since 1970. The month names are read here,
// never through the C library, whose names follow the user's locale. Kept in seconds: a year as far
// as 9999 is beyond what the system clock's finer ticks hold.
std::optional<long long> ParseHttpDate(std::string_view text) {
    const std::vector<std::string_view> w = Words(text);
    std::tm tm{};
    int year = 0;
    // The "Sun, 06 Nov 1994 08:49:37 GMT" form. The weekday is only checked for its trailing
    // comma, not for its name.
    if (w.size() == 6 && w[0].ends_with(',') && w[5] == "GMT") {
        if (!Number(w[1], tm.tm_mday) || !Month(w[2], tm.tm_mon) || w[3].size() != 4 || !Number(w[3], year) ||
            !TimeOfDay(w[4], tm)) {
            return std::nullopt;
        }
    } else if (w.size() == 4 && w[0].ends_with(',') && w[3] == "GMT") {
        const std::string_view d = w[1];
        // In "06-Nov-94" the day sits at 0–1, the month at 3–5 and the year at 7–8.
        if (d.size() != 9 || d[2] != '-' || d[6] != '-' || !Number(d.substr(0, 2), tm.tm_mday) ||
            !Month(d.substr(3, 3), tm.tm_mon) || !Number(d.substr(7, 2), year) || !TimeOfDay(w[2], tm)) {
            return std::nullopt;
        }
        // A two-digit year: 94 becomes 1994 and 05 becomes 2005.
        year += year < 70 ? 2000 : 1900;
    } else if (w.size() == 5) {
        // The asctime form, which has no comma and no zone: weekday, month, day, time, year.
        if (!Month(w[1], tm.tm_mon) || !Number(w[2], tm.tm_mday) || !TimeOfDay(w[3], tm) || w[4].size() != 4 ||
            !Number(w[4], year)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // The day is only checked against 1..31, not against its month's length. Years before 1970 are
    // refused.
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || year < 1970) {
        return std::nullopt;
    }
    tm.tm_year = year - 1900;
    // timegm reads tm as UTC, ignoring the local zone and the weekday fields.
    const std::time_t seconds = ::timegm(&tm);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<long long>(seconds);
}

} // namespace

std::string_view LocalErrorText(const FetchResult& fetched) {
    // A Library fault gets the fetcher-not-started text, and every other fault gets the page-file
    // text.
    return fetched.fault == LocalFault::Library ? messages::kFetcherNotStarted : messages::kPageFileFault;
}

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view retryAfter, std::string_view dateHeader,
                                                    std::chrono::system_clock::time_point now) {
    // Empty or blank yields no value, so the caller keeps its own step.
    const std::string_view value = Trim(retryAfter);
    if (value.empty()) {
        return std::nullopt;
    }
    if (AllDigits(value)) {
        // Beyond what an int holds the wait is long anyway: it counts as very long, not as malformed.
        long long seconds = 0;
        // For example, "120" gives 120 s and "0" gives 1 s, through the max with 1 below.
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec == std::errc::result_out_of_range) {
            // kMaxRetryAfter plus one makes the caller treat the wait as too long rather than
            // malformed.
            return std::chrono::seconds(kMaxRetryAfter.count() + 1);
        }
        if (ec != std::errc() || ptr != value.data() + value.size()) {
            return std::nullopt;
        }
        return std::chrono::seconds(std::max<long long>(seconds, 1));
    }
    const std::optional<long long> at = ParseHttpDate(value);
    if (!at) {
        return std::nullopt;
    }
    // Measured against the site's own clock when it gave one, so a wrong local clock does not matter.
    const long long sent = ParseHttpDate(Trim(dateHeader))
                               .value_or(std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
    // For example, a Retry-After of 08:51:37 against a Date of 08:49:37 gives 120 s. A moment
    // already past gives 1 s.
    return std::chrono::seconds(std::max(*at - sent, 1LL));
}

RetryClock& SystemRetryClock() {
    // WaitSecond returns the stop token's result, which FetchLines treats as a stop arriving
    // during that second.
    class SystemClock final : public RetryClock {
    public:
        bool WaitSecond(const StopToken& stop) override { return stop.WaitFor(std::chrono::seconds(1)); }
        std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
    };
    // A single function-local instance, built on the first call and shared by every caller.
    static SystemClock clock;
    return clock;
}

std::string RetryCountdownText(int secondsLeft, int retry) {
    // The retry number is shown out of kMaxRetries.
    return "ページを取得できませんでした。" + std::to_string(secondsLeft) + " 秒後に再試行します (" +
           std::to_string(retry) + "/" + std::to_string(kMaxRetries) + ")";
}

PoliteFetcher::PoliteFetcher(PageFetcher& fetcher, const StopToken& stop, RetryClock& clock)
    : fetcher_(fetcher), stop_(stop), clock_(clock) {}

PageOutcome PoliteFetcher::FetchLines(const std::string& url, const std::string& path,
                                      std::vector<std::string>& lines) {
    PageOutcome outcome;
    // retry counts the waits already done, so each pass makes try number retry + 1.
    for (int retry = 0;; ++retry) {
        // The fetcher leaves lines only for a whole page.
        outcome.last = fetcher_.FetchLines(url, path, lines);
        ++outcome.tries;
        outcome.kind = outcome.last.kind;
        // A refused redirect also proves the site is answering.
        if (outcome.last.Answered() || outcome.last.redirectRefused) {
            siteAnswered_ = true;
        }
        // Only Transient results are retried; every other kind returns at once.
        if (outcome.kind != PageKind::Transient) {
            return outcome;
        }
        // A site that never answered is not waited for: it is out of reach.
        if (outcome.last.outcome == FetchOutcome::NoAnswer && !siteAnswered_) {
            outcome.unreachable = true;
            return outcome;
        }
        // After kMaxRetries waits (kMaxRetries + 1 tries in all), the last Transient result is
        // returned.
        if (retry == kMaxRetries) {
            return outcome;
        }
        // The index stays below kMaxRetries because the equal case has already returned above.
        std::chrono::seconds wait = kRetrySteps[static_cast<std::size_t>(retry)];
        if (outcome.last.outcome == FetchOutcome::Answered) {
            // Retry-After is read only from a real answer. An unparsable value keeps the step's
            // wait.
            if (const auto asked = ParseRetryAfter(outcome.last.retryAfter, outcome.last.date, clock_.Now())) {
                // A wait longer than kMaxRetryAfter is not waited for; the Transient result
                // returns at once.
                if (*asked > kMaxRetryAfter) {
                    return outcome;
                }
                wait = *asked;
            }
        }
        // The countdown gets the seconds left and the 1-based retry number. For example, a 10 s
        // wait reports 10, 9, …, 1.
        for (auto left = static_cast<int>(wait.count()); left > 0; --left) {
            if (countdown_) {
                countdown_(left, retry + 1);
            }
            if (clock_.WaitSecond(stop_)) {
                outcome.kind = PageKind::Stopped;
                return outcome;
            }
        }
        // Catches a stop raised after the last waited second, before the next fetch.
        if (stop_.StopRequested()) {
            outcome.kind = PageKind::Stopped;
            return outcome;
        }
    }
}

} // namespace zbg
