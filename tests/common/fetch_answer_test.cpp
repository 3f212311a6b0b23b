// What an answer of the site is: the classifier from the facts of a fetch to its outcome and
// kind, and the status as libcurl reads it from answers the test site cannot give (interim 1xx
// answers, HTTP/1.0).

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "common/messages.h"
#include "common/posix_io.h"
#include "common/retry.h"
#include "page_kind_name.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using namespace std::chrono_literals;

using test::KindName;

// Turns an outcome into its name so that a failing comparison prints a word rather than a number;
// "?" covers a value outside the four cases.
std::string_view OutcomeName(FetchOutcome outcome) {
    switch (outcome) {
    case FetchOutcome::Answered:
        return "Answered";
    case FetchOutcome::NoAnswer:
        return "NoAnswer";
    case FetchOutcome::Stopped:
        return "Stopped";
    case FetchOutcome::LocalError:
        return "LocalError";
    }
    return "?";
}

// The facts of a fetch whose last request got a whole answer with that status.
FetchFacts Answer(long status, TransferEnd end = TransferEnd::Finished) {
    // Marks the header block as whole, which is what lets the status count in the verdict; the
    // body's end is left to the caller.
    FetchFacts facts;
    facts.end = end;
    facts.headComplete = true;
    facts.status = status;
    return facts;
}

// Leaves headComplete and status as a default FetchFacts has them, for fetches that ended before
// any answer arrived.
FetchFacts NoHead(TransferEnd end) {
    FetchFacts facts;
    facts.end = end;
    return facts;
}

// Changes a copy taken by value and returns it, so a table row can start from Answer or NoHead and
// set one more fact inline.
template <typename Change>
FetchFacts With(FetchFacts facts, Change change) {
    change(facts);
    return facts;
}

// status defaults to 0 for rows where no answer counts. complete is false only in rows where the
// body was cut after a counted head, and fault is None except for local errors.
struct ClassifyCase {
    const char* name;
    FetchFacts facts;
    FetchOutcome outcome;
    PageKind kind;
    long status = 0; // of the answer, when it counts
    bool complete = true;
    LocalFault fault = LocalFault::None;
};

// One row or more for every line of the table in "When the site pushes back", then what comes
// before any answer: the stop, the page file, libcurl itself.
TEST(ClassifyAnswer, TheFactsOfAFetchDecideItsOutcomeAndKind) {
    using O = FetchOutcome;
    using K = PageKind;
    // A transfer that broke off early: paired with Answer it means the head came whole but the
    // body was cut, and with NoHead that nothing came.
    const auto cut = TransferEnd::Broken;
    // Only the two refused-redirect rows expect a status without an Answered outcome: each keeps
    // its own 302 or 307.
    const ClassifyCase cases[] = {
        // A whole page with status 2xx.
        {"200", Answer(200), O::Answered, K::Page, 200},
        {"204", Answer(204), O::Answered, K::Page, 204},
        {"299", Answer(299), O::Answered, K::Page, 299},
        // 404 or 410, whole or cut short.
        {"404", Answer(404), O::Answered, K::Gone, 404},
        {"410", Answer(410), O::Answered, K::Gone, 410},
        {"404 cut short", Answer(404, cut), O::Answered, K::Gone, 404, false},
        // No answer, or an answer that asks for another try.
        {"connection refused", NoHead(TransferEnd::Broken), O::NoAnswer, K::Transient},
        {"a stall before the answer", NoHead(TransferEnd::TimedOut), O::NoAnswer, K::Transient},
        {"the time limit inside the body", Answer(200, TransferEnd::TimedOut), O::NoAnswer, K::Transient},
        {"the size limit", Answer(200, TransferEnd::TooLarge), O::NoAnswer, K::Transient},
        {"the size limit on an error page", Answer(404, TransferEnd::TooLarge), O::NoAnswer, K::Transient},
        {"a page cut short", Answer(200, cut), O::Answered, K::Transient, 200, false},
        {"an empty page cut short", Answer(204, cut), O::Answered, K::Transient, 204, false},
        {"an answer that ended in its header block", With(Answer(200, cut), [](auto& f) { f.headComplete = false; }),
         O::NoAnswer, K::Transient},
        {"408", Answer(408), O::Answered, K::Transient, 408},
        {"425", Answer(425), O::Answered, K::Transient, 425},
        {"429", Answer(429), O::Answered, K::Transient, 429},
        {"500", Answer(500), O::Answered, K::Transient, 500},
        {"502", Answer(502), O::Answered, K::Transient, 502},
        {"503", Answer(503), O::Answered, K::Transient, 503},
        {"504", Answer(504), O::Answered, K::Transient, 504},
        {"503 cut short", Answer(503, cut), O::Answered, K::Transient, 503, false},
        // Anything else: refused.
        {"401", Answer(401), O::Answered, K::Refused, 401},
        {"403", Answer(403), O::Answered, K::Refused, 403},
        {"451", Answer(451), O::Answered, K::Refused, 451},
        {"400", Answer(400), O::Answered, K::Refused, 400},
        {"418", Answer(418), O::Answered, K::Refused, 418},
        {"501", Answer(501), O::Answered, K::Refused, 501},
        {"505", Answer(505), O::Answered, K::Refused, 505},
        {"599", Answer(599), O::Answered, K::Refused, 599},
        {"304", Answer(304), O::Answered, K::Refused, 304},
        {"301 without a Location", Answer(301), O::Answered, K::Refused, 301},
        {"a redirect not followed", With(Answer(302), [](auto& f) { f.redirectRefused = true; }), O::NoAnswer,
         K::Refused, 302},
        {"a redirect not followed, cut short", With(Answer(307, cut), [](auto& f) { f.redirectRefused = true; }),
         O::NoAnswer, K::Refused, 307},
        // Before any answer counts.
        {"stopped", With(NoHead(TransferEnd::Broken), [](auto& f) { f.stopRequested = true; }), O::Stopped, K::Stopped},
        {"stopped inside a page", With(Answer(200, cut), [](auto& f) { f.stopRequested = true; }), O::Stopped,
         K::Stopped},
        {"stopped while the page file failed",
         With(Answer(200, cut),
              [](auto& f) {
                  // With both a stop and a page-file fault, the stop decides: Stopped, with status
                  // 0 and no fault.
                  f.stopRequested = true;
                  f.pageFileFault = true;
              }),
         O::Stopped, K::Stopped},
        {"the page file failed", With(Answer(200), [](auto& f) { f.pageFileFault = true; }), O::LocalError,
         K::LocalError, 0, true, LocalFault::PageFile},
        {"the page file failed before the request", With(FetchFacts{}, [](auto& f) { f.pageFileFault = true; }),
         O::LocalError, K::LocalError, 0, true, LocalFault::PageFile},
        {"libcurl could not be set up", With(FetchFacts{}, [](auto& f) { f.libraryReady = false; }), O::LocalError,
         K::LocalError, 0, true, LocalFault::Library},
        {"libcurl could not be set up, stop requested",
         With(FetchFacts{},
              [](auto& f) {
                  // A library that could not be set up outranks a requested stop: the verdict is
                  // LocalError with the Library fault.
                  f.libraryReady = false;
                  f.stopRequested = true;
              }),
         O::LocalError, K::LocalError, 0, true, LocalFault::Library},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ClassifyAnswer works from the facts alone, so every row runs without a socket or a file.
        const FetchVerdict verdict = ClassifyAnswer(c.facts);
        // Compared as names so that a mismatch reads as words in the failure message.
        EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(KindName(verdict.kind), KindName(c.kind));
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.complete, c.complete);
        // redirectRefused must survive into the verdict only together with NoAnswer, which in this
        // table means exactly the two refused-redirect rows.
        EXPECT_EQ(verdict.redirectRefused, c.facts.redirectRefused && c.outcome == O::NoAnswer);
        // Compared as ints so that a mismatch prints two numbers.
        EXPECT_EQ(static_cast<int>(verdict.fault), static_cast<int>(c.fault));
    }
}

// The message follows the fault alone: PageFile gives kPageFileFault and Library gives
// kFetcherNotStarted.
TEST(LocalErrorText, NamesWhatFailed) {
    FetchResult fetched;
    fetched.outcome = FetchOutcome::LocalError;
    fetched.fault = LocalFault::PageFile;
    EXPECT_EQ(LocalErrorText(fetched), messages::kPageFileFault);
    fetched.fault = LocalFault::Library;
    EXPECT_EQ(LocalErrorText(fetched), messages::kFetcherNotStarted);
}

// Answers one connection on 127.0.0.1 with fixed bytes once the request has come, then closes.
class RawAnswer {
public:
    // The zeroed address leaves the port 0, so bind takes a free loopback port and getsockname
    // reads it back. The backlog of 1 is enough for the single connection served.
    explicit RawAnswer(std::string bytes) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
            ::listen(listener_.Get(), 1) != 0 ||
            ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            throw std::runtime_error("no listening socket");
        }
        // sin_port is in network order; ntohs gives the number for Url.
        port_ = ntohs(addr.sin_port);
        // The thread starts only after the port is known and owns its own copy of the bytes, so
        // Url is ready before any fetch.
        thread_ = std::thread([this, bytes = std::move(bytes)] { Serve(bytes); });
    }
    ~RawAnswer() {
        // Wakes an accept that never got its connection.
        ::shutdown(listener_.Get(), SHUT_RDWR);
        // The join comes after the shutdown, so a case whose fetch never connected still lets the
        // destructor finish.
        thread_.join();
    }
    // The serving thread holds this, so the object must stay where it was built.
    RawAnswer(const RawAnswer&) = delete;
    RawAnswer& operator=(const RawAnswer&) = delete;

    // The path is fixed: Serve answers whatever path is asked, with the same bytes.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page/"; }

private:
    // Takes one connection, reads until the blank line that ends the request head, then sends the
    // fixed bytes. A connection closed early, or an accept woken by the shutdown, ends it without
    // answering.
    void Serve(const std::string& bytes) {
        const UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid()) {
            return;
        }
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection.Get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        WriteAll(connection.Get(), bytes);
    }

    UniqueFd listener_;
    int port_ = 0;
    std::thread thread_;
};

// Holds one raw answer and what the fetch must make of it: outcome, final status, Retry-After,
// stored body and kind.
struct RawCase {
    const char* name;
    std::string answer;
    FetchOutcome outcome;
    long status;
    std::string retryAfter;
    std::string body;
    PageKind kind;
};

// The status is the final answer's as libcurl read it: an interim 1xx answer neither counts as the
// answer nor lends it its headers.
TEST(ClassifyAnswer, TheStatusIsTheFinalAnswers) {
    // The 103's Retry-After of 99 must not reach the result, and the 503 after a 100 keeps its own
    // value of 5. A lone 100 or a cut-off header block gives no answer and status 0.
    const RawCase cases[] = {
        {"103 before the page",
         "HTTP/1.1 103 Early Hints\r\nRetry-After: 99\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage",
         FetchOutcome::Answered, 200, "", "page", PageKind::Page},
        {"100 before a 503",
         "HTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 503 Busy\r\nRetry-After: 5\r\nContent-Length: 0\r\n\r\n",
         FetchOutcome::Answered, 503, "5", "", PageKind::Transient},
        {"HTTP/1.0 without a length", "HTTP/1.0 404 Not Found\r\n\r\nmissing", FetchOutcome::Answered, 404, "",
         "missing", PageKind::Gone},
        {"only an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", FetchOutcome::NoAnswer, 0, "", "",
         PageKind::Transient},
        {"a header block cut off", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", FetchOutcome::NoAnswer, 0, "", "",
         PageKind::Transient},
    };
    const test::TempFolder folder;
    FetchLimits limits{5s, 5s};
    // totalTime bounds each whole fetch at 10 s, so a case that never completes cannot hang the
    // loop.
    limits.totalTime = 10s;
    // One fetcher serves all cases, so nothing read from one raw answer may carry into the next.
    PageFetcher fetcher(limits);
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since each one answers a single connection; its destructor
        // at the end of the iteration joins its thread.
        const RawAnswer site(c.answer);
        const std::string file = folder.File("db/tmp.dat");
        const FetchResult fetched = fetcher.Fetch(site.Url(), file);
        EXPECT_EQ(OutcomeName(fetched.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(fetched.status, c.status);
        EXPECT_EQ(fetched.retryAfter, c.retryAfter);
        EXPECT_EQ(KindName(fetched.kind), KindName(c.kind));
        // Bodies are compared only for answered cases, and all of those here expect a whole body.
        if (fetched.Answered()) {
            EXPECT_TRUE(fetched.complete);
            EXPECT_EQ(test::ReadFile(file), c.body);
        }
    }
}

} // namespace
} // namespace zbg
