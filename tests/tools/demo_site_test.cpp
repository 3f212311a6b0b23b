/*
 * Exercises the demo site in two ways. Most tests start the program through DemoProcess, fetch
 * paths from its BaseUrl with HttpGet and check the status and body. The DemoPages tests instead
 * build a demo::DemoSite in-process and call Answer on it directly. ReadListing turns a result
 * page into its hit-count line and the str pieces of its regular and sponsored entries, and
 * HitLine builds the hit-count line to compare against. Listed pieces are then fetched as paths to
 * reach shop pages, while RunToEnd covers options that make the program exit at once.
 */
#include <algorithm>
#include <regex>
#include <set>
#include <signal.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/text.h"
#include "demo_pages.h"
#include "demo_process.h"

namespace zbg {
namespace {

using test::DemoProcess;
using test::HttpGet;

// A keyword as the crawl encodes it: the UTF-8 bytes form-encoded ("個室 貸切").
const std::string kKeywordPiece = "fwt%E5%80%8B%E5%AE%A4+%E8%B2%B8%E5%88%87/";

// What ReadListing pulls from one result page; the vectors keep duplicates, so callers can count
// them or check that none repeat.
struct Listing {
    std::string hitLine;            // the first line holding "fcLRed"
    std::vector<std::string> shops; // path pieces of the regular entries, in page order
    // Entries whose link line holds ",'pr'", kept apart so they never count toward shops.
    std::vector<std::string> sponsored;
};

// The entries as a result page lays them out: a store-name heading line, then the link line.
Listing ReadListing(const std::string& body) {
    const std::vector<std::string> lines = SplitLines(body);
    Listing listing;
    // Captures the str piece of a shop link: href="/str1132080041/" gives str1132080041, and an
    // href to any other path does not match.
    const std::regex piece("href=\"/(str[0-9]+)/\"");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first fcLRed line is kept, trimmed so the comparison with HitLine ignores
        // indentation.
        if (listing.hitLine.empty() && lines[i].find("fcLRed") != std::string::npos) {
            listing.hitLine = TrimText(lines[i]);
        }
        // Each heading is read together with the line after it, so a heading on the last line is
        // skipped rather than read past the end.
        if (lines[i].find("shopDetailStoreName") == std::string::npos || i + 1 >= lines.size()) {
            continue;
        }
        std::smatch match;
        // A link line with no str href adds nothing; one carrying ",'pr'" goes to sponsored, any
        // other to shops.
        if (std::regex_search(lines[i + 1], match, piece)) {
            (lines[i + 1].find(",'pr'") != std::string::npos ? listing.sponsored : listing.shops)
                .push_back(match[1].str());
        }
    }
    return listing;
}

// HitLine(5) gives <span class="fcLRed">検索結果 5件</span>, the trimmed line ReadListing should find.
std::string HitLine(int count) {
    return "<span class=\"fcLRed\">検索結果 " + std::to_string(count) + "件</span>";
}

TEST(DemoSiteProcess, SameSeedServesTheSameBytes) {
    // Two processes share seed 7 and must serve identical bytes; the seed-8 process must differ.
    DemoProcess first({"--seed", "7", "--shops", "4"});
    DemoProcess second({"--seed", "7", "--shops", "4"});
    DemoProcess other({"--seed", "8", "--shops", "4"});

    const test::HttpAnswer result = HttpGet(first.BaseUrl(), "/SA13/X1301/lst/");
    ASSERT_EQ(result.status, 200);
    // The first regular shop is taken from a live listing so that its shop page joins the paths
    // compared.
    const Listing listing = ReadListing(result.body);
    ASSERT_FALSE(listing.shops.empty());
    const std::string shopPath = "/" + listing.shops.front() + "/";

    // Covers the top page, a prefecture, a genre, a sub-area listing, a keyword search and a shop
    // page.
    const std::vector<std::string> paths = {
        "/", "/SA13/", "/G004/", "/SA13/X1301/lst/", "/SA27/G001/" + kKeywordPiece, shopPath};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const test::HttpAnswer a = HttpGet(first.BaseUrl(), path);
        const test::HttpAnswer b = HttpGet(second.BaseUrl(), path);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, b.body);
    }
    // Another seed: other shops behind the same addresses.
    EXPECT_NE(HttpGet(other.BaseUrl(), shopPath).body, HttpGet(first.BaseUrl(), shopPath).body);
    // The listing itself must also change with the seed, not only the shop page.
    EXPECT_NE(HttpGet(other.BaseUrl(), "/SA13/X1301/lst/").body, result.body);
}

TEST(DemoSiteProcess, ShopsOptionSetsTheEntriesAndTheHitLine) {
    // Zero, a few and many shops; the same counts must hold on prefecture, sub-area with
    // sub-genre, and genre results alike.
    for (const int shops : {0, 3, 25}) {
        SCOPED_TRACE(shops);
        DemoProcess site({"--shops", std::to_string(shops)});
        for (const std::string path : {"/SA27/lst/", "/SA13/X1302/G008/SG0803/", "/G010/"}) {
            SCOPED_TRACE(path);
            const test::HttpAnswer answer = HttpGet(site.BaseUrl(), path);
            ASSERT_EQ(answer.status, 200);
            const Listing listing = ReadListing(answer.body);
            EXPECT_EQ(listing.hitLine, HitLine(shops));
            EXPECT_EQ(listing.shops.size(), static_cast<std::size_t>(shops));
            // No piece may repeat among the regular entries.
            EXPECT_EQ(std::set<std::string>(listing.shops.begin(), listing.shops.end()).size(), listing.shops.size());
            // Sponsored entries sit outside the hit count: none with no shops, 3 above five shops,
            // otherwise 2, so 3 shops give 2 and 25 give 3.
            EXPECT_EQ(listing.sponsored.size(), shops == 0 ? 0u : shops > 5 ? 3u : 2u);
        }
    }
}

TEST(DemoSiteProcess, UnknownPathsAnswer404WithASmallPage) {
    DemoProcess site;
    // Covers an unknown word, prefecture 48 and genre 18 beyond the 47 and 17 the tables hold,
    // surplus pieces, str pieces naming no shop, a keyword piece straight after a prefecture, a
    // file name and a sub-area without a listing piece.
    for (const std::string path : {"/nope/", "/SA48/", "/SA13/lst/extra/more/", "/G018/", "/str123/", "/str1139010000/",
                                   "/SA13/fwtabc/", "/index.html", "/SA13/X1301/"}) {
        SCOPED_TRACE(path);
        const test::HttpAnswer answer = HttpGet(site.BaseUrl(), path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_NE(answer.body.find("見つかりませんでした"), std::string::npos);
        // The not-found page must also stay under 512 bytes.
        EXPECT_LT(answer.body.size(), 512u);
    }
}

TEST(DemoSiteProcess, KeywordPathsListShopsAndShowTheKeyword) {
    DemoProcess site({"--shops", "6"});
    const test::HttpAnswer plain = HttpGet(site.BaseUrl(), "/SA13/lst/");
    // The same prefecture listing, with and without the keyword piece.
    const test::HttpAnswer keyword = HttpGet(site.BaseUrl(), "/SA13/lst/" + kKeywordPiece);
    ASSERT_EQ(keyword.status, 200);
    EXPECT_NE(keyword.body.find("「個室 貸切」"), std::string::npos);
    const Listing listing = ReadListing(keyword.body);
    EXPECT_EQ(listing.hitLine, HitLine(6));
    EXPECT_EQ(listing.shops.size(), 6u);
    // The keyword changes which six shops are listed while the count stays at six.
    EXPECT_NE(listing.shops, ReadListing(plain.body).shops);

    // Markup in a keyword is shown as text; an encoded slash stays inside the keyword.
    const test::HttpAnswer markup = HttpGet(site.BaseUrl(), "/SA13/G001/fwt%3Cb%3Ea%2Fb%0D%0A/");
    ASSERT_EQ(markup.status, 200);
    EXPECT_NE(markup.body.find("「&lt;b&gt;a/b  」"), std::string::npos);
    EXPECT_EQ(ReadListing(markup.body).shops.size(), 6u);
}

TEST(DemoSiteProcess, EveryListedShopHasItsPage) {
    DemoProcess site({"--shops", "8"});
    const Listing listing = ReadListing(HttpGet(site.BaseUrl(), "/SA01/lst/").body);
    ASSERT_EQ(listing.shops.size(), 8u);
    std::vector<std::string> all = listing.shops;
    // Sponsored pieces must resolve too, so they are checked alongside the regular ones.
    all.insert(all.end(), listing.sponsored.begin(), listing.sponsored.end());
    for (const std::string& piece : all) {
        SCOPED_TRACE(piece);
        const test::HttpAnswer page = HttpGet(site.BaseUrl(), "/" + piece + "/");
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<h1 class=\"shopName\">"), std::string::npos);
        // The page's "@id" entry must name exactly the path it was fetched from.
        EXPECT_NE(page.body.find("\"@id\": \"/" + piece + "/\","), std::string::npos);
    }
}

TEST(DemoSiteProcess, PagesMixLineEnds) {
    DemoProcess site;
    for (const std::string path : {"/", "/SA40/", "/G002/", "/SA40/lst/"}) {
        SCOPED_TRACE(path);
        const std::string body = HttpGet(site.BaseUrl(), path).body;
        // Each LF counts as CRLF when a CR precedes it and as a bare LF otherwise; every page must
        // hold both kinds.
        std::size_t crlf = 0;
        std::size_t lf = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\n') {
                ++(i > 0 && body[i - 1] == '\r' ? crlf : lf);
            }
        }
        EXPECT_GT(crlf, 0u);
        EXPECT_GT(lf, 0u);
    }
}

TEST(DemoSiteProcess, StopsCleanlyOnSignals) {
    // Each signal gets a fresh process, which must answer once and then, when stopped, report
    // status 0.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        DemoProcess site;
        EXPECT_EQ(HttpGet(site.BaseUrl(), "/").status, 200);
        EXPECT_EQ(site.Stop(signal), 0);
    }
}

TEST(DemoSiteProcess, LogsRequestsOnlyWhenAsked) {
    DemoProcess quiet;
    DemoProcess logging({"--log"});
    // The quiet process also serves a request, so its empty Errors() shows that logging is off
    // without --log, not that nothing happened.
    HttpGet(quiet.BaseUrl(), "/SA13/");
    HttpGet(logging.BaseUrl(), "/SA13/");
    HttpGet(logging.BaseUrl(), "/nope/");
    // Both processes are stopped before Errors() is read, so the checks see everything written up
    // to the end.
    EXPECT_EQ(quiet.Stop(SIGTERM), 0);
    EXPECT_EQ(logging.Stop(SIGTERM), 0);
    EXPECT_EQ(quiet.Errors(), "");
    // One line per request, written once the answer is out, so two requests may log in either order.
    std::vector<std::string> lines;
    SplitText(logging.Errors(), "\n", lines);
    std::sort(lines.begin(), lines.end());
    // Each log line is the method, the path and the status, separated by single spaces.
    EXPECT_EQ(lines, (std::vector<std::string>{"GET /SA13/ 200", "GET /nope/ 404"}));
    EXPECT_EQ(logging.Errors().back(), '\n');
}

TEST(DemoSiteProcess, RefusesBadOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--shops", "501"}, "bad value for --shops: 501"},
        {{"--shops", "-1"}, "bad value for --shops: -1"},
        {{"--port", "http"}, "bad value for --port: http"},
        {{"--port", "70000"}, "bad value for --port: 70000"},
        {{"--seed"}, "--seed needs a value"},
        {{"--verbose"}, "unknown option: --verbose"},
    };
    // Every bad option must give status 2 and empty output; rfind at position 0 is a prefix test,
    // so the errors must begin with "zbg-demo-site: ", the message and a newline, and may continue
    // after that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProgramResult result = test::RunToEnd(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors.rfind("zbg-demo-site: " + c.message + "\n", 0), 0u) << result.errors;
    }
    // A port already taken: the program says so and ends.
    DemoProcess running;
    // The port is the text after the last colon of BaseUrl.
    const std::string port = running.BaseUrl().substr(running.BaseUrl().rfind(':') + 1);
    const test::ProgramResult taken = test::RunToEnd({"--port", port});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.output, "");
    EXPECT_EQ(taken.errors, "zbg-demo-site: cannot listen on 127.0.0.1:" + port + "\n");

    const test::ProgramResult help = test::RunToEnd({"--help"});
    EXPECT_EQ(help.status, 0);
    // --help ends with status 0 and prints its usage text on output, not on errors.
    EXPECT_EQ(help.output.rfind("usage: zbg-demo-site", 0), 0u);
}

// --- The page library alone ----------------------------------------------------------------------------

TEST(DemoPages, EverySearchPathShapeGetsAResultPage) {
    // The second argument fixes the five entries that every result page below must list.
    const demo::DemoSite site(3, 5);
    // As the crawl joins area, genre and keyword pieces; the last ones carry codes of an older master list.
    for (const std::string path :
         {"/SA01/lst/", "/SA01/X0103/lst/", "/SA13/G004/", "/SA13/X1303/G004/", "/SA13/X1303/G004/SG0402/",
          "/SA13/G004/SG0402/fwt%E8%82%89/", "/SA47/X4702/lst/fwt%E3%81%B5/", "/G001/SG0101/", "/lst/",
          "/SA11/Y005/lst/", "/SA11/Y005/G003/abc/", "/SA05/lst", "/SA13/lst/?page=2"}) {
        SCOPED_TRACE(path);
        // Paths without a trailing slash, with a query string, or with an unrecognised piece after
        // a genre must still get a full result page.
        const demo::DemoPage page = site.Answer(path);
        EXPECT_EQ(page.status, 200);
        const Listing listing = ReadListing(page.body);
        EXPECT_EQ(listing.hitLine, HitLine(5));
        EXPECT_EQ(listing.shops.size(), 5u);
    }
}

TEST(DemoPages, ShopsOfEveryKindAppear) {
    // Forty shops from seed 1 are expected to include all three kinds.
    const demo::DemoSite site(1, 40);
    std::set<demo::ShopKind> kinds;
    for (const std::string& piece : ReadListing(site.Answer("/SA13/lst/").body).shops) {
        const demo::DemoPage page = site.Answer("/" + piece + "/");
        ASSERT_EQ(page.status, 200);
        const bool notice = page.body.find("<div class=\"notice\">") != std::string::npos;
        const bool homepage = page.body.find("お店のホームページ:") != std::string::npos;
        // A notice block marks Notice; otherwise a homepage label marks Full, and a page with
        // neither counts as Partial.
        kinds.insert(notice ? demo::ShopKind::Notice : homepage ? demo::ShopKind::Full : demo::ShopKind::Partial);
    }
    EXPECT_EQ(kinds.size(), 3u);
}

// Some shops' names and intros hold characters CP932 lacks, each of them somewhere; the other
// shops' fit CP932 whole. The shop page's name is the result page's.
TEST(DemoPages, SomeShopsCarryCharactersCp932Lacks) {
    const demo::DemoSite site(1, 40);
    const std::vector<std::string> lines = SplitLines(site.Answer("/SA13/lst/").body);
    // Matches a line that is only the store-name link, capturing its piece and its name text.
    const std::regex name("^ *<a href=\"/(str[0-9]+)/\"[^>]*>(.*)</a>$");
    const std::regex intro("^ *<p class=\"shopDetailIntro\">(.*)</p>$");
    std::string lacking;
    int fitting = 0;
    int accented = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch entry;
        if (!std::regex_match(lines[i], entry, name)) {
            continue;
        }
        std::string introText;
        // The intro is searched for only in the three lines after the name; if none matches,
        // introText stays empty.
        for (std::size_t j = i + 1; j < lines.size() && j < i + 4; ++j) {
            std::smatch found;
            if (std::regex_match(lines[j], found, intro)) {
                introText = found[1].str();
            }
        }
        SCOPED_TRACE(entry[2].str());
        const bool nameFits = FitsCp932(entry[2].str());
        // A shop's name and intro must agree on whether they fit CP932.
        EXPECT_EQ(nameFits, FitsCp932(introText)) << introText;
        nameFits ? ++fitting : ++accented;
        if (!nameFits) {
            // Only names and intros that do not fit are gathered, for the character check at the
            // end.
            lacking += entry[2].str() + introText;
        }
        const std::string page = site.Answer("/" + entry[1].str() + "/").body;
        // The shop page heading must hold the same name bytes as the result page.
        EXPECT_NE(page.find("<h1 class=\"shopName\">" + entry[2].str() + "</h1>"), std::string::npos);
    }
    // Shops that fit CP932 must outnumber those that do not.
    EXPECT_GT(fitting, accented);
    // These four are the characters the kAccents entries in demo_data.cpp bring; each must turn up
    // in some shop that does not fit.
    for (const char* character : {"é", "🍜", "𠮷", "✨"}) {
        EXPECT_NE(lacking.find(character), std::string::npos) << character;
    }
}

TEST(DemoPages, ShopPiecesEncodeWhereTheShopIs) {
    const demo::ShopKey key{13, 2, 8, 41};
    EXPECT_EQ(demo::ShopPiece(key), "str1132080041");
    const demo::DemoSite site(1, 1);
    const std::string body = site.Answer("/str1132080041/").body;
    // 渋谷 is the second entry of the Tokyo sub-area table and ラーメン the eighth genre, matching the
    // 13, 2 and 8 in the key.
    EXPECT_NE(body.find("<a href=\"/SA13/X1302/\">渋谷</a>"), std::string::npos);
    EXPECT_NE(body.find("<a href=\"/G008/\">ラーメン</a>"), std::string::npos);
}

} // namespace
} // namespace zbg
