#pragma once

// An in-process web site for tests, on 127.0.0.1 with a port the system picks, over http or (given
// a certificate) https. It serves fixture files and literal bodies byte for byte, and can misbehave
// on request: any status, no answer at all, a stall, a body cut short or trickled, a redirect. It
// records every request it gets.
//
//     zbg::test::TestSite site;                        // fixtures under tests/data
//     site.ServeFile("/tokyo/lst/", "harvest/result_tokyo.html");
//     site.ServeBody("/x/", "<html>...</html>", 404);
//     zbg::PageFetcher().Fetch(site.Url("/tokyo/lst/"), file);
//     EXPECT_EQ(site.Requests().at(0).path, "/tokyo/lst/");
//
// Paths are matched exactly as the client sent them (still percent-encoded, without the query).
// An unmapped path answers 404 with a short body. Every connection serves one request and then
// closes, so stalls and drops never outlive the site: the destructor wakes every stalled answer.
//
// A site that pushes back, over whatever it serves:
//
//     site.ServeSequence("/x/", {StatusReply(503, "2"), StatusReply(503), BodyReply("page")});
//     site.FailFirst("/shop/1/", 2, StatusReply(429, "1")); // then the path's own answer
//     site.FailAlways("/shop/2/");                          // 503 for ever, until Heal
//     site.BlockAfter(8, 403);                              // the 9th request on, any path: 403
//
// What answers a request, first match wins: the block, then FailFirst / FailAlways at its path,
// then the path's own answer (Serve, ServeSequence, Handle ...), then the folder, then 404.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zbg::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the site received it.
struct RecordedRequest {
    std::string method;
    std::string target; // as on the request line: path and query, percent-encoded as sent
    std::string path;   // target up to '?'
    std::string query;  // target after '?', empty when there is none
    HeaderList headers; // in the order received, names spelled as sent
    std::string head;   // the raw request head: request line and header lines, each ending CR LF

    // Value of the first header of that name (ASCII case ignored); empty when absent.
    std::string Header(std::string_view name) const;
};

enum class Fault {
    None,        // a normal answer
    Drop,        // read the request, then close the connection without a byte of answer
    Stall,       // read the request, answer nothing, close after stallFor (or when the site stops)
    CutShort,    // Content-Length claims claimedLength (or chunked), body is sent, then the connection closes
    StallInBody, // headers and body are sent, then nothing more until stallFor ends; then close
    Trickle,     // the whole body, bytesPerSecond bytes at a time with a second between them
};

// What the site answers at one path.
struct Reply {
    int status = 200;
    std::string body; // sent exactly as given
    std::string contentType = "text/html; charset=UTF-8";
    HeaderList headers; // extra response headers (e.g. Location)
    Fault fault = Fault::None;
    std::size_t claimedLength = 0; // CutShort / StallInBody: Content-Length sent (at least body size)
    std::chrono::milliseconds stallFor{10000};
    std::size_t bytesPerSecond = 2;     // Trickle
    std::chrono::milliseconds delay{0}; // waited before any answer (cut short when the site stops)
    // None: the body goes chunked, without a Content-Length; CutShort: chunked, the closing chunk never comes.
    bool chunked = false;
};

// A short page with that status, and a Retry-After header when retryAfter is not empty.
Reply StatusReply(int status, std::string retryAfter = {});
// That body with that status.
Reply BodyReply(std::string body, int status = 200);

// A certificate and its private key, PEM files, for a site that speaks https.
struct TlsFiles {
    std::string certificate;
    std::string key;
};

// Writes a fresh self-signed certificate (and its key) into folder, valid for a day for 127.0.0.1,
// ::1, localhost and the given host names. The certificate is its own issuer, so it can be trusted
// as it is. Certificates trusted side by side need subjects (commonName) of their own. Throws
// std::runtime_error when it cannot be made.
TlsFiles MakeTestCertificate(const std::string& folder, const std::vector<std::string>& hostNames = {},
                             const std::string& commonName = "zbg test site");

class TestSite {
public:
    // Fixture files are named relative to dataDir (default: the repository's tests/data).
    explicit TestSite(std::string dataDir = DefaultDataDir());
    // A site that answers over https with that certificate.
    explicit TestSite(const TlsFiles& tls, std::string dataDir = DefaultDataDir());
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    static std::string DefaultDataDir();

    int Port() const;
    // "http://127.0.0.1:<port>" ("https://..." for a https site): a base address without trailing slash.
    std::string BaseUrl() const;
    // BaseUrl() + path (path should begin with '/').
    std::string Url(std::string_view path) const;

    // Answers at path; a later call for the same path replaces the earlier one.
    void Serve(std::string path, Reply reply);
    // The bytes of dataDir/fixture, read now (throws std::runtime_error when it cannot be read).
    void ServeFile(std::string path, const std::string& fixture, int status = 200);
    void ServeBody(std::string path, std::string body, int status = 200);
    void Redirect(std::string path, std::string location, int status = 302);
    void Drop(std::string path);
    void Stall(std::string path, std::chrono::milliseconds stallFor = std::chrono::seconds(10));
    void CutShort(std::string path, std::string body, std::size_t claimedLength);
    void Trickle(std::string path, std::string body, std::size_t bytesPerSecond);
    // Computes the answer per request (e.g. a different page on the second visit).
    void Handle(std::string path, std::function<Reply(const RecordedRequest&)> handler);
    // The k-th request for path (from the call on) gets replies[k]; the last one answers every
    // request after them. Like Serve, it replaces the path's answer. Throws std::invalid_argument
    // for an empty list.
    void ServeSequence(std::string path, std::vector<Reply> replies);

    // The next count requests for path get reply; later ones the path's own answer. Replaces an
    // earlier FailFirst or FailAlways at path.
    void FailFirst(std::string path, std::size_t count, Reply reply);
    // Every request for path gets reply (default: 503 without Retry-After) until Heal(path),
    // whatever is served at path meanwhile.
    void FailAlways(std::string path, Reply reply = StatusReply(503));
    // Ends FailFirst or FailAlways at path: the path's own answer again.
    void Heal(const std::string& path);

    // The next requests requests (any path, counted from this call) are answered as usual; every
    // request after them gets reply instead, on any path, until Unblock. A later call starts the
    // count afresh.
    void BlockAfter(std::size_t requests, Reply reply);
    void BlockAfter(std::size_t requests, int status) { BlockAfter(requests, StatusReply(status)); }
    void Unblock();

    // Unmapped paths are looked up as files under dataDir/folder ("" = dataDir itself); a path
    // ending in '/' takes "index.html" in that folder. Still unknown: 404.
    void ServeFolder(const std::string& folder);

    // Bytes of a fixture file (throws std::runtime_error when it cannot be read).
    std::string Fixture(const std::string& fixture) const;

    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zbg::test
