// Polite fetching against the local test site: how each answer counts, the wait a Retry-After asks
// for, and the retries with their countdown on a clock the test drives (no real waiting).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "common/retry.h"
#include "common/stop.h"
#include "driven_clock.h"
#include "page_kind_name.h"
#include "refusing_port.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

using namespace std::chrono_literals;
using test::BodyReply;
using test::StatusReply;

// Short limits: a stalled answer ends within about a second.
FetchLimits Quick() {
    // totalTime caps a whole fetch at 1.5 s, so the 30-second stalls in the tables below end after
    // that cap and not after 30 s.
    FetchLimits limits{5s, 1s};
    limits.totalTime = 1500ms;
    return limits;
}

using test::KindName;

// One row of the table: setUp gives the site its answer, and expected is the kind Fetch must
// report.
struct KindCase {
    const char* name;
    std::function<void(test::TestSite&)> setUp; // what "/page/" answers
    PageKind expected;
};

TEST(FetchKind, EachAnswerOfTheSiteCountsAsItsKind) {
    // status(code) gives a set-up that makes "/page/" answer with that bare status.
    auto status = [](int code) { return [code](test::TestSite& s) { s.Serve("/page/", StatusReply(code)); }; };
    // In these rows, 2xx is a page, 404 and 410 are gone, 408, 425, 429, 500, 502, 503 and 504 are
    // transient, and every other status is refused, including 501, 505, 304 and a 301 with no
    // Location.
    const KindCase cases[] = {
        {"200", status(200), PageKind::Page},
        {"204", status(204), PageKind::Page},
        {"200 with an empty body", [](test::TestSite& s) { s.ServeBody("/page/", ""); }, PageKind::Page},
        {"404", status(404), PageKind::Gone},
        {"410", status(410), PageKind::Gone},
        {"408", status(408), PageKind::Transient},
        {"425", status(425), PageKind::Transient},
        {"429", status(429), PageKind::Transient},
        {"500", status(500), PageKind::Transient},
        {"502", status(502), PageKind::Transient},
        {"503", status(503), PageKind::Transient},
        {"504", status(504), PageKind::Transient},
        {"401", status(401), PageKind::Refused},
        {"403", status(403), PageKind::Refused},
        {"451", status(451), PageKind::Refused},
        {"418", status(418), PageKind::Refused},
        {"400", status(400), PageKind::Refused},
        {"501", status(501), PageKind::Refused},
        {"505", status(505), PageKind::Refused},
        {"301 without a Location", status(301), PageKind::Refused},
        {"304", status(304), PageKind::Refused},
        {"redirect to another scheme", [](test::TestSite& s) { s.Redirect("/page/", "ftp://127.0.0.1/page/"); },
         PageKind::Refused},
        {"endless redirects", [](test::TestSite& s) { s.Redirect("/page/", "/page/"); }, PageKind::Refused},
        {"redirect followed to a page",
         [](test::TestSite& s) {
             s.Redirect("/page/", "/next/");
             s.ServeBody("/next/", "page");
         },
         PageKind::Page},
        {"redirect followed to a 503",
         [](test::TestSite& s) {
             s.Redirect("/page/", "/next/");
             s.Serve("/next/", StatusReply(503));
         },
         PageKind::Transient},
        {"body cut short", [](test::TestSite& s) { s.CutShort("/page/", "<html>half", 100); }, PageKind::Transient},
        {"error page cut short",
         [](test::TestSite& s) {
             // The status decides: a 404 whose body is cut short is still Gone, while a cut-short
             // 200 is Transient.
             test::Reply reply = StatusReply(404);
             reply.fault = test::Fault::CutShort;
             reply.claimedLength = 1000;
             s.Serve("/page/", reply);
         },
         PageKind::Gone},
        {"dropped connection", [](test::TestSite& s) { s.Drop("/page/"); }, PageKind::Transient},
        {"stall past the limits", [](test::TestSite& s) { s.Stall("/page/", 30s); }, PageKind::Transient},
        {"stall inside the body",
         [](test::TestSite& s) {
             test::Reply reply = BodyReply("ab");
             reply.fault = test::Fault::StallInBody;
             reply.claimedLength = 1000;
             reply.stallFor = 30s;
             s.Serve("/page/", reply);
         },
         PageKind::Transient},
    };
    // One folder and one fetcher serve every row; each row gets a new TestSite, so answers set for
    // one row never reach another.
    test::TempFolder folder;
    PageFetcher fetcher(Quick());
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        c.setUp(site);
        const FetchResult fetched = fetcher.Fetch(site.Url("/page/"), folder.File("db/tmp.dat"));
        // Kinds are compared by name so that a failing row prints a readable kind.
        EXPECT_EQ(KindName(fetched.kind), KindName(c.expected));
    }
}

TEST(FetchKind, NoConnectionAStopAndALocalFault) {
    test::TempFolder folder;
    const test::RefusingPort refusing;
    // For the bare fetcher a refused connection is only Transient; whether a site counts as
    // unreachable is decided by PoliteFetcher.
    EXPECT_EQ(PageFetcher(Quick()).Fetch(refusing.Url("/page/"), folder.File("db/tmp.dat")).kind, PageKind::Transient);

    test::TestSite site;
    site.ServeBody("/page/", "page");
    StopFlag stop;
    // The stop is requested before the request, so Fetch reports Stopped although the site would
    // answer.
    stop.RequestStop();
    EXPECT_EQ(PageFetcher(Quick(), &stop).Fetch(site.Url("/page/"), folder.File("db/tmp.dat")).kind, PageKind::Stopped);
    // Fetch does not make the page file's folder: a missing folder gives LocalError even though
    // the site answers.
    EXPECT_EQ(PageFetcher(Quick()).Fetch(site.Url("/page/"), folder.File("no_such_folder/tmp.dat")).kind,
              PageKind::LocalError);
}

struct RetryAfterCase {
    const char* name;
    std::string retryAfter;
    std::string date;                  // the answer's Date header
    std::optional<long long> expected; // seconds; nothing: the header does not count
};

// The clock of these cases: 08:49:57, 20 s after the Date header most cases carry.
const std::chrono::system_clock::time_point kNow = test::DrivenClock::DefaultStart() + 20s;
// Its Unix seconds, 784111777, are what the far-end row subtracts from the Unix seconds of
// 9999-12-31 23:59:59.
const std::string kSent = "Sun, 06 Nov 1994 08:49:37 GMT";

TEST(ParseRetryAfter, SecondsOrAnHttpDateAtLeastOneSecond) {
    // A date in Retry-After is measured from a readable Date header in any of the three forms,
    // otherwise from now: 08:50:07 gives 30 s against kSent and 10 s against kNow. Zero and any
    // date already reached become 1 s. A number too big for any integer becomes 301, one past the
    // longest wait, so it counts as too long instead of unreadable.
    const RetryAfterCase cases[] = {
        {"seconds", "120", "", 120},
        {"seconds, a Date beside them changes nothing", "120", kSent, 120},
        {"blanks around", " \t7 ", "", 7},
        {"zero", "0", "", 1},
        {"one", "1", "", 1},
        {"leading zeros", "0030", "", 30},
        {"the longest wait still waited for", "300", "", 300},
        {"one beyond it", "301", "", 301},
        {"beyond 32 bits", "5000000000", "", 5000000000LL},
        {"beyond any integer", "99999999999999999999999999", "", 301},
        {"fixed date, against the Date header", "Sun, 06 Nov 1994 08:50:07 GMT", kSent, 30},
        {"obsolete date, against the Date header", "Sunday, 06-Nov-94 08:50:07 GMT", kSent, 30},
        {"C date, against the Date header", "Sun Nov  6 08:50:07 1994", kSent, 30},
        {"fixed date, against the clock", "Sun, 06 Nov 1994 08:50:07 GMT", "", 10},
        {"obsolete date, against the clock", "Sunday, 06-Nov-94 08:50:07 GMT", "", 10},
        {"C date, against the clock", "Sun Nov  6 08:50:07 1994", "", 10},
        {"a Date header in another form", "Sun, 06 Nov 1994 08:50:07 GMT", "Sun Nov  6 08:49:37 1994", 30},
        {"a Date header that cannot be read: the clock", "Sun, 06 Nov 1994 08:50:07 GMT", "yesterday", 10},
        {"a date that has passed", "Sun, 06 Nov 1994 08:00:00 GMT", kSent, 1},
        {"the very second of the Date header", kSent, kSent, 1},
        {"a date an hour on", "Sun, 06 Nov 1994 09:49:37 GMT", kSent, 3600},
        {"a date at the far end of the calendar", "Fri, 31 Dec 9999 23:59:59 GMT", kSent, 253402300799LL - 784111777},
        {"two-digit year after 2000", "Monday, 01-Jan-01 00:00:00 GMT", "Sunday, 31-Dec-00 23:59:00 GMT", 60},
        {"absent", "", kSent, std::nullopt},
        {"blanks only", "   ", "", std::nullopt},
        {"a word", "soon", "", std::nullopt},
        {"negative", "-5", "", std::nullopt},
        {"plus sign", "+5", "", std::nullopt},
        {"a fraction", "1.5", "", std::nullopt},
        {"a unit", "5s", "", std::nullopt},
        {"hexadecimal", "0x10", "", std::nullopt},
        {"two numbers", "5 6", "", std::nullopt},
        {"day 32", "Sun, 32 Nov 1994 08:49:37 GMT", kSent, std::nullopt},
        {"no such month", "Sun, 06 Nox 1994 08:49:37 GMT", kSent, std::nullopt},
        {"month in lower case", "Sun, 06 nov 1994 08:49:37 GMT", kSent, std::nullopt},
        {"hour 25", "Sun, 06 Nov 1994 25:49:37 GMT", kSent, std::nullopt},
        {"time without seconds", "Sun, 06 Nov 1994 08:49 GMT", kSent, std::nullopt},
        {"another zone", "Sun, 06 Nov 1994 08:49:37 CET", kSent, std::nullopt},
        {"two-digit year in the fixed form", "Sun, 06 Nov 94 08:49:37 GMT", kSent, std::nullopt},
        {"before 1970", "Thu, 01 Jan 1969 00:00:00 GMT", kSent, std::nullopt},
        {"no weekday", "06 Nov 1994 08:49:37 GMT", kSent, std::nullopt},
    };
    for (const RetryAfterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::chrono::seconds> wait = ParseRetryAfter(c.retryAfter, c.date, kNow);
        // Presence is compared first, so a row that expects nothing fails before a value is read.
        ASSERT_EQ(wait.has_value(), c.expected.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.expected);
        }
    }
}

TEST(RetryCountdownText, NamesTheSecondsAndTheTry) {
    // The second argument is the retry number; the total of three is fixed in the text.
    EXPECT_EQ(RetryCountdownText(90, 3), "ページを取得できませんでした。90 秒後に再試行します (3/3)");
    EXPECT_EQ(RetryCountdownText(1, 1), "ページを取得できませんでした。1 秒後に再試行します (1/3)");
}

TEST(SystemRetryClock, AStopEndsTheWait) {
    StopFlag stop;
    stop.RequestStop();
    // The stop is already requested, so WaitSecond reports it with true.
    EXPECT_TRUE(SystemRetryClock().WaitSecond(stop));
}

// "n/k" for every second of the waits, in order.
using Countdown = std::vector<std::string>;

// Seconds(3, 1) gives {"3/1", "2/1", "1/1"}, one entry per waited second counting down; a start
// below 1 gives none.
Countdown Seconds(int from, int retry) {
    Countdown seconds;
    for (int n = from; n >= 1; --n) {
        seconds.push_back(std::to_string(n) + "/" + std::to_string(retry));
    }
    return seconds;
}

// a is taken by value, so the sum is a new list: Seconds(10, 1) + Seconds(30, 2) holds 40 entries.
Countdown operator+(Countdown a, const Countdown& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct PoliteCase {
    const char* name;
    std::function<void(test::TestSite&)> setUp; // what "/page/" answers; "/ok/" is a page
    bool answeredBefore;                        // "/ok/" is fetched first, through the same fetcher
    PageKind kind;
    // Requests sent for "/page/"; the site must have counted the same number.
    int tries;
    // Every countdown call during the waits, in order.
    Countdown countdown;
    // Expected only when a fetch fails before the site has ever answered.
    bool unreachable = false;
};

// Adds a Date header, from which a date in Retry-After is then measured.
test::Reply WithDate(test::Reply reply, const std::string& date) {
    reply.headers.emplace_back("Date", date);
    return reply;
}

TEST(PoliteFetcher, RetriesWhatIsWorthItAndWaitsAsTheSiteAsks) {
    const test::Reply page = BodyReply("line 1\r\nline 2\r\n");
    const test::RefusingPort dead;
    // With no usable Retry-After, retries 1, 2 and 3 wait 10, 30 and 90 s, four tries in all
    // before the page is missed. A Retry-After of up to 300 s replaces the step for that retry
    // only.
    const PoliteCase cases[] = {
        {"a page at once", [&](test::TestSite& s) { s.Serve("/page/", page); }, false, PageKind::Page, 1, {}},
        {"503 then a page",
         [&](test::TestSite& s) {
             // ServeSequence answers each request with the next reply in the list.
             s.ServeSequence("/page/", {StatusReply(503), page});
         },
         false, PageKind::Page, 2, Seconds(10, 1)},
        {"429 asking for 2 s, then a page",
         [&](test::TestSite& s) {
             // StatusReply's second argument is the Retry-After value, so 2 replaces the first
             // 10-second step.
             s.ServeSequence("/page/", {StatusReply(429, "2"), page});
         },
         false, PageKind::Page, 2, Seconds(2, 1)},
        {"503 asking for 0 s waits a second",
         [&](test::TestSite& s) {
             // "0" still waits 1 s, the least ParseRetryAfter gives.
             s.ServeSequence("/page/", {StatusReply(503, "0"), page});
         },
         false, PageKind::Page, 2, Seconds(1, 1)},
        {"Retry-After beyond 300 s: missed at once",
         [](test::TestSite& s) { s.Serve("/page/", StatusReply(503, "301")); },
         false,
         PageKind::Transient,
         1,
         {}},
        {"Retry-After of 300 s is waited for",
         [&](test::TestSite& s) {
             // 300 s is the longest wait still waited for; 301 in the row above misses the page
             // after one request.
             s.ServeSequence("/page/", {StatusReply(503, "300"), page});
         },
         false, PageKind::Page, 2, Seconds(300, 1)},
        {"Retry-After that cannot be read: the usual steps",
         [&](test::TestSite& s) {
             // An unreadable Retry-After falls back to the first usual step of 10 s.
             s.ServeSequence("/page/", {StatusReply(503, "later"), page});
         },
         false, PageKind::Page, 2, Seconds(10, 1)},
        {"Retry-After as a date, against the Date header",
         [&](test::TestSite& s) {
             // The Date header can be read, so the wait is 10:00:05 minus 10:00:00, 5 s, whatever
             // the clock says.
             s.ServeSequence(
                 "/page/",
                 {WithDate(StatusReply(503, "Sun, 06 Nov 2011 10:00:05 GMT"), "Sun, 06 Nov 2011 10:00:00 GMT"), page});
         },
         false, PageKind::Page, 2, Seconds(5, 1)},
        {"Retry-After as a date, against the clock",
         [&](test::TestSite& s) {
             // With no Date header the wait is measured from the clock's start, 08:49:37, so
             // 08:49:41 waits 4 s.
             s.ServeSequence("/page/", {StatusReply(503, "Sun, 06 Nov 1994 08:49:41 GMT"), page});
         },
         false, PageKind::Page, 2, Seconds(4, 1)},
        {"four 503s: missed after three retries", [](test::TestSite& s) { s.FailAlways("/page/", StatusReply(503)); },
         false, PageKind::Transient, 4, Seconds(10, 1) + Seconds(30, 2) + Seconds(90, 3)},
        {"each retry takes the wait its answer asks for",
         [&](test::TestSite& s) {
             // Waits 3 s as asked, then 30 s, the second retry's usual step and not the first's,
             // then 2 s: the step follows the retry number.
             s.ServeSequence("/page/", {StatusReply(429, "3"), StatusReply(503), StatusReply(503, "2"), page});
         },
         false, PageKind::Page, 4, Seconds(3, 1) + Seconds(30, 2) + Seconds(2, 3)},
        {"403: refused after one request",
         [](test::TestSite& s) { s.Serve("/page/", StatusReply(403)); },
         false,
         PageKind::Refused,
         1,
         {}},
        {"403 asking for a wait is still refused",
         [](test::TestSite& s) { s.Serve("/page/", StatusReply(403, "5")); },
         false,
         PageKind::Refused,
         1,
         {}},
        {"a redirect not followed: refused",
         [](test::TestSite& s) { s.Redirect("/page/", "ftp://127.0.0.1/x"); },
         false,
         PageKind::Refused,
         1,
         {}},
        // Another host or port is never asked, whatever it would answer: no request, no wait.
        {"a redirect to a dead port: refused at once",
         [&](test::TestSite& s) { s.Redirect("/page/", dead.Url("/page/")); },
         false,
         PageKind::Refused,
         1,
         {}},
        {"a redirect to a dead port after an earlier page: refused at once",
         [&](test::TestSite& s) { s.Redirect("/page/", dead.Url("/page/")); },
         true,
         PageKind::Refused,
         1,
         {}},
        {"a redirect to another loopback host: refused at once",
         [](test::TestSite& s) { s.Redirect("/page/", "http://localhost:" + std::to_string(s.Port()) + "/ok/"); },
         false,
         PageKind::Refused,
         1,
         {}},
        {"404: gone", [](test::TestSite& s) { s.Serve("/page/", StatusReply(404)); }, false, PageKind::Gone, 1, {}},
        {"410: gone", [](test::TestSite& s) { s.Serve("/page/", StatusReply(410)); }, false, PageKind::Gone, 1, {}},
        {"no answer before any answer: unreachable",
         [](test::TestSite& s) { s.Drop("/page/"); },
         false,
         PageKind::Transient,
         1,
         {},
         true},
        {"a stall before any answer: unreachable",
         [](test::TestSite& s) { s.Stall("/page/", 30s); },
         false,
         PageKind::Transient,
         1,
         {},
         true},
        {"no answer after an earlier page: retried", [](test::TestSite& s) { s.Drop("/page/"); }, true,
         PageKind::Transient, 4, Seconds(10, 1) + Seconds(30, 2) + Seconds(90, 3)},
        {"no answer after an earlier page, then a page",
         [&](test::TestSite& s) {
             // A Reply with only the Drop fault closes the connection without an answer.
             test::Reply dropped;
             dropped.fault = test::Fault::Drop;
             s.ServeSequence("/page/", {dropped, page});
         },
         true, PageKind::Page, 2, Seconds(10, 1)},
        {"no answer after this page's own 503: retried",
         [&](test::TestSite& s) {
             test::Reply dropped;
             dropped.fault = test::Fault::Drop;
             // The 503 counts as an answer from the site, so the drop after it is retried and not
             // taken as unreachable; the second retry waits its usual 30 s.
             s.ServeSequence("/page/", {StatusReply(503, "1"), dropped, page});
         },
         false, PageKind::Page, 3, Seconds(1, 1) + Seconds(30, 2)},
        {"a body cut short, then the whole page",
         [&](test::TestSite& s) {
             test::Reply cut = page;
             cut.fault = test::Fault::CutShort;
             // A claimed length beyond the body makes the body end short, which is retried after
             // the first step.
             cut.claimedLength = 1000;
             s.ServeSequence("/page/", {cut, page});
         },
         false, PageKind::Page, 2, Seconds(10, 1)},
    };
    // Each row gets its own site, fetcher, stop flag and clock, so requests and waited seconds are
    // counted for that row alone.
    test::TempFolder folder;
    for (const PoliteCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        // "/ok/" always answers with the page, for the rows that fetch it first.
        site.Serve("/ok/", page);
        c.setUp(site);
        PageFetcher fetcher(Quick());
        StopFlag stop;
        test::DrivenClock clock;
        PoliteFetcher polite(fetcher, stop, clock);
        Countdown countdown;
        // Each waited second reports the seconds left and the retry, so a first retry of 10 s
        // gives "10/1" down to "1/1".
        polite.SetCountdown([&countdown](int secondsLeft, int retry) {
            countdown.push_back(std::to_string(secondsLeft) + "/" + std::to_string(retry));
        });
        // "stale" must be gone afterwards: a page replaces it with its lines, and any other kind
        // leaves the list empty.
        std::vector<std::string> lines{"stale"};
        if (c.answeredBefore) {
            ASSERT_TRUE(polite.FetchLines(site.Url("/ok/"), folder.File("db/tmp.dat"), lines).Read());
            // Forgets the earlier request, so RequestCount below counts only "/page/".
            site.ClearRequests();
        }
        EXPECT_EQ(polite.SiteAnswered(), c.answeredBefore);

        const PageOutcome outcome = polite.FetchLines(site.Url("/page/"), folder.File("db/tmp.dat"), lines);
        EXPECT_EQ(KindName(outcome.kind), KindName(c.kind));
        EXPECT_EQ(outcome.unreachable, c.unreachable);
        EXPECT_EQ(outcome.tries, c.tries);
        // Each try is one request to the site; a redirect to another host or port adds none.
        EXPECT_EQ(site.RequestCount(), static_cast<std::size_t>(c.tries));
        EXPECT_EQ(countdown, c.countdown);
        // The clock advances once per countdown entry, so the reported seconds are exactly those
        // waited.
        EXPECT_EQ(clock.SecondsWaited(), static_cast<int>(c.countdown.size()));
        const std::vector<std::string> expectedLines =
            c.kind == PageKind::Page ? std::vector<std::string>{"line 1", "line 2"} : std::vector<std::string>{};
        EXPECT_EQ(lines, expectedLines);
        // A Stopped or LocalError page would be neither read nor missed; these rows cover the
        // other four kinds.
        EXPECT_EQ(outcome.Read(), c.kind == PageKind::Page || c.kind == PageKind::Gone);
        EXPECT_EQ(outcome.Missed(), c.kind == PageKind::Transient || c.kind == PageKind::Refused);
    }
}

TEST(PoliteFetcher, ASiteThatNeverAnsweredIsUnreachable) {
    test::TempFolder folder;
    const test::RefusingPort refusing;
    PageFetcher fetcher(Quick());
    StopFlag stop;
    test::DrivenClock clock;
    PoliteFetcher polite(fetcher, stop, clock);
    std::vector<std::string> lines;
    const PageOutcome outcome = polite.FetchLines(refusing.Url("/page/"), folder.File("db/tmp.dat"), lines);
    // A refused connection with no earlier answer is unreachable after one try, with no wait, and
    // the site still counts as never answered.
    EXPECT_TRUE(outcome.unreachable);
    EXPECT_EQ(outcome.tries, 1);
    EXPECT_EQ(outcome.last.outcome, FetchOutcome::NoAnswer);
    EXPECT_EQ(clock.SecondsWaited(), 0);
    EXPECT_FALSE(polite.SiteAnswered());
}

// A stop in the middle of a wait ends it there: no further request, the page stopped.
TEST(PoliteFetcher, AStopDuringAWaitEndsItWithoutAnotherRequest) {
    struct Case {
        const char* name;
        test::Reply answer;
        int stopAt; // the second of the wait at which the stop comes
    };
    // The usual step stops in its third of 10 seconds; the last row stops on the fifth and final
    // second of a 5-second wait, and even then no second request is sent.
    const Case cases[] = {
        {"the usual step", StatusReply(503), 3},
        {"the site's own wait", StatusReply(429, "120"), 1},
        {"the last second", StatusReply(503, "5"), 5},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        site.ServeSequence("/page/", {c.answer, BodyReply("page")});
        PageFetcher fetcher(Quick());
        StopFlag stop;
        test::DrivenClock clock;
        // The callback gets the seconds waited so far and requests the stop on the chosen one.
        clock.OnSecond([&stop, &c](int waited) {
            if (waited == c.stopAt) {
                stop.RequestStop();
            }
        });
        PoliteFetcher polite(fetcher, stop, clock);
        std::vector<std::string> lines;
        const PageOutcome outcome = polite.FetchLines(site.Url("/page/"), folder.File("db/tmp.dat"), lines);
        EXPECT_EQ(outcome.kind, PageKind::Stopped);
        EXPECT_FALSE(outcome.Read());
        EXPECT_FALSE(outcome.Missed());
        EXPECT_EQ(outcome.tries, 1);
        EXPECT_EQ(site.RequestCount(), 1u);
        // The wait ends on the very second the stop came.
        EXPECT_EQ(clock.SecondsWaited(), c.stopAt);
        EXPECT_TRUE(lines.empty());
    }
}

// A page file that cannot be stored is no reason to ask again.
TEST(PoliteFetcher, ALocalFaultIsNotRetried) {
    test::TempFolder folder;
    test::TestSite site;
    site.ServeBody("/page/", "page");
    PageFetcher fetcher(Quick());
    StopFlag stop;
    test::DrivenClock clock;
    PoliteFetcher polite(fetcher, stop, clock);
    std::vector<std::string> lines;
    // The site answers, but the page file cannot be written: LocalError after one try.
    const PageOutcome outcome = polite.FetchLines(site.Url("/page/"), folder.File("no_such_folder/tmp.dat"), lines);
    EXPECT_EQ(outcome.kind, PageKind::LocalError);
    EXPECT_EQ(outcome.tries, 1);
    // No wait is spent on a fault no retry could mend.
    EXPECT_EQ(clock.SecondsWaited(), 0);
}

} // namespace
} // namespace zbg
