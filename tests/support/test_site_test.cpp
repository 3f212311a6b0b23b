/*
 * Tests that drive TestSite over raw TCP sockets instead of an HTTP client, so each assertion sees
 * the exact bytes on the wire. Exchange connects to the loopback port, sends a hand-built request
 * and reads until the site closes. Get wraps that in a GET with a Host header, and BodyOf and
 * StatusLineOf split the answer at the first blank line and the first CR LF. Summary and Summaries
 * reduce answers to one comparable string each. Each TestSite test builds its own site; the last
 * test checks TempFolder.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_site.h"

namespace zbg::test {
namespace {

using namespace std::chrono_literals;

// Sends request as given and returns every byte that came back until the server closed.
std::string Exchange(int port, const std::string& request) {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{20, 0}; // a broken site fails the test instead of hanging it
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a write to an already closed connection into an error return instead of a
    // SIGPIPE that would end the test process. Only a complete send counts; otherwise the answer
    // stays empty.
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n;
        // Loops until recv returns 0 (the site closed), an error, or the 20 second limit. It
        // depends on the site closing each connection after one answer.
        while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(sock);
    return answer;
}

std::string Get(int port, const std::string& target, const std::string& extraHeaders = "") {
    // The request has no body and ends at the blank line; each line in extraHeaders must end in CR
    // LF.
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
}

std::string BodyOf(const std::string& answer) {
    auto end = answer.find("\r\n\r\n");
    // "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" gives "x"; an answer without a blank line, including an
    // empty one, gives "".
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string StatusLineOf(const std::string& answer) {
    // Without CR LF, find returns npos and substr returns the whole answer, so an empty answer
    // gives "".
    return answer.substr(0, answer.find("\r\n"));
}

TEST(TestSite, ServesFixtureBytesAsStored) {
    TestSite site;
    site.ServeFile("/tokyo/", "common/mixed_lines.html");
    std::string answer = Get(site.Port(), "/tokyo/");
    EXPECT_EQ(StatusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(BodyOf(answer), ReadFile(TestSite::DefaultDataDir() + "/common/mixed_lines.html"));
    // The body still holds CR LF, so the site sent the file without converting line endings.
    EXPECT_NE(BodyOf(answer).find("\r\n"), std::string::npos);
}

TEST(TestSite, AnswersGivenStatusBodyAndUnknownPaths) {
    TestSite site;
    site.ServeBody("/gone/", "gone page", 500);
    struct Case {
        std::string target;
        std::string statusLine;
        std::string body;
    };
    const Case cases[] = {
        {"/gone/", "HTTP/1.1 500 Internal Server Error", "gone page"},
        {"/gone/?x=1", "HTTP/1.1 500 Internal Server Error", "gone page"},
        {"/nowhere/", "HTTP/1.1 404 Not Found", "<html><body>404 Not Found</body></html>\n"},
    };
    for (const Case& c : cases) {
        std::string answer = Get(site.Port(), c.target);
        EXPECT_EQ(StatusLineOf(answer), c.statusLine) << c.target;
        EXPECT_EQ(BodyOf(answer), c.body) << c.target;
    }
}

TEST(TestSite, RecordsRequestsAsSent) {
    TestSite site;
    site.ServeBody("/a%20b/", "x");
    // The value "  two " is stored trimmed in headers, while head keeps the raw bytes.
    Get(site.Port(), "/a%20b/?k=%E5&z", "X-First: one\r\nx-second:  two \r\n");
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a%20b/?k=%E5&z");
    EXPECT_EQ(r.path, "/a%20b/");
    EXPECT_EQ(r.query, "k=%E5&z");
    HeaderList expected = {{"Host", "127.0.0.1"}, {"X-First", "one"}, {"x-second", "two"}};
    EXPECT_EQ(r.headers, expected);
    EXPECT_EQ(r.Header("X-SECOND"), "two");
    EXPECT_EQ(r.Header("Accept"), "");
    EXPECT_EQ(r.head, "GET /a%20b/?k=%E5&z HTTP/1.1\r\nHost: 127.0.0.1\r\nX-First: one\r\nx-second:  two \r\n\r\n");
    site.ClearRequests();
    EXPECT_EQ(site.RequestCount(), 0u);
}

TEST(TestSite, RedirectsAndMisbehaves) {
    TestSite site;
    site.Redirect("/old/", "/new/", 301);
    site.Drop("/drop/");
    site.CutShort("/short/", "0123456789", 100);
    site.Stall("/stall/", 100ms);

    std::string moved = Get(site.Port(), "/old/");
    EXPECT_EQ(StatusLineOf(moved), "HTTP/1.1 301 Moved Permanently");
    EXPECT_NE(moved.find("\r\nLocation: /new/\r\n"), std::string::npos);

    // Drop and Stall both close without a byte; the 100 ms stall ends long before the 20 second
    // receive limit.
    EXPECT_EQ(Get(site.Port(), "/drop/"), "");
    EXPECT_EQ(Get(site.Port(), "/stall/"), "");

    std::string cut = Get(site.Port(), "/short/");
    // Content-Length promises 100 bytes, but only the ten given are sent before the close.
    EXPECT_NE(cut.find("\r\nContent-Length: 100\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(cut), "0123456789");
    // Dropped and stalled requests are recorded like the rest.
    EXPECT_EQ(site.RequestCount(), 4u);
}

TEST(TestSite, HandlerAnswersPerRequest) {
    TestSite site;
    int visits = 0;
    site.Handle("/count/", [&visits](const RecordedRequest& request) {
        Reply reply;
        // visits is captured by reference, so each call sees the previous count.
        reply.body = std::to_string(++visits) + " " + request.query;
        return reply;
    });
    EXPECT_EQ(BodyOf(Get(site.Port(), "/count/?a")), "1 a");
    EXPECT_EQ(BodyOf(Get(site.Port(), "/count/?b")), "2 b");
}

// The status, the Retry-After header ("-" when absent) and the body of one answer.
std::string Summary(const std::string& answer) {
    // Keeps the first 12 characters of the status line, e.g. "HTTP/1.1 503 Service Unavailable"
    // becomes "HTTP/1.1 503".
    const std::string status = StatusLineOf(answer).substr(0, std::min<std::size_t>(12, answer.size()));
    // 15 is the length of "\r\nRetry-After: "; the value runs from there to the next CR LF.
    const std::size_t at = answer.find("\r\nRetry-After: ");
    const std::string retryAfter =
        at == std::string::npos ? "-" : answer.substr(at + 15, answer.find("\r\n", at + 2) - at - 15);
    return status + " " + retryAfter + " " + BodyOf(answer);
}

std::vector<std::string> Summaries(int port, const std::vector<std::string>& targets) {
    std::vector<std::string> answers;
    for (const std::string& target : targets) {
        answers.push_back(Summary(Get(port, target)));
    }
    return answers;
}

TEST(TestSite, AnswersAPathWithASequenceWhoseLastReplyRepeats) {
    TestSite site;
    site.ServeBody("/other/", "other");
    site.ServeSequence("/x/", {StatusReply(503, "2"), StatusReply(429, "Sun, 06 Nov 1994 08:49:37 GMT"),
                               StatusReply(503), BodyReply("page")});
    // The count is per path, not per target: "/x/?p=2" takes the second reply and "/other/" takes
    // none.
    const std::vector<std::string> expected = {
        "HTTP/1.1 503 2 <html><body>503</body></html>\n",
        "HTTP/1.1 429 Sun, 06 Nov 1994 08:49:37 GMT <html><body>429</body></html>\n",
        "HTTP/1.1 200 - other",
        "HTTP/1.1 503 - <html><body>503</body></html>\n",
        "HTTP/1.1 200 - page",
        "HTTP/1.1 200 - page",
    };
    // Another path, and a query, take nothing from the sequence's count.
    EXPECT_EQ(Summaries(site.Port(), {"/x/", "/x/?p=2", "/other/", "/x/", "/x/", "/x/"}), expected);
    EXPECT_EQ(site.RequestCount(), 6u);
    EXPECT_THROW(site.ServeSequence("/y/", {}), std::invalid_argument);
}

TEST(TestSite, FailsAPathFirstOrAlwaysOverWhatItServes) {
    TempFolder data;
    std::filesystem::create_directories(data.File("site"));
    WriteFile(data.File("site/shop.html"), "from the folder");
    TestSite site(data.Path());
    site.ServeFolder("site");
    site.ServeBody("/a/", "a page");
    site.FailFirst("/a/", 2, StatusReply(429, "1"));
    // FailFirst applies to a path answered from the folder as well.
    site.FailFirst("/shop.html", 1, StatusReply(500));
    site.FailAlways("/b/");
    site.ServeBody("/b/", "b page"); // served later, still failing
    // Trace: /a/ and /shop.html each use their first failure, /a/ uses its second, then both fall
    // through to their own answers; /b/ keeps failing.
    EXPECT_EQ(Summaries(site.Port(), {"/a/", "/shop.html", "/a/", "/a/", "/shop.html", "/b/", "/b/"}),
              (std::vector<std::string>{
                  "HTTP/1.1 429 1 <html><body>429</body></html>\n",
                  "HTTP/1.1 500 - <html><body>500</body></html>\n",
                  "HTTP/1.1 429 1 <html><body>429</body></html>\n",
                  "HTTP/1.1 200 - a page",
                  "HTTP/1.1 200 - from the folder",
                  "HTTP/1.1 503 - <html><body>503</body></html>\n",
                  "HTTP/1.1 503 - <html><body>503</body></html>\n",
              }));

    Reply dropped;
    dropped.fault = Fault::Drop;
    // Replaces the exhausted FailFirst at /a/; a Drop fault closes without an answer.
    site.FailAlways("/a/", dropped);
    EXPECT_EQ(Get(site.Port(), "/a/"), "");
    site.Heal("/a/");
    site.Heal("/b/");
    EXPECT_EQ(Summaries(site.Port(), {"/a/", "/b/"}),
              (std::vector<std::string>{"HTTP/1.1 200 - a page", "HTTP/1.1 200 - b page"}));
}

TEST(TestSite, BlocksEveryPathAfterSomeRequests) {
    TestSite site;
    site.ServeBody("/a/", "a page");
    site.ServeSequence("/s/", {StatusReply(503), BodyReply("s page")});
    site.FailFirst("/f/", 1, StatusReply(500));
    site.ServeBody("/f/", "f page");
    Get(site.Port(), "/a/"); // before the block: not counted
    // The next three requests pass: /a/, /s/ (its first reply, 503) and /a/. From the fourth on,
    // /s/, /f/ and the unmapped path all get 403.
    site.BlockAfter(3, 403);
    const std::vector<std::string> answers = Summaries(site.Port(), {"/a/", "/s/", "/a/", "/s/", "/f/", "/nowhere/"});
    const std::string blocked = "HTTP/1.1 403 - <html><body>403</body></html>\n";
    EXPECT_EQ(answers,
              (std::vector<std::string>{"HTTP/1.1 200 - a page", "HTTP/1.1 503 - <html><body>503</body></html>\n",
                                        "HTTP/1.1 200 - a page", blocked, blocked, blocked}));
    // One request before the block and six after it.
    EXPECT_EQ(site.RequestCount(), 7u); // blocked requests are recorded too

    // A block that asks for a wait; a new call counts afresh.
    site.BlockAfter(1, StatusReply(503, "120"));
    // The earlier block is replaced and counting restarts at one.
    EXPECT_EQ(Summaries(site.Port(), {"/a/", "/a/"}),
              (std::vector<std::string>{"HTTP/1.1 200 - a page", "HTTP/1.1 503 120 <html><body>503</body></html>\n"}));

    // Lifted: a blocked request used nothing of a sequence or of a path's failures.
    site.Unblock();
    // /s/ used one reply before the block, so it answers "s page"; /f/ still has its single
    // failure because the blocked request did not use it.
    EXPECT_EQ(Summaries(site.Port(), {"/s/", "/f/", "/f/"}),
              (std::vector<std::string>{"HTTP/1.1 200 - s page", "HTTP/1.1 500 - <html><body>500</body></html>\n",
                                        "HTTP/1.1 200 - f page"}));
}

TEST(TestSite, ServesAFolderTree) {
    TempFolder data;
    std::filesystem::create_directories(data.File("site/tokyo"));
    WriteFile(data.File("site/tokyo/index.html"), "top of tokyo");
    WriteFile(data.File("site/tokyo/shop.html"), "a shop");
    TestSite site(data.Path());
    site.ServeFolder("site");
    EXPECT_EQ(BodyOf(Get(site.Port(), "/tokyo/")), "top of tokyo");
    EXPECT_EQ(BodyOf(Get(site.Port(), "/tokyo/shop.html")), "a shop");
    EXPECT_EQ(StatusLineOf(Get(site.Port(), "/tokyo/none.html")), "HTTP/1.1 404 Not Found");
    // A path that climbs out of the served folder with ".." answers 404.
    EXPECT_EQ(StatusLineOf(Get(site.Port(), "/../temp_folder.h")), "HTTP/1.1 404 Not Found");
}

TEST(TestSite, StopsWhileAnAnswerStalls) {
    std::string answer = "not yet";
    std::thread client;
    {
        TestSite site;
        site.Stall("/stall/", 10min);
        // Get blocks until the site closes, so the client runs on its own thread while this one
        // destroys the site.
        client = std::thread([&answer, port = site.Port()] { answer = Get(port, "/stall/"); });
        // Polls for up to 2000 × 5 ms = 10 s until the request is recorded, so the site is
        // destroyed only after the stall has begun.
        for (int i = 0; i < 2000 && site.RequestCount() == 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(site.RequestCount(), 1u);
    } // the site goes while its answer still stalls
    client.join();
    // The empty answer shows that the destructor closed the stalled connection without sending
    // anything, long before the ten minutes ran out.
    EXPECT_EQ(answer, "");
}

TEST(TestSite, MissingFixtureIsAnError) {
    TestSite site;
    EXPECT_THROW(site.ServeFile("/x/", "common/no_such_file.html"), std::runtime_error);
}

TEST(TempFolder, HasDbFolderAndIsRemoved) {
    std::string path;
    {
        TempFolder folder;
        path = folder.Path();
        // Path ends with '/', so the tests can append names to it directly.
        EXPECT_EQ(path.back(), '/');
        EXPECT_TRUE(std::filesystem::is_directory(folder.File("db")));
        // The string holds three bytes with a NUL in the middle; reading it back proves that
        // nothing stops at the NUL.
        WriteFile(folder.File("db/zbg.ini"), std::string("a\0b", 3));
        EXPECT_EQ(ReadFile(folder.File("db/zbg.ini")), std::string("a\0b", 3));
    }
    // The folder and everything written in it are gone once the TempFolder is destroyed.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace zbg::test
