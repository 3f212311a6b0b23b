/*
 * Drives PageFetcher against a local TestSite and checks what each fetch leaves behind: the exact
 * request head, the bytes stored in the page file, the outcome, status and headers of the final
 * answer, and the rules for redirects, limits and stops. Most cases build a fresh site and temp
 * folder, often through CaseScene, which first puts an earlier page in the page file. Tests can
 * then tell a fetch that replaced the file from one that removed it or left it alone. Faults that
 * would bind the whole process, a file-size limit or a lower user, run in a forked child through
 * OutcomeInChild.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "refusing_port.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

using namespace std::chrono_literals;

// Short limits so that a silent server ends a fetch quickly.
const FetchLimits kQuick{5s, 1s};

// Limits no test case should reach: they only keep a wrong fetcher from hanging the test.
const FetchLimits kGuard{5s, 30s, 30s};

// Every made-up host name is reached on 127.0.0.1 (at the port of its address), so that not even a
// wrong fetcher can leave the machine.
FetchLimits OnLoopback(FetchLimits limits) {
    limits.connectTo = {"::127.0.0.1:"};
    return limits;
}

// Uses symlink_status so that a dangling link at the path still counts as a file left behind;
// plain exists would follow the link and say false.
bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A site set up as a case says, and a program folder whose page file holds an earlier page.
struct CaseScene {
    test::TestSite site;
    test::TempFolder folder;
    // Depends on the member order: folder is built before this initializer runs, because it is
    // declared after site and before file.
    std::string file = folder.File("db/tmp.dat");

    // The site is set up before the earlier page is written, so the page file holds that text when
    // the case's fetch begins.
    explicit CaseScene(const std::function<void(test::TestSite&)>& setUp) {
        setUp(site);
        test::WriteFile(file, "an earlier page, longer than most of the new ones");
    }
    std::string Page() const { return site.Url("/page/"); }
};

// Counts only requests whose path matches exactly, so redirect tests can tell the first hop from
// its target.
std::size_t RequestsFor(const test::TestSite& site, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : site.Requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

using test::RefusingPort;

// From state 0 the first step gives state 1 and index (5*1)>>32 = 0. The second gives state
// 134775814 and index (5*134775814)>>32 = 0, the first two entries of the expected list.
TEST(UserAgentGenerator, WalksTheFixedSequence) {
    std::uint32_t state = 0;
    std::vector<int> indexes;
    for (int i = 0; i < 10; ++i) {
        indexes.push_back(NextUserAgentIndex(state));
    }
    EXPECT_EQ(indexes, (std::vector<int>{0, 0, 4, 1, 1, 3, 1, 0, 1, 2}));

    // 0xFFFFFFFF * 134775813 + 1 wraps to 4160191484 modulo 2^32. Then (5 * 4160191484) >> 32 =
    // 20800957420 >> 32 = 4, so the highest index comes out and the wrap is checked.
    std::uint32_t top = 0xFFFFFFFFu; // the last index is reachable and the state wraps
    std::uint32_t before = top;
    int index = NextUserAgentIndex(top);
    EXPECT_EQ(top, before * 134775813u + 1u);
    EXPECT_EQ(index, static_cast<int>((std::uint64_t{5} * top) >> 32));
}

// The whole head is compared byte for byte, header order and CRLFs included. Only the User-Agent
// is read back first, because its value depends on where the process-wide draw sequence stands.
TEST(Fetch, SendsExactlyTheRequestHead) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/tokyo/A1301/", "x");
    ASSERT_TRUE(PageFetcher().Fetch(site.Url("/tokyo/A1301/"), folder.File("db/tmp.dat")).Answered());

    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::RecordedRequest& request = requests[0];
    std::string agent = request.Header("User-Agent");
    EXPECT_NE(std::find(kUserAgents.begin(), kUserAgents.end(), agent), kUserAgents.end()) << agent;
    // The Host header carries the port because the test site never listens on the default port 80.
    std::string expected = "GET /tokyo/A1301/ HTTP/1.1\r\n"
                           "Host: 127.0.0.1:" +
                           std::to_string(site.Port()) +
                           "\r\n"
                           "User-Agent: " +
                           agent +
                           "\r\n"
                           "Accept: text/html, application/xhtml+xml, image/jxr, */*\r\n"
                           "Accept-Language: ja-JP\r\n"
                           "Accept-Encoding: none\r\n"
                           "Connection: Keep-Alive\r\n"
                           "Content-Encoding: none\r\n"
                           "\r\n";
    EXPECT_EQ(request.head, expected);
}

std::string Repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct StoredCase {
    const char* name;
    std::function<void(test::TestSite&)> setUp; // serves what the fetch of "/page/" meets
    std::string expected;                       // the file's bytes afterwards
    long status = 200;                          // of the final answer
    bool complete = true;                       // the whole body came
};

TEST(Fetch, StoresTheBodyOfEveryAnswer) {
    const std::string page = test::ReadFile(test::TestSite::DefaultDataDir() + "/common/mixed_lines.html");
    const std::string chunk = Repeat("0123456789", 99) + "abcdefghi"; // 999 bytes
    // NUL bytes are dropped from what is stored: the 9-byte body "ab\0cd\0\0e\0" becomes "abcde".
    // The long case sends 100 × (999 + 1) = 100000 bytes and expects 99900 back. Error statuses
    // keep their body too, and cut-short bodies keep what arrived, with complete false.
    const StoredCase cases[] = {
        {"page as served", [](test::TestSite& s) { s.ServeFile("/page/", "common/mixed_lines.html"); }, page},
        {"404 page", [](test::TestSite& s) { s.ServeBody("/page/", "<p>not here</p>", 404); }, "<p>not here</p>", 404},
        {"500 page", [](test::TestSite& s) { s.ServeBody("/page/", "oops\r\n", 500); }, "oops\r\n", 500},
        {"empty body", [](test::TestSite& s) { s.ServeBody("/page/", ""); }, ""},
        {"NUL bytes", [](test::TestSite& s) { s.ServeBody("/page/", std::string("ab\0cd\0\0e\0", 9)); }, "abcde"},
        {"NUL bytes in a long body",
         [&chunk](test::TestSite& s) { s.ServeBody("/page/", Repeat(chunk + std::string(1, '\0'), 100)); },
         Repeat(chunk, 100)},
        {"redirect",
         [](test::TestSite& s) {
             s.Redirect("/page/", "/moved/");
             s.ServeBody("/moved/", "moved here");
         },
         "moved here"},
        {"two redirects",
         [](test::TestSite& s) {
             // Two hops, 301 then 307, end on a 404: the body and status stored are the last
             // hop's.
             s.Redirect("/page/", "/one/", 301);
             s.Redirect("/one/", "/two/", 307);
             s.ServeBody("/two/", "second hop", 404);
         },
         "second hop", 404},
        {"body cut short", [](test::TestSite& s) { s.CutShort("/page/", "0123456789", 100); }, "0123456789", 200,
         false},
        {"nothing of the body", [](test::TestSite& s) { s.CutShort("/page/", "", 100); }, "", 200, false},
        {"error page cut short",
         [](test::TestSite& s) {
             // The head claims 10 bytes but only the 4 of "oops" come, so the file holds those 4
             // and the answer is marked incomplete.
             test::Reply reply;
             reply.status = 500;
             reply.body = "oops";
             reply.fault = test::Fault::CutShort;
             reply.claimedLength = 10;
             s.Serve("/page/", reply);
         },
         "oops", 500, false},
        {"chunked body cut short",
         [](test::TestSite& s) {
             test::Reply reply;
             reply.body = "first chunk";
             reply.chunked = true;
             reply.fault = test::Fault::CutShort;
             s.Serve("/page/", reply);
         },
         "first chunk", 200, false},
        {"trickled body", [](test::TestSite& s) { s.Trickle("/page/", "abcdef", 3); }, "abcdef"},
        {"chunked body",
         [](test::TestSite& s) {
             test::Reply reply;
             reply.body = "no length given";
             reply.chunked = true;
             s.Serve("/page/", reply);
         },
         "no length given"},
        {"redirect with blanks in its Location",
         [](test::TestSite& s) {
             // The blank in the Location must reach the site escaped as %20, or the served path
             // would not match.
             s.Redirect("/page/", "/a b/");
             s.ServeBody("/a%20b/", "blank kept");
         },
         "blank kept"},
    };
    // One fetcher for every page, as a run uses it; a trickle is not slow enough for its limits.
    PageFetcher fetcher(FetchLimits{5s, 5s});
    // The fetcher lives across cases while each CaseScene is new, so no state of one page may leak
    // into the next.
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaseScene scene(c.setUp);
        const FetchResult result = fetcher.Fetch(scene.Page(), scene.file);
        EXPECT_EQ(result.outcome, FetchOutcome::Answered);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.complete, c.complete);
        // The earlier page is longer than most new bodies, so a fetch that overwrote the file
        // without truncating it would leave its tail here and fail the check.
        EXPECT_EQ(test::ReadFile(scene.file), c.expected);
    }
}

// Holds a status rather than a flag: 0 means no refused redirect, and any other value is both the
// expected status and the sign that redirectRefused is set.
struct NoAnswerCase {
    const char* name;
    std::function<std::string(test::TestSite&, const RefusingPort&)> setUp; // gives the url to fetch
    long redirectRefused = 0; // the status of a redirect that the fetch would not follow
};

// Each way a fetch can end without an answer must take away an earlier page file, and must not
// create one that was absent.
TEST(Fetch, NoAnswerLeavesNoPageFile) {
    const NoAnswerCase cases[] = {
        {"refused connection", [](test::TestSite&, const RefusingPort& p) { return p.Url("/page/"); }},
        {"connection dropped",
         [](test::TestSite& s, const RefusingPort&) {
             s.Drop("/page/");
             return s.Url("/page/");
         }},
        {"server stalls",
         [](test::TestSite& s, const RefusingPort&) {
             s.Stall("/page/", 30s);
             return s.Url("/page/");
         }},
        {"stall inside the body",
         [](test::TestSite& s, const RefusingPort&) {
             test::Reply reply;
             reply.fault = test::Fault::StallInBody;
             reply.body = "ab";
             reply.claimedLength = 1000;
             s.Serve("/page/", reply);
             return s.Url("/page/");
         }},
        {"redirect to a refused port",
         [](test::TestSite& s, const RefusingPort& p) {
             s.Redirect("/page/", p.Url("/elsewhere/"));
             return s.Url("/page/");
         },
         302},
        {"endless redirects",
         [](test::TestSite& s, const RefusingPort&) {
             s.Redirect("/page/", "/page/", 307);
             return s.Url("/page/");
         },
         307},
        {"redirect to another scheme",
         [](test::TestSite& s, const RefusingPort&) {
             s.Redirect("/page/", "file:///etc/hostname");
             return s.Url("/page/");
         },
         302},
        {"malformed address", [](test::TestSite&, const RefusingPort&) { return std::string("http://[::1/page/"); }},
        {"other scheme",
         [](test::TestSite& s, const RefusingPort&) { return "ftp://127.0.0.1:" + std::to_string(s.Port()) + "/"; }},
    };
    for (const NoAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        RefusingPort refusing;
        test::TempFolder folder;
        const std::string url = c.setUp(site, refusing);

        // An earlier page must not pass for this one.
        const std::string earlier = folder.File("db/tmp.dat");
        // The length 28 is given explicitly (17 bytes of "an earlier page\r\n", the NUL, then 10
        // of "with a NUL"). A const char* constructor would stop at the NUL.
        test::WriteFile(earlier, std::string("an earlier page\r\n\0with a NUL", 28));
        const FetchResult result = PageFetcher(kQuick).Fetch(url, earlier);
        EXPECT_EQ(result.outcome, FetchOutcome::NoAnswer);
        EXPECT_EQ(result.redirectRefused, c.redirectRefused != 0);
        // For every case without a refused redirect the expected status is 0, so no status may
        // come back for these.
        EXPECT_EQ(result.status, c.redirectRefused);
        EXPECT_FALSE(Exists(earlier));

        // The second path sits outside db/ and does not exist beforehand; the fetch must not
        // create it.
        const std::string absent = folder.File("tmp.dat");
        EXPECT_EQ(PageFetcher(kQuick).Fetch(url, absent).outcome, FetchOutcome::NoAnswer);
        EXPECT_FALSE(Exists(absent));
    }
}

struct LimitCase {
    const char* name;
    FetchLimits limits;
    std::function<void(test::TestSite&)> setUp; // serves what the fetch of "/page/" meets
    FetchOutcome expected;
};

// Sets how long the site waits before answering the reply, used to push the redirect hops against
// the page's total time.
test::Reply Delayed(test::Reply reply, std::chrono::milliseconds delay) {
    reply.delay = delay;
    return reply;
}

// A bare 302 whose only header is the Location; the body is left to the caller.
test::Reply RedirectTo(const std::string& location) {
    test::Reply reply;
    reply.status = 302;
    reply.headers.emplace_back("Location", location);
    return reply;
}

// With chunked true the site sends no Content-Length, so the size limit can only be met while
// reading.
test::Reply Body(std::string body, bool chunked = false) {
    test::Reply reply;
    reply.body = std::move(body);
    reply.chunked = chunked;
    return reply;
}

TEST(Fetch, TimeAndSizeLimitsEndAPageWithoutAnswer) {
    FetchLimits small = kGuard;
    small.maxBodyBytes = 1000;
    FetchLimits brief = kGuard;
    // The limit counts across all hops. Two 400 ms delays (800 ms) fit under 1500 ms, two 1000 ms
    // ones (2000 ms) do not. Trickling 40 bytes at 2 a second needs about 20 s. With small,
    // exactly 1000 bytes pass and 1001 do not, and a redirect's own 5000-byte body also exceeds
    // it.
    brief.totalTime = 1500ms;
    const LimitCase cases[] = {
        {"body at the size limit", small, [](test::TestSite& s) { s.ServeBody("/page/", std::string(1000, 'x')); },
         FetchOutcome::Answered},
        {"announced body beyond the size limit", small,
         [](test::TestSite& s) { s.ServeBody("/page/", std::string(1001, 'x')); }, FetchOutcome::NoAnswer},
        {"unannounced body beyond the size limit", small,
         [](test::TestSite& s) { s.Serve("/page/", Body(std::string(100000, 'x'), true)); }, FetchOutcome::NoAnswer},
        {"redirect with a body beyond the size limit", small,
         [](test::TestSite& s) {
             test::Reply reply = RedirectTo("/next/");
             reply.body = std::string(5000, 'r');
             s.Serve("/page/", reply);
             s.ServeBody("/next/", "small");
         },
         FetchOutcome::NoAnswer},
        {"trickle past the page's time", brief, [](test::TestSite& s) { s.Trickle("/page/", std::string(40, 't'), 2); },
         FetchOutcome::NoAnswer},
        {"redirects within the page's time", brief,
         [](test::TestSite& s) {
             s.Serve("/page/", Delayed(RedirectTo("/next/"), 400ms));
             s.Serve("/next/", Delayed(Body("late"), 400ms));
         },
         FetchOutcome::Answered},
        {"redirects past the page's time", brief,
         [](test::TestSite& s) {
             s.Serve("/page/", Delayed(RedirectTo("/next/"), 1000ms));
             s.Serve("/next/", Delayed(Body("late"), 1000ms));
         },
         FetchOutcome::NoAnswer},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaseScene scene(c.setUp);
        EXPECT_EQ(PageFetcher(c.limits).Fetch(scene.Page(), scene.file).outcome, c.expected);
        // The page file survives only an answered fetch; every limit that ends a page takes away
        // the earlier page too.
        EXPECT_EQ(Exists(scene.file), c.expected == FetchOutcome::Answered);
    }
}

struct StopCase {
    const char* name;
    std::function<void(test::TestSite&)> setUp; // serves what the fetch of "/page/" meets
    // When true, the stopper waits for the page file to appear before stopping, so the stop lands
    // after body bytes were written.
    bool bodyBegins;                            // part of the body reaches the page file before the stop
};

TEST(Fetch, StopAbandonsThePageInHand) {
    const StopCase cases[] = {
        {"stalled before the answer", [](test::TestSite& s) { s.Stall("/page/", 60s); }, false},
        {"stalled mid-body",
         [](test::TestSite& s) {
             test::Reply reply;
             reply.fault = test::Fault::StallInBody;
             reply.body = "ab";
             reply.claimedLength = 1000;
             reply.stallFor = 60s;
             s.Serve("/page/", reply);
         },
         true},
        {"trickling 2 bytes a second", [](test::TestSite& s) { s.Trickle("/page/", std::string(1000, 'x'), 2); }, true},
        {"stalled after a redirect",
         [](test::TestSite& s) {
             s.Redirect("/page/", "/next/");
             s.Stall("/next/", 60s);
         },
         false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaseScene scene(c.setUp);
        const test::TestSite& site = scene.site;
        const std::string& file = scene.file;
        // Each case gets its own flag, so an earlier stop cannot end a later fetch.
        StopFlag stop;
        bool bodyWritten = false;
        // Stops once the fetch is in the state the case names; the guard's limits end a fetch that
        // ignores the stop, so a wrong fetcher fails here instead of hanging.
        std::thread stopper([&] {
            // Bounds the wait at 20 s, so a fetch that never reaches the awaited state still gets
            // stopped.
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            // The request comes after the earlier page is gone: a file from then on is this page's.
            auto ready = [&] { return site.RequestCount() >= 1 && (!c.bodyBegins || Exists(file)); };
            while (!ready() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(10ms);
            }
            // More than one request means a redirect was followed; the extra wait lets the second
            // request reach its stall.
            if (site.RequestCount() > 1) {
                std::this_thread::sleep_for(200ms); // the last request is in the stall
            }
            // A last pause so the fetch is blocked in the state the case names, not still on its
            // way there.
            std::this_thread::sleep_for(200ms);
            // Read before the stop, since the stop must take the file away again and it could no
            // longer be seen after that.
            bodyWritten = Exists(file);
            stop.RequestStop();
        });
        // kGuard's 30 s limits exceed every stall's lead-in here, so a Stopped outcome comes from
        // the flag and not from a limit.
        const FetchResult result = PageFetcher(kGuard, &stop).Fetch(scene.Page(), file);
        stopper.join();
        EXPECT_EQ(result.outcome, FetchOutcome::Stopped);
        EXPECT_EQ(bodyWritten, c.bodyBegins);
        EXPECT_FALSE(Exists(file));
    }
}

// A stop set before the call ends the fetch before any request, and the earlier page is still
// removed.
TEST(Fetch, StopBeforeTheFetchSendsNothing) {
    CaseScene scene([](test::TestSite& s) { s.ServeBody("/page/", "page"); });
    StopFlag stop;
    stop.RequestStop();
    EXPECT_EQ(PageFetcher(kQuick, &stop).Fetch(scene.Page(), scene.file).outcome, FetchOutcome::Stopped);
    EXPECT_EQ(scene.site.RequestCount(), 0u);
    EXPECT_FALSE(Exists(scene.file));
}

struct RedirectCase {
    const char* name;
    std::string start;    // the address fetched; {P}: the http site's port, {T}: the https site's port
    std::string location; // where "/page/" sends the fetch, on either site
    std::string then;     // where "/hop/" sends it
    bool followed;        // the fetch reaches "/next/"
};

// Replaces one mark at a time and searches again from the start; the 3 is the length of both "{P}"
// and "{T}".
std::string WithPorts(std::string text, const test::TestSite& plain, const test::TestSite& tls) {
    for (auto [mark, port] : {std::pair{"{P}", plain.Port()}, std::pair{"{T}", tls.Port()}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, 3, std::to_string(port));
        }
    }
    return text;
}

// A redirect leads only back to the host and port the fetch began on, or from http to https on
// that host's default port; anything else is refused before a request goes there.
TEST(Fetch, RedirectsLeadOnlyToTheSameHostAndPortOrToItsHttps) {
    // shop.example.test on port 80 or 443 is mapped to the plain or tls site, so a Location
    // without a port still reaches a test site. A redirect is followed only to the same host and
    // port, or from http to https on that host's default port. Host names match without regard to
    // case; loopback spelt another way counts as another host.
    const RedirectCase cases[] = {
        {"same host and port", "http://127.0.0.1:{P}/page/", "/next/", "", true},
        {"same host and port, written whole", "http://127.0.0.1:{P}/page/", "http://127.0.0.1:{P}/next/", "", true},
        {"same named host in capitals", "http://shop.example.test:{P}/page/", "http://SHOP.Example.test:{P}/next/", "",
         true},
        {"default port written out", "http://shop.example.test/page/", "http://shop.example.test:80/next/", "", true},
        {"https to https on the same host", "https://shop.example.test:{T}/page/", "/next/", "", true},
        {"http to https on the same host", "http://shop.example.test:{P}/page/", "https://shop.example.test/next/", "",
         true},
        {"http to https, then on within https", "http://shop.example.test:{P}/page/", "https://shop.example.test/hop/",
         "/next/", true},
        {"http to https, then back to the site's own address", "http://shop.example.test:{P}/page/",
         "https://shop.example.test/hop/", "http://shop.example.test:{P}/next/", true},
        {"http to https on another port", "http://127.0.0.1:{P}/page/", "https://127.0.0.1:{T}/next/", "", false},
        {"http to https on another host", "http://127.0.0.1:{P}/page/", "https://shop.example.test/next/", "", false},
        {"another port of the same host", "http://shop.example.test:{P}/page/", "http://shop.example.test/next/", "",
         false},
        {"another loopback address", "http://127.0.0.1:{P}/page/", "http://127.0.0.2:{P}/next/", "", false},
        {"loopback by name", "http://127.0.0.1:{P}/page/", "http://localhost:{P}/next/", "", false},
        {"loopback to ::1", "http://localhost:{P}/page/", "http://[::1]:{P}/next/", "", false},
        {"a named host to loopback", "http://shop.example.test:{P}/page/", "http://127.0.0.1:{P}/next/", "", false},
        {"another host under the same name", "http://shop.example.test:{P}/page/",
         "http://www.shop.example.test:{P}/next/", "", false},
        {"https to http on the same host", "https://shop.example.test/page/", "http://shop.example.test/next/", "",
         false},
        {"https to https on another host", "https://shop.example.test:{T}/page/", "https://localhost:{T}/next/", "",
         false},
        {"on to another host after a redirect within the site", "http://127.0.0.1:{P}/page/", "/hop/",
         "http://localhost:{P}/next/", false},
    };
    test::TempFolder folder;
    // The same certificate file names shop.example.test. It serves as the tls site's certificate
    // and as caFile, the authority the fetch trusts.
    const std::string caFile = test::MakeTestCertificate(folder.Path(), {"shop.example.test"}).certificate;
    const test::TlsFiles tlsFiles{caFile, folder.File("site-key.pem")};
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sites are rebuilt for each case and both get the same three routes, so whichever
        // site a hop lands on, it redirects or serves alike.
        test::TestSite plain;
        test::TestSite tls(tlsFiles);
        for (test::TestSite* site : {&plain, &tls}) {
            site->Redirect("/page/", WithPorts(c.location, plain, tls));
            site->Redirect("/hop/", WithPorts(c.then, plain, tls));
            site->ServeBody("/next/", "arrived");
        }
        // The default ports of the made-up host lead to the two sites; every other connection stays on
        // 127.0.0.1 at its own port.
        FetchLimits limits = OnLoopback(kQuick);
        limits.caFile = caFile;
        // These two host-specific entries go ahead of the catch-all from OnLoopback, so they are
        // met first for the made-up host's default ports.
        limits.connectTo.insert(limits.connectTo.begin(),
                                {WithPorts("shop.example.test:80:127.0.0.1:{P}", plain, tls),
                                 WithPorts("shop.example.test:443:127.0.0.1:{T}", plain, tls)});
        const std::string file = folder.File("db/tmp.dat");
        const FetchResult result = PageFetcher(limits).Fetch(WithPorts(c.start, plain, tls), file);
        // Exactly one /page/ request across both sites, and /next/ only when followed: a refused
        // redirect sends no request to its target.
        EXPECT_EQ(RequestsFor(plain, "/page/") + RequestsFor(tls, "/page/"), 1u);
        EXPECT_EQ(RequestsFor(plain, "/next/") + RequestsFor(tls, "/next/"), c.followed ? 1u : 0u);
        EXPECT_EQ(result.outcome, c.followed ? FetchOutcome::Answered : FetchOutcome::NoAnswer);
        EXPECT_EQ(result.redirectRefused, !c.followed);
        // An unfollowed redirect must leave no page file at all, so the check prints "(none)"
        // rather than reading a missing file.
        EXPECT_EQ(Exists(file) ? test::ReadFile(file) : "(none)", c.followed ? "arrived" : "(none)");
    }
}

// Appends after whatever headers the reply already has, such as a redirect's Location, and keeps
// their order.
test::Reply WithHeaders(test::Reply reply, test::HeaderList headers) {
    reply.headers.insert(reply.headers.end(), headers.begin(), headers.end());
    return reply;
}

// Gives the status its own body text, so the stored file also shows which hop's body was kept.
test::Reply Status(int status) {
    test::Reply reply;
    reply.status = status;
    reply.body = "status " + std::to_string(status);
    return reply;
}

struct RetryHeadersCase {
    const char* name;
    std::function<void(test::TestSite&)> setUp; // serves what the fetch of "/page/" meets
    long status;                                // of the answer the fetch ended with
    std::string retryAfter;
    std::string date;
};

// The retry rules read these two headers of the answer a page ended with, never of a hop before it.
TEST(Fetch, KeepsRetryAfterAndDateOfTheFinalAnswerOnly) {
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Header names match without regard to case and values are trimmed of blanks and tabs. A
    // Retry-After holding a date is kept as text, the first of two Retry-After headers wins, and
    // names that only begin like one are ignored.
    const RetryHeadersCase cases[] = {
        {"busy answer",
         [&](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(Status(503), {{"Retry-After", "120"}, {"Date", date}}));
         },
         503, "120", date},
        {"names in another case, blanks around the values",
         [&](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(Status(429), {{"retry-AFTER", "  7 "}, {"DATE", " " + date + "\t"}}));
         },
         429, "7", date},
        {"a date given as the wait",
         [&](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(Status(503), {{"Retry-After", date}}));
         },
         503, date, ""},
        {"a page without either", [](test::TestSite& s) { s.ServeBody("/page/", "page"); }, 200, "", ""},
        {"the redirect's headers do not leak into the page",
         [&](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(RedirectTo("/next/"), {{"Retry-After", "5"}, {"Date", date}}));
             s.ServeBody("/next/", "page");
         },
         200, "", ""},
        {"the final answer's own, after a redirect that had others",
         [&](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(RedirectTo("/next/"), {{"Retry-After", "5"}, {"Date", date}}));
             s.Serve("/next/", WithHeaders(Status(429), {{"Retry-After", "9"}}));
         },
         429, "9", ""},
        {"the first of two",
         [](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(Status(503), {{"Retry-After", "3"}, {"Retry-After", "4"}}));
         },
         503, "3", ""},
        {"a header that only starts like one",
         [](test::TestSite& s) {
             s.Serve("/page/", WithHeaders(Status(503), {{"Retry-After-Extra", "3"}, {"Dated", "x"}}));
         },
         503, "", ""},
    };
    // A single fetcher across the cases shows that one page's headers never carry over into the
    // next result.
    PageFetcher fetcher(kQuick);
    for (const RetryHeadersCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaseScene scene(c.setUp);
        const FetchResult result = fetcher.Fetch(scene.Page(), scene.file);
        EXPECT_EQ(result.outcome, FetchOutcome::Answered);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.retryAfter, c.retryAfter);
        EXPECT_EQ(result.date, c.date);
    }
}

// A redirect that may not be followed keeps its own headers: the site answered with it.
TEST(Fetch, ARedirectNotFollowedKeepsItsStatusAndHeaders) {
    // The ftp Location cannot be followed, so the 302 itself is the answer: its status and
    // Retry-After are kept, while the page file is removed because no page came.
    CaseScene scene([](test::TestSite& s) {
        s.Serve("/page/", WithHeaders(RedirectTo("ftp://127.0.0.1/x"), {{"Retry-After", "30"}}));
    });
    const FetchResult result = PageFetcher(kQuick).Fetch(scene.Page(), scene.file);
    EXPECT_EQ(result.outcome, FetchOutcome::NoAnswer);
    EXPECT_TRUE(result.redirectRefused);
    EXPECT_EQ(result.status, 302);
    EXPECT_EQ(result.retryAfter, "30");
    EXPECT_FALSE(Exists(scene.file));
}

// The blank becomes %20, and the bytes 0x8E and 0xF5 become %8e and %f5 in the path sent to the
// site.
TEST(Fetch, EscapesBlanksAndHighBytesInTheAddress) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/a%20b%8e%f5/", "found");
    const std::string file = folder.File("db/tmp.dat");
    EXPECT_TRUE(PageFetcher(kQuick).Fetch(site.Url("/a b\x8e\xf5/"), file).Answered());
    EXPECT_EQ(test::ReadFile(file), "found");
}

// Runs the fetch in a child process, so that a file-size limit or a lesser user binds nothing else,
// and gives its outcome (-1 when the child did not end normally).
int OutcomeInChild(const std::function<void()>& prepare, const std::string& url, const std::string& path) {
    // The child runs prepare, then the fetch, and leaves through _exit with the outcome as its
    // exit code. That skips the test framework's teardown in the child process.
    const pid_t child = ::fork();
    if (child == 0) {
        prepare();
        const FetchResult result = PageFetcher(kQuick).Fetch(url, path);
        ::_exit(static_cast<int>(result.outcome));
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1, which matches no
    // outcome.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A full disk: files cannot grow beyond limit bytes.
std::function<void()> DiskFullAt(rlim_t limit) {
    // SIGXFSZ is ignored so that a write past the limit fails with an error the fetcher must
    // handle, rather than killing the child. Soft and hard limits are both set to limit.
    return [limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
    };
}

// Without root's override of file permissions.
void AsOrdinaryUser() {
    // As root, sets the group before the user, because once the user is dropped the group can no
    // longer be changed. A failure exits with 100, which matches no expected outcome.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(100);
    }
}

struct LocalErrorCase {
    const char* name;
    std::string page;                                // what the site answers
    std::function<void(const std::string&)> arrange; // given the program folder
    std::function<void()> prepare;                   // in the child, before the fetch
    const char* file;                                // the page file, relative to the program folder
    bool sitesAsked;                                 // the request goes out before the fault shows
};

TEST(Fetch, PageFileThatCannotBeStoredIsALocalError) {
    // 64 KiB, well past the 4096-byte limit of the first case.
    const std::string big(64 * 1024, 'b');
    auto readOnly = [](const std::string& folder) {
        ::chmod(folder.c_str(), 0755); // the folder above stays passable for the lesser user
        ::chmod((folder + "db").c_str(), 0555);
    };
    // The disk cases fail only after the request went out: 11 bytes against a 10-byte limit, or
    // nothing allowed at all. An earlier page that cannot be removed from a read-only folder, or a
    // page path that is a folder, fails before any request.
    const LocalErrorCase cases[] = {
        {"disk full while writing", big, [](const std::string&) {}, DiskFullAt(4096), "db/tmp.dat", true},
        {"disk full on the last byte", "0123456789!", [](const std::string&) {}, DiskFullAt(10), "db/tmp.dat", true},
        {"no room at all", "x", [](const std::string&) {}, DiskFullAt(0), "db/tmp.dat", true},
        {"read-only folder", "page", readOnly, AsOrdinaryUser, "db/tmp.dat", true},
        {"earlier page in a read-only folder", "page",
         [readOnly](const std::string& folder) {
             test::WriteFile(folder + "db/tmp.dat", "an earlier page");
             readOnly(folder);
         },
         AsOrdinaryUser, "db/tmp.dat", false},
        {"page path is a folder with files", "page",
         [](const std::string& folder) {
             std::filesystem::create_directory(folder + "db/tmp.dat");
             test::WriteFile(folder + "db/tmp.dat/inside", "x");
         },
         [] {}, "db/tmp.dat", false},
        {"folder missing", "page", [](const std::string&) {}, [] {}, "no_such_folder/tmp.dat", true},
    };
    for (const LocalErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        test::TempFolder folder;
        site.ServeBody("/page/", c.page);
        // Arranged in the parent before the fork, so the child finds the folder already in its
        // case's state.
        c.arrange(folder.Path());
        const std::string file = folder.File(c.file);
        // Only a regular file counts as an earlier page; a folder at the path is checked apart
        // below.
        const bool earlier = Exists(file) && !std::filesystem::is_directory(file);

        EXPECT_EQ(OutcomeInChild(c.prepare, site.Url("/page/"), file), static_cast<int>(FetchOutcome::LocalError));
        EXPECT_EQ(site.RequestCount() > 0, c.sitesAsked);
        // A folder at the page path must come through with its contents untouched.
        if (std::filesystem::is_directory(file)) {
            EXPECT_TRUE(Exists(file + "/inside")); // nothing inside was touched
        } else if (earlier) {
            // An earlier page that could not be removed is left as it was, and the fetch still
            // reports LocalError, so it is never taken for the new page.
            EXPECT_EQ(test::ReadFile(file), "an earlier page"); // it could not go; it cannot pass for the page
        } else {
            EXPECT_FALSE(Exists(file));
        }
        ::chmod(folder.File("db").c_str(), 0755);
    }
}

// FetchLines replaces the caller's lines: the "stale" entry is gone, and the body is split on CRLF
// without the line ends. A 404 still counts as answered but gives no lines.
TEST(Fetch, FetchLinesGivesNoLinesForAnErrorStatus) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/ok/", "one\r\ntwo\r\n");
    site.ServeBody("/gone/", "<h1>Not here</h1>\r\n", 404);
    PageFetcher fetcher(kQuick);
    std::vector<std::string> lines{"stale"};
    FetchResult result = fetcher.FetchLines(site.Url("/ok/"), folder.File("db/tmp.dat"), lines);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));

    result = fetcher.FetchLines(site.Url("/gone/"), folder.File("db/tmp.dat"), lines);
    EXPECT_TRUE(result.Answered());
    EXPECT_EQ(result.status, 404);
    EXPECT_TRUE(lines.empty());
}

// Only a whole page gives lines: whatever else the site answers after an earlier page, the reader
// gets no line, neither of the earlier page nor of the answer's own body.
TEST(Fetch, FetchLinesGivesLinesOnlyForAWholePage) {
    // Each case fetches a good page first, then the case's page through the same fetcher and page
    // file path.
    struct Case {
        const char* name;
        std::function<void(test::TestSite&)> setUp;
        PageKind kind;
    };
    const std::vector<Case> cases = {
        {"error page", [](test::TestSite& s) { s.ServeBody("/page/", "sorry\r\n", 404); }, PageKind::Gone},
        {"busy page", [](test::TestSite& s) { s.ServeBody("/page/", "busy\r\n", 503); }, PageKind::Transient},
        {"body cut short", [](test::TestSite& s) { s.CutShort("/page/", "half\r\nof a page", 100); },
         PageKind::Transient},
        {"redirect without a place", [](test::TestSite& s) { s.ServeBody("/page/", "moved\r\n", 301); },
         PageKind::Refused},
        {"no answer", [](test::TestSite& s) { s.Drop("/page/"); }, PageKind::Transient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        test::TempFolder folder;
        site.ServeBody("/ok/", "one\r\ntwo\r\n");
        c.setUp(site);
        PageFetcher fetcher(kQuick);
        std::vector<std::string> lines;
        // Fills lines and the page file with a whole page first, so the second fetch must clear
        // both rather than leave them.
        ASSERT_EQ(fetcher.FetchLines(site.Url("/ok/"), folder.File("db/tmp.dat"), lines).kind, PageKind::Page);
        ASSERT_EQ(lines, (std::vector<std::string>{"one", "two"}));

        // Uses the same page file path as the good fetch, so a reader that fell back on the file
        // would see "one" and "two".
        const FetchResult result = fetcher.FetchLines(site.Url("/page/"), folder.File("db/tmp.dat"), lines);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_TRUE(lines.empty());
    }
}

} // namespace
} // namespace zbg
