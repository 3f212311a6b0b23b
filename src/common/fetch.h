#pragma once

// The page fetcher: the program's only network access. One HTTP GET per call on a fresh
// connection, with a browser's user agent and a fixed header block; the answer's body lands in a
// file.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.h"

namespace zbg {

// The browser identifications; each fetch takes the one the generator picks.
extern const std::array<std::string_view, 5> kUserAgents;

// The request header lines sent with every fetch, in this order.
extern const std::array<std::string_view, 5> kRequestHeaders;

// One draw of the user-agent generator: state = state * 134775813 + 1 (mod 2^32), giving the
// index (5 * state) div 2^32. The fetcher keeps one such state for the whole process, starting at
// 0 and never reseeded, so every run walks the same sequence 0, 0, 4, 1, 1, 3, ...
int NextUserAgentIndex(std::uint32_t& state);

// Limits that keep a fetch from hanging (tests shorten them), and where the fetcher finds its
// trusted certificates.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    // The transfer is abandoned when under 1 byte/s came for this long (also before the answer).
    std::chrono::seconds lowSpeedTime{60};
    // One page takes at most this long in all, redirects included; beyond it there is no answer.
    std::chrono::milliseconds totalTime{std::chrono::seconds(120)};
    // A body larger than this is no answer.
    std::size_t maxBodyBytes = std::size_t{32} * 1024 * 1024;
    // PEM file of the certificates https answers must chain to; empty: the system's bundle. Either
    // way the file and folders named by SSL_CERT_FILE and SSL_CERT_DIR (as the fetcher is made)
    // are trusted too.
    std::string caFile{};
    // Connection rules "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (an empty part matches any /
    // keeps the original); tests keep every connection on 127.0.0.1 with "::127.0.0.1:".
    std::vector<std::string> connectTo{};
};

// How one fetch ended.
enum class FetchOutcome {
    // An HTTP answer came; its body is in the page file (an empty body: an empty file). A body the
    // site broke off (connection closed or reset) counts with the bytes that came, not complete.
    Answered,
    // Refused, not resolved, TLS failure, a time or size limit passed (also mid-body), a redirect
    // not followed (then redirectRefused): no file.
    NoAnswer,
    Stopped,    // the stop request abandoned the fetch: no file
    LocalError, // the page file could not be stored or read, or libcurl could not be set up
};

// How one fetch counts for the page it was for.
enum class PageKind {
    Page,       // a whole answer with status 2xx: read as it is, whatever it holds
    Gone,       // 404 or 410: the page does not exist, read as an empty page
    Transient,  // no answer (refused, stall, time or size limit, a body cut short) or 408, 425, 429,
                // 500, 502, 503, 504: worth another try
    Refused,    // any other answer that is not a page (401, 403, 451, other 1xx, 3xx, 4xx and 5xx, a
                // redirect not followed): not tried again
    Stopped,    // the stop request abandoned the fetch
    LocalError, // on this computer: the page file could not be stored, or libcurl could not be set up
};

// What a LocalError comes from.
enum class LocalFault {
    None,
    PageFile, // the page file could not be removed, created, written, closed or read
    Library,  // libcurl or the fetcher's handles could not be set up
};

// How the transfer of a fetch's last request ended, in the fetcher's own terms.
enum class TransferEnd {
    Finished, // the whole answer came
    // It ended early: no connection, no name, a failed handshake, the site closing or resetting
    // the connection, libcurl's transfer machinery failing.
    Broken,
    TimedOut, // the page's time ran out, or nothing came for too long
    TooLarge, // the body passed the size limit, announced or counted
};

// What one fetch found out on its way. ClassifyAnswer alone decides what that amounts to.
struct FetchFacts {
    bool libraryReady = true;   // libcurl and the fetcher's handles came up
    bool pageFileFault = false; // the page file could not be removed, created, written, closed or read
    bool stopRequested = false; // the stop request was seen before the fetch ended
    TransferEnd end = TransferEnd::Broken;
    bool headComplete = false;    // an answer (not 1xx) came to the end of its header block
    long status = 0;              // that answer's status, as libcurl read it
    bool redirectRefused = false; // that answer is a redirect the fetch may not follow
};

// What the facts of one fetch amount to.
struct FetchVerdict {
    FetchOutcome outcome = FetchOutcome::NoAnswer;
    PageKind kind = PageKind::Transient;
    LocalFault fault = LocalFault::None;
    long status = 0;              // of an answer that counts (Answered, or a redirect refused); else 0
    bool complete = true;         // Answered: the body came to its announced end
    bool redirectRefused = false; // NoAnswer from a redirect that may not be followed
};

// The one place that decides what a fetch's answer is: its outcome and how it counts for the page.
FetchVerdict ClassifyAnswer(const FetchFacts& facts);

struct FetchResult {
    FetchOutcome outcome = FetchOutcome::NoAnswer;
    PageKind kind = PageKind::Transient;
    LocalFault fault = LocalFault::None; // what a LocalError comes from
    long status = 0;                     // HTTP status of the final answer, when one came
    // False when the site broke the body of the answer off before its announced end (Content-Length
    // not met, the closing chunk missing, the connection reset): the page file holds what came.
    bool complete = true;
    // Headers of the final answer that the retry rules read (values trimmed; empty when absent).
    // A redirect's own headers never show here, only those of the answer the fetch ended with.
    std::string retryAfter;
    std::string date;
    // NoAnswer because the site answered with a redirect that may not be followed (status holds
    // it): the site did answer, but the page will not come from it.
    bool redirectRefused = false;
    FetchFacts facts{}; // what the fields above were decided from

    bool Answered() const { return outcome == FetchOutcome::Answered; }
};

// The fetcher of one run or one refresh: one libcurl handle kept for all its pages (the
// certificate store is loaded once, the extra trust of SSL_CERT_FILE and SSL_CERT_DIR read once), still a fresh
// connection, the same headers and limits for every page. Used by one thread at a time.
class PageFetcher {
public:
    // stop, when given, is polled during every transfer: a stop abandons the page in hand.
    explicit PageFetcher(FetchLimits limits = {}, const StopToken* stop = nullptr);
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    // Fetches url (absolute http/https) and stores the body of the final answer, after redirects,
    // in the page file at path. The page file of the previous fetch goes first, so that no earlier
    // page can be read for this one: unless the outcome is Answered, no file is left. The HTTP
    // status is returned, not judged: an error page is stored like any other. NUL bytes of the
    // body are left out. Redirects (at most 10) are followed only to url's own scheme, host and
    // port, or from http to https on url's host at its default port; any other one is not followed
    // (redirectRefused), whatever that address would answer.
    FetchResult Fetch(const std::string& url, const std::string& path);

    // Fetch, then the page file's lines, and only for a whole page (PageKind::Page): none for an
    // error status, a body cut short, a refused answer, no answer at all or a page file that could
    // not be read. lines never keeps what it held before the call.
    FetchResult FetchLines(const std::string& url, const std::string& path, std::vector<std::string>& lines);

private:
    struct Handle;
    FetchLimits limits_;
    const StopToken* stop_;
    std::unique_ptr<Handle> handle_;
};

} // namespace zbg
