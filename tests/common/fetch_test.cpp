#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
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

using test::RefusingPort;

TEST(UserAgentGenerator, WalksTheFixedSequence) {
    std::uint32_t state = 0;
    std::vector<int> indexes;
    for (int i = 0; i < 10; ++i) {
        indexes.push_back(NextUserAgentIndex(state));
    }
    EXPECT_EQ(indexes, (std::vector<int>{0, 0, 4, 1, 1, 3, 1, 0, 1, 2}));

    std::uint32_t top = 0xFFFFFFFFu; // the last index is reachable and the state wraps
    std::uint32_t before = top;
    int index = NextUserAgentIndex(top);
    EXPECT_EQ(top, before * 134775813u + 1u);
    EXPECT_EQ(index, static_cast<int>((std::uint64_t{5} * top) >> 32));
}

TEST(Fetch, HeaderBlockIs151Bytes) {
    std::string block;
    for (std::string_view line : kRequestHeaders) {
        block += (block.empty() ? "" : "\r\n") + std::string(line);
    }
    EXPECT_EQ(block.size(), 151u);
}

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
};

TEST(Fetch, StoresTheBodyOfEveryAnswer) {
    const std::string page = test::ReadFile(test::TestSite::DefaultDataDir() + "/common/mixed_lines.html");
    const std::string chunk = Repeat("0123456789", 99) + "abcdefghi"; // 999 bytes
    const StoredCase cases[] = {
        {"page as served", [](test::TestSite& s) { s.ServeFile("/page/", "common/mixed_lines.html"); }, page},
        {"404 page", [](test::TestSite& s) { s.ServeBody("/page/", "<p>not here</p>", 404); }, "<p>not here</p>"},
        {"500 page", [](test::TestSite& s) { s.ServeBody("/page/", "oops\r\n", 500); }, "oops\r\n"},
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
             s.Redirect("/page/", "/one/", 301);
             s.Redirect("/one/", "/two/", 307);
             s.ServeBody("/two/", "second hop", 404);
         },
         "second hop"},
        {"body cut short", [](test::TestSite& s) { s.CutShort("/page/", "0123456789", 100); }, "0123456789"},
        {"nothing of the body", [](test::TestSite& s) { s.CutShort("/page/", "", 100); }, ""},
        {"stall inside the body",
         [](test::TestSite& s) {
             test::Reply reply;
             reply.fault = test::Fault::StallInBody;
             reply.body = "ab";
             reply.claimedLength = 1000;
             s.Serve("/page/", reply);
         },
         "ab"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestSite site;
        test::TempFolder folder;
        c.setUp(site);
        const std::string file = folder.File("db/tmp.dat");
        test::WriteFile(file, "an earlier page, longer than most of the new ones");
        EXPECT_TRUE(PageFetcher(kQuick).Fetch(site.Url("/page/"), file).Answered());
        EXPECT_EQ(test::ReadFile(file), c.expected);
    }
}

struct NoAnswerCase {
    const char* name;
    std::function<std::string(test::TestSite&, const RefusingPort&)> setUp; // gives the url to fetch
};

TEST(Fetch, NoAnswerLeavesTheFileAsItWas) {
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
        {"redirect to a refused port",
         [](test::TestSite& s, const RefusingPort& p) {
             s.Redirect("/page/", p.Url("/elsewhere/"));
             return s.Url("/page/");
         }},
        {"endless redirects",
         [](test::TestSite& s, const RefusingPort&) {
             s.Redirect("/page/", "/page/");
             return s.Url("/page/");
         }},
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

        const std::string earlier = folder.File("db/tmp.dat");
        const std::string page = std::string("an earlier page\r\n\0with a NUL", 28);
        test::WriteFile(earlier, page);
        EXPECT_FALSE(PageFetcher(kQuick).Fetch(url, earlier).Answered());
        EXPECT_EQ(test::ReadFile(earlier), page);

        const std::string absent = folder.File("tmp.dat");
        EXPECT_FALSE(PageFetcher(kQuick).Fetch(url, absent).Answered());
        EXPECT_FALSE(std::filesystem::exists(absent));
    }
}

TEST(Fetch, EscapesBlanksAndHighBytesInTheAddress) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/a%20b%8e%f5/", "found");
    const std::string file = folder.File("db/tmp.dat");
    EXPECT_TRUE(PageFetcher(kQuick).Fetch(site.Url("/a b\x8e\xf5/"), file).Answered());
    EXPECT_EQ(test::ReadFile(file), "found");
}

TEST(Fetch, UnwritableTargetStillCountsAsAnswered) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/page/", "body");
    const std::string file = folder.File("no_such_folder/tmp.dat");
    EXPECT_TRUE(PageFetcher(kQuick).Fetch(site.Url("/page/"), file).Answered());
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace zbg
