#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "driven_clock.h"
#include "file_size_limit.h"
#include "refusing_port.h"
#include "store/database.h"
#include "store/master_pages.h"
#include "store/refresh.h"
#include "store_fixture.h"
#include "test_site.h"

namespace zbg {
namespace {

using test::Reply;

struct SubArea {
    int groupNum;
    std::string name; // UTF-8
    std::string groupId;
    bool operator==(const SubArea&) const = default;
};

struct Dish {
    int dishKey;
    int dishSubKey;
    std::string name; // UTF-8
    std::string dishId;
    bool operator==(const Dish&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SubArea& row) {
    return out << row.groupNum << " " << row.name << " " << row.groupId;
}

std::ostream& operator<<(std::ostream& out, const Dish& row) {
    return out << row.dishKey << "/" << row.dishSubKey << " [" << row.name << "] " << row.dishId;
}

class RefreshTest : public StoreTest {
protected:
    // Waits for a page's next try pass on the driven clock; the countdown is recorded as "n/k".
    RefreshContext Context() {
        RefreshContext context{ProgramFolder(Folder()), site_.BaseUrl(), {}};
        context.retryClock = &clock_;
        context.countdown = [this](int secondsLeft, int retry) {
            countdown_.push_back(std::to_string(secondsLeft) + "/" + std::to_string(retry));
        };
        return context;
    }

    RefreshProgress Recorder() {
        return [this](const std::string& text) { progress_.push_back(text); };
    }

    void ServeAreaPages() {
        site_.ServeFile("/", "masters/top.html");
        site_.ServeFile("/SA01/", "masters/sa01.html");
        site_.ServeFile("/SA99/", "masters/sa99.html");
        site_.ServeFile("/SA13/", "masters/sa13.html");
        site_.ServeFile("/SA27/", "masters/sa27.html");
        // /SA40/ is not served: its page is the site's 404 page, without entries.
    }

    void ServeGenrePages() {
        for (const std::string code : {"001", "002", "003", "004"}) {
            site_.ServeFile("/G" + code + "/", "masters/g" + code + ".html");
        }
    }

    // Sub-areas of one prefecture straight from the file, in GroupNum order.
    std::vector<SubArea> SubAreas(int areaNum) const {
        std::vector<SubArea> rows;
        const std::string list =
            RawText("SELECT group_concat(GroupNum || char(9) || GroupName || char(9) || GroupID, char(10)) FROM "
                    "(SELECT * FROM T02_GROUP WHERE AreaNum = " +
                    std::to_string(areaNum) + " ORDER BY GroupNum)");
        std::vector<std::string> lines;
        SplitText(list, "\n", lines);
        for (const std::string& line : lines) {
            std::vector<std::string> fields;
            SplitText(line, "\t", fields);
            rows.push_back(SubArea{ToInt(fields.at(0)), fields.at(1), fields.at(2)});
        }
        return rows;
    }

    std::vector<Dish> Dishes() const {
        std::vector<Dish> rows;
        const std::string list = RawText("SELECT group_concat(DishKey || char(9) || DishSubKey || char(9) || "
                                         "'[' || DishName || ']' || char(9) || DishID, char(10)) FROM "
                                         "(SELECT * FROM T03_DISH ORDER BY rowid)");
        std::vector<std::string> lines;
        SplitText(list, "\n", lines);
        for (const std::string& line : lines) {
            std::vector<std::string> fields;
            SplitText(line, "\t", fields);
            const std::string& name = fields.at(2);
            rows.push_back(
                Dish{ToInt(fields.at(0)), ToInt(fields.at(1)), name.substr(1, name.size() - 2), fields.at(3)});
        }
        return rows;
    }

    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : site_.Requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    // Lists as a user has them from an earlier refresh, different from what the site now gives.
    void OldLists() {
        RawExec("UPDATE T01_AREA SET AreaID = '/SAold' || AreaNum || '/' WHERE AreaNum IN (1, 13, 27)");
        RawExec("INSERT INTO T02_GROUP VALUES (13, 1, '旧', '/SAold13/x/'), (27, 1, '旧大阪', '/SAold27/y/')");
        RawExec("INSERT INTO T03_DISH VALUES (1, 0, '旧和食', '/G001/'), (1, 1, '旧寿司', '/G001/old/')");
    }

    std::string MasterLists() const {
        return RawText("SELECT (SELECT group_concat(AreaNum || AreaName || AreaID, '|') FROM T01_AREA) || '#' || "
                       "(SELECT group_concat(AreaNum || GroupNum || GroupName || GroupID, '|') FROM T02_GROUP) || "
                       "'#' || (SELECT group_concat(DishKey || DishSubKey || DishName || DishID, '|') FROM T03_DISH)");
    }

    std::size_t RequestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : site_.Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    test::TestSite site_;
    test::DrivenClock clock_;
    std::vector<std::string> progress_;
    std::vector<std::string> countdown_;
};

std::vector<std::string> ProgressTexts(std::initializer_list<int> numbers, int total) {
    std::vector<std::string> texts;
    for (const int n : numbers) {
        texts.push_back(std::to_string(n) + "/" + std::to_string(total) + U8(u8" 取得"));
    }
    return texts;
}

Reply ErrorPage(int status) {
    Reply reply;
    reply.status = status;
    // An error page that looks like a list: none of it may be recorded.
    reply.body = "<dd><a href=\"/SAerr/\">" + U8(u8"北海道") +
                 "</a></dd>\n<la class=\"samaSelectLinkBox\">\n<b>err</b>\n" +
                 "<input value=\"E01\"/>\n<h1>Error page</h1>\n<h3>" + U8(u8"ジャンルから探す") +
                 "</h3>\n<li><a href=\"x\">err</a></li>\n";
    return reply;
}

TEST_F(RefreshTest, AreasTakePathsFromTheTopPageAndSubAreasFromEachPrefecturePage) {
    RawExec("INSERT INTO T01_AREA (AreaNum, AreaName, AreaID) VALUES (48, 'It''s Town', '')");
    RawExec("INSERT INTO T02_GROUP VALUES (2, 1, 'old', '/SA02/old/')");
    ServeAreaPages();
    Database db(DbPath());
    ASSERT_TRUE(RefreshAreas(db, Context(), Recorder()));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));

    // Prefix matches; "福" names three prefectures until "福岡" takes its own; a link whose text is
    // in no name, or which has no text, or holds % and _ as plain characters, changes nothing.
    const std::vector<std::pair<int, std::string>> paths = {
        {1, "/SA01/"},  {2, ""},        {7, "/SA99/"},  {13, "/SA13/"}, {14, ""},
        {18, "/SA99/"}, {27, "/SA27/"}, {40, "/SA40/"}, {47, ""},       {48, "/SA94/"},
    };
    for (const auto& [areaNum, path] : paths) {
        EXPECT_EQ(db.LookupPrefecturePath(areaNum).value(), path) << areaNum;
    }
    EXPECT_EQ(RawText("SELECT count(*) FROM T01_AREA WHERE AreaID <> ''"), "7");

    // The all-areas entry, an entry without a value and everything after the all-genres entry are
    // left out; numbering has no gaps and starts again on every page.
    EXPECT_EQ(SubAreas(1), (std::vector<SubArea>{{1, U8(u8"札幌"), "/SA01/A0101/"},
                                                 {2, U8(u8"函館"), "/SA01/A0102 data-kind=city/"}}));
    EXPECT_EQ(SubAreas(13), (std::vector<SubArea>{{1, U8(u8"銀座・有楽町"), "/SA13/A1301/"},
                                                  {2, U8(u8"O'Neil 100%_横丁"), "/SA13/A1399/"}}));
    const std::vector<SubArea> fukuPage = {{1, U8(u8"市内"), "/SA99/A9901/"}, {2, U8(u8"郊外"), "/SA99/A9902/"}};
    EXPECT_EQ(SubAreas(7), fukuPage);
    EXPECT_EQ(SubAreas(18), fukuPage);
    EXPECT_EQ(SubAreas(27), (std::vector<SubArea>{{1, U8(u8"梅田"), "/SA27/A2701/"}}));
    EXPECT_TRUE(SubAreas(40).empty());
    EXPECT_TRUE(SubAreas(2).empty()); // emptied first
    EXPECT_EQ(RawText("SELECT count(*) FROM T02_GROUP"), "9");

    // The program's own reads see the same rows, in UTF-8 as the file holds them.
    EXPECT_EQ(db.ReadSubAreaNames(13).value(),
              (std::vector<std::string>{U8(u8"銀座・有楽町"), U8(u8"O'Neil 100%_横丁")}));

    // Progress names the prefecture's number; prefectures without a path are not fetched.
    EXPECT_EQ(progress_, ProgressTexts({1, 7, 13, 18, 27, 40}, 47));
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{"/", "/SA01/", "/SA99/", "/SA13/", "/SA99/", "/SA27/", "/SA40/"}));
}

TEST_F(RefreshTest, GenresFollowTheHeadingRulesOfEachPage) {
    RawExec("INSERT INTO T03_DISH VALUES (9, 0, 'old', '/G009/')");
    ServeGenrePages();
    // A page that is not found lists nothing, whatever its text.
    site_.Serve("/G005/", ErrorPage(404));
    Database db(DbPath());
    ASSERT_TRUE(RefreshGenres(db, Context(), Recorder()));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));

    const std::vector<Dish> expected = {
        // h1 with the word removed; only the exact heading opens the list; items without a pair of
        // double quotes are left out without a gap; the list ends at "</u", later lines unread.
        {1, 0, U8(u8"和食"), "/G001/"},
        {1, 1, U8(u8"寿司"), "/G001/RC0101/"},
        {1, 2, U8(u8"It's 100%_和食"), "/G001/it's_100%/"},
        {1, 3, U8(u8"うなぎ"), "/G001/new"},
        // No h1: no genre row. The list ends at "</s".
        {2, 1, U8(u8"ハンバーグ"), "/G002/RC0201/"},
        {2, 2, U8(u8"オムライス"), "/G002/RC0202/"},
        // Every h1 before the heading gives a row; no trim after the word goes; the list runs to
        // the end of the page.
        {3, 0, "", "/G003/"},
        {3, 0, U8(u8" 中華 "), "/G003/"},
        {3, 1, U8(u8"餃子"), "/G003/RC0301/"},
        {3, 2, U8(u8"点心"), "/G003/RC0302/"},
        // The heading on the last line opens an empty list. 舜's second byte is the lower-case twin
        // of 集's, so 特舜 is not the word.
        {4, 0, U8(u8"焼肉・ホルモン特舜"), "/G004/"},
    };
    EXPECT_EQ(Dishes(), expected);

    // The genre tree's read: genre rows first within a key.
    const std::vector<DishRow> rows = db.ReadDishRows().value();
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows[6].dishKey, 3);
    EXPECT_EQ(rows[6].dishName, "");
    EXPECT_EQ(rows[7].dishName, U8(u8" 中華 "));

    // Pages 5 to 17 answer 404: no rows, but each one reports.
    EXPECT_EQ(progress_, ProgressTexts({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 17));
    const std::vector<std::string> paths = RequestedPaths();
    ASSERT_EQ(paths.size(), 17u);
    EXPECT_EQ(paths.front(), "/G001/");
    EXPECT_EQ(paths[9], "/G010/");
    EXPECT_EQ(paths.back(), "/G017/");
}

// Every way a refresh can fail leaves the three master tables byte for byte as they were, names
// the page, and leaves no page file behind.
// The Error a refresh that had to fail returned; an empty Error when it succeeded.
Error FailureOf(const Result<void>& refreshed) {
    EXPECT_FALSE(refreshed.has_value()) << "no error";
    return refreshed ? Error{} : refreshed.error();
}

enum class Which { Areas, Genres };

struct FailingRefresh {
    const char* name;
    Which which;
    std::function<void(test::TestSite&)> spoil; // applied after the good pages are served
    ErrorKind fault;
    std::string page; // the path named in the message
    bool unreachable = false;
    bool blockPageFile = false; // a folder in the page file's place
};

void PrintTo(const FailingRefresh& c, std::ostream* out) {
    *out << c.name;
}

class RefreshFailureTest : public RefreshTest, public ::testing::WithParamInterface<FailingRefresh> {};

TEST_P(RefreshFailureTest, LeavesTheListsAsTheyWere) {
    const FailingRefresh& c = GetParam();
    OldLists();
    const std::string before = MasterLists();
    ServeAreaPages();
    ServeGenrePages();
    c.spoil(site_);
    const test::RefusingPort gone;
    RefreshContext context = Context();
    context.limits.totalTime = std::chrono::milliseconds(1500);
    if (c.unreachable) {
        context.baseUrl = gone.BaseUrl();
    }
    if (c.blockPageFile) {
        std::filesystem::create_directories(Folder() + "tmp.dat/in");
    }
    Database db(DbPath());
    const Error e = FailureOf(c.which == Which::Areas ? RefreshAreas(db, context, Recorder())
                                                      : RefreshGenres(db, context, Recorder()));
    EXPECT_EQ(e.kind, c.fault);
    const std::string url = context.baseUrl + c.page;
    EXPECT_NE(e.text.find(url), std::string::npos) << e.text;
    EXPECT_EQ(MasterLists(), before);
    EXPECT_FALSE(std::filesystem::is_regular_file(Folder() + "tmp.dat"));
    EXPECT_EQ(std::filesystem::exists(Folder() + "tmp.dat"), c.blockPageFile);
    // The program's own connection sees the old lists too.
    EXPECT_EQ(db.LookupPrefecturePath(13).value(), "/SAold13/");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefreshFailureTest,
    ::testing::Values(
        FailingRefresh{"AreasSiteUnreachable", Which::Areas, [](test::TestSite&) {}, ErrorKind::Site, "", true},
        FailingRefresh{"AreasTopPageError", Which::Areas, [](test::TestSite& s) { s.Serve("/", ErrorPage(500)); },
                       ErrorKind::Site, ""},
        FailingRefresh{"AreasTopPageNotFound", Which::Areas, [](test::TestSite& s) { s.Serve("/", ErrorPage(404)); },
                       ErrorKind::Site, ""},
        FailingRefresh{"AreasPrefecturePageDropped", Which::Areas, [](test::TestSite& s) { s.Drop("/SA27/"); },
                       ErrorKind::Site, "/SA27/"},
        FailingRefresh{"AreasPrefecturePageError", Which::Areas,
                       [](test::TestSite& s) { s.Serve("/SA27/", ErrorPage(503)); }, ErrorKind::Site, "/SA27/"},
        FailingRefresh{"AreasPrefecturePageStalls", Which::Areas, [](test::TestSite& s) { s.Stall("/SA13/"); },
                       ErrorKind::Site, "/SA13/"},
        FailingRefresh{"AreasRedirectWithoutTarget", Which::Areas,
                       [](test::TestSite& s) { s.ServeBody("/SA99/", "moved", 301); }, ErrorKind::Site, "/SA99/"},
        FailingRefresh{"AreasEveryPrefecturePageNotFound", Which::Areas,
                       [](test::TestSite& s) {
                           for (const std::string page : {"01", "99", "13", "27"}) {
                               s.Serve("/SA" + page + "/", ErrorPage(404));
                           }
                       },
                       ErrorKind::Site, ""},
        FailingRefresh{"AreasPageFileCannotGo", Which::Areas, [](test::TestSite&) {}, ErrorKind::LocalFile, "", false,
                       true},
        FailingRefresh{"GenresSiteUnreachable", Which::Genres, [](test::TestSite&) {}, ErrorKind::Site, "/G001/", true},
        FailingRefresh{"GenresPageDropped", Which::Genres, [](test::TestSite& s) { s.Drop("/G003/"); }, ErrorKind::Site,
                       "/G003/"},
        FailingRefresh{"GenresLastPageError", Which::Genres,
                       [](test::TestSite& s) { s.Serve("/G017/", ErrorPage(500)); }, ErrorKind::Site, "/G017/"},
        FailingRefresh{"GenresEveryPageAnError", Which::Genres,
                       [](test::TestSite& s) {
                           for (int k = 1; k <= 17; ++k) {
                               s.Serve(GenrePath(k), ErrorPage(k % 2 == 0 ? 404 : 410));
                           }
                       },
                       ErrorKind::Site, "/G001/"},
        FailingRefresh{"GenresEveryPageNotFound", Which::Genres,
                       [](test::TestSite& s) {
                           for (int k = 1; k <= 4; ++k) {
                               s.Serve(GenrePath(k), ErrorPage(404));
                           }
                       },
                       ErrorKind::Site, "/G001/"},
        FailingRefresh{"GenresPageFileCannotGo", Which::Genres, [](test::TestSite&) {}, ErrorKind::LocalFile, "/G001/",
                       false, true}),
    [](const ::testing::TestParamInfo<FailingRefresh>& instance) { return std::string(instance.param.name); });

// The master page, announced longer than it is: the connection closes before its end, its last rows
// may be half.
void ServeCut(test::TestSite& site, const std::string& path, const std::string& master) {
    const std::string page = site.Fixture("masters/" + master + ".html");
    site.CutShort(path, page, page.size() + 100);
}

INSTANTIATE_TEST_SUITE_P(CutPages, RefreshFailureTest,
                         ::testing::Values(FailingRefresh{"AreasPrefecturePageCutShort", Which::Areas,
                                                          [](test::TestSite& s) { ServeCut(s, "/SA13/", "sa13"); },
                                                          ErrorKind::Site, "/SA13/"},
                                           FailingRefresh{"GenresPageCutShort", Which::Genres,
                                                          [](test::TestSite& s) { ServeCut(s, "/G002/", "g002"); },
                                                          ErrorKind::Site, "/G002/"}),
                         [](const ::testing::TestParamInfo<FailingRefresh>& instance) {
                             return std::string(instance.param.name);
                         });

TEST_F(RefreshFailureTest, APageFileCutByAFullDiskIsALocalFault) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    // The database file and its journal stay far below the limit; the second page does not.
    site_.ServeBody("/G002/", site_.Fixture("masters/g002.html") + std::string(600 * 1024, ' ') + "\n");
    Database db(DbPath());
    {
        const test::FileSizeLimit limit(512 * 1024);
        const Error e = FailureOf(RefreshGenres(db, Context(), Recorder()));
        EXPECT_EQ(e.kind, ErrorKind::LocalFile);
        EXPECT_EQ(e.text,
                  U8(u8"作業ファイルに書き込めませんでした。\nディスクの空き容量と書き込み権限を確認してください。\n") +
                      Folder() + "tmp.dat (" + site_.Url("/G002/") + ")");
    }
    EXPECT_EQ(MasterLists(), before);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
}

// A stop abandons the page in hand at once, whatever the site does, and changes nothing.
TEST_F(RefreshFailureTest, AStopInAStalledPageRollsBack) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    StopFlag stop;
    site_.Handle("/G003/", [&stop](const test::RecordedRequest&) {
        stop.RequestStop();
        Reply reply;
        reply.fault = test::Fault::Stall;
        reply.stallFor = std::chrono::seconds(20);
        return reply;
    });
    RefreshContext context = Context();
    context.stop = &stop;
    Database db(DbPath());
    const Error e = FailureOf(RefreshGenres(db, context, Recorder()));
    EXPECT_EQ(e.kind, ErrorKind::Stopped);
    EXPECT_EQ(e.text, U8(u8"一覧の取り直しを中断しました: ") + site_.Url("/G003/"));
    EXPECT_EQ(MasterLists(), before);
    EXPECT_EQ(progress_, ProgressTexts({1, 2}, 17));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
}

TEST_F(RefreshFailureTest, AStopAfterTheLastPageStillRollsBack) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    StopFlag stop;
    RefreshContext context = Context();
    context.stop = &stop;
    Database db(DbPath());
    const RefreshProgress stopAtTheEnd = [&stop](const std::string& text) {
        if (text == "17/17" + U8(u8" 取得")) {
            stop.RequestStop();
        }
    };
    EXPECT_EQ(FailureOf(RefreshGenres(db, context, stopAtTheEnd)).kind, ErrorKind::Stopped);
    EXPECT_EQ(MasterLists(), before);
    EXPECT_EQ(site_.RequestCount(), 17u);
}

TEST_F(RefreshFailureTest, AStatementThatFailsRollsBackWithTheDatabaseError) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    RawExec("CREATE TRIGGER no_unagi BEFORE INSERT ON T03_DISH WHEN NEW.DishName = 'うなぎ' "
            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    Database db(DbPath());
    const Error e = FailureOf(RefreshGenres(db, Context(), Recorder()));
    EXPECT_EQ(e.kind, ErrorKind::Database);
    EXPECT_NE(e.text.find("refused by test"), std::string::npos) << e.text;
    EXPECT_EQ(MasterLists(), before);
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
}

// Another connection writing the file: the refresh fails before it fetches anything.
TEST_F(RefreshFailureTest, ADatabaseLockedByAnotherWriterFailsBeforeAnyPage) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Database db(DbPath(), 100);
    const Error e = FailureOf(RefreshGenres(db, Context(), Recorder()));
    EXPECT_EQ(e.kind, ErrorKind::Database);
    EXPECT_NE(e.text.find("database is locked"), std::string::npos) << e.text;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(site_.RequestCount(), 0u);
    EXPECT_EQ(MasterLists(), before);
}

// The site pushes back at one page of a refresh: the page is asked for again as long as the rules
// allow; the refresh ends with the lists a healthy site gives, or changes nothing and names the page.
enum class Pushed {
    SameLists,  // the refresh succeeds with the lists of a healthy site
    RolledBack, // the lists stay as they were; the message names the page
    EmptyPage,  // the page lists nothing, as a page that is not found always did
};

struct PushbackCase {
    std::string name;
    std::string page;                                                // "/", "/SA13/" or "/G002/"
    std::function<void(test::TestSite&, const std::string&)> answer; // laid over the page's own
    Pushed expected;
    std::size_t requests; // for the page
    std::vector<std::string> countdown;
    std::string status = ""; // after the address in the message, when rolled back
};

void PrintTo(const PushbackCase& c, std::ostream* out) {
    *out << c.name;
}

class RefreshPushbackTest : public RefreshTest, public ::testing::WithParamInterface<PushbackCase> {
protected:
    Result<void> Refresh(Database& db, const RefreshContext& context) {
        if (GetParam().page.starts_with("/G")) {
            return RefreshGenres(db, context, Recorder());
        }
        return RefreshAreas(db, context, Recorder());
    }
};

TEST_P(RefreshPushbackTest, RetriesThePageOrRollsBackNamingIt) {
    const PushbackCase& c = GetParam();
    OldLists();
    const std::string before = MasterLists();
    ServeAreaPages();
    ServeGenrePages();
    c.answer(site_, c.page);
    // The top page's address is the site's own.
    const std::string url = c.page == "/" ? site_.BaseUrl() : site_.Url(c.page);
    Database db(DbPath());
    const RefreshContext context = Context();
    if (const Result<void> refreshed = Refresh(db, context); refreshed) {
        EXPECT_NE(c.expected, Pushed::RolledBack) << "no error";
    } else {
        const Error& e = refreshed.error();
        EXPECT_EQ(c.expected, Pushed::RolledBack) << e.text;
        EXPECT_EQ(e.kind, ErrorKind::Site);
        EXPECT_EQ(e.text, U8(u8"ページを取得できませんでした: ") + url + c.status);
    }
    EXPECT_EQ(RequestsFor(c.page), c.requests);
    EXPECT_EQ(countdown_, c.countdown);
    EXPECT_EQ(clock_.SecondsWaited(), static_cast<int>(c.countdown.size()));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
    const std::string after = MasterLists();
    if (c.expected == Pushed::RolledBack) {
        EXPECT_EQ(after, before);
        return;
    }
    // The lists of the same refresh through a site that answers the page at once: whole, or, for
    // a page not found, without a row of it.
    site_.Heal(c.page);
    if (c.expected == Pushed::EmptyPage) {
        site_.ServeBody(c.page, "", 404);
    }
    ASSERT_TRUE(Refresh(db, context));
    EXPECT_EQ(after, MasterLists());
    EXPECT_NE(after, before);
    const bool genres = c.page.starts_with("/G");
    const std::size_t emptied = c.expected == Pushed::EmptyPage ? 2 : 0; // the rows the page lists
    EXPECT_EQ(genres ? Dishes().size() : SubAreas(13).size(), (genres ? 11u : 2u) - emptied);
}

std::vector<std::string> Countdown(std::initializer_list<std::pair<int, int>> waits) {
    std::vector<std::string> seconds;
    for (const auto& [from, retry] : waits) {
        for (int n = from; n >= 1; --n) {
            seconds.push_back(std::to_string(n) + "/" + std::to_string(retry));
        }
    }
    return seconds;
}

test::Reply Dropped() {
    test::Reply reply;
    reply.fault = test::Fault::Drop;
    return reply;
}

test::Reply CutPage() {
    test::Reply reply = test::BodyReply("<html><body><dd><a href=\"/SA13/\">");
    reply.fault = test::Fault::CutShort;
    reply.claimedLength = 1000;
    return reply;
}

test::Reply FtpRedirect() {
    test::Reply reply = test::StatusReply(302);
    reply.headers.emplace_back("Location", "ftp://127.0.0.1/list/");
    return reply;
}

// Every answer kind at each kind of page.
std::vector<PushbackCase> PushbackCases() {
    using test::StatusReply;
    const auto first = [](std::size_t count, test::Reply reply) {
        return [count, reply](test::TestSite& s, const std::string& page) { s.FailFirst(page, count, reply); };
    };
    const auto always = [](test::Reply reply) {
        return [reply](test::TestSite& s, const std::string& page) { s.FailAlways(page, reply); };
    };
    const std::vector<std::string> retried3 = Countdown({{10, 1}, {30, 2}, {90, 3}});
    std::vector<PushbackCase> cases;
    for (const auto& [label, page] :
         {std::pair<std::string, std::string>{"TopPage", "/"}, {"PrefecturePage", "/SA13/"}, {"GenrePage", "/G002/"}}) {
        const bool top = page == "/";
        const std::vector<PushbackCase> kinds = {
            {"503ThenPage", page, first(1, StatusReply(503)), Pushed::SameLists, 2, Countdown({{10, 1}})},
            {"429AskingTwoSecondsTwiceThenPage", page, first(2, StatusReply(429, "2")), Pushed::SameLists, 3,
             Countdown({{2, 1}, {2, 2}})},
            {"504Then500ThenPage", page,
             [](test::TestSite& s, const std::string& p) {
                 s.ServeSequence(p, {StatusReply(504), StatusReply(500),
                                     test::BodyReply(s.Fixture(p == "/"        ? "masters/top.html"
                                                               : p == "/SA13/" ? "masters/sa13.html"
                                                                               : "masters/g002.html"))});
             },
             Pushed::SameLists, 3, Countdown({{10, 1}, {30, 2}})},
            {"CutShortThenPage", page, first(1, CutPage()), Pushed::SameLists, 2, Countdown({{10, 1}})},
            // The top page is the refresh's first: a site that never answered is not waited for.
            top ? PushbackCase{"DroppedBeforeAnyAnswer", page, first(1, Dropped()), Pushed::RolledBack, 1, {}}
                : PushbackCase{"DroppedThenPage", page, first(1, Dropped()), Pushed::SameLists, 2,
                               Countdown({{10, 1}})},
            {"503ForEver", page, always(StatusReply(503)), Pushed::RolledBack, 4, retried3, " (HTTP 503)"},
            {"DroppedForEverAfterAnAnswer", page,
             [](test::TestSite& s, const std::string& p) {
                 s.ServeSequence(p, {StatusReply(503), Dropped()});
             },
             Pushed::RolledBack, 4, retried3},
            {"RetryAfterBeyondFiveMinutes",
             page,
             always(StatusReply(503, "301")),
             Pushed::RolledBack,
             1,
             {},
             " (HTTP 503)"},
            {"403", page, always(StatusReply(403)), Pushed::RolledBack, 1, {}, " (HTTP 403)"},
            {"451", page, always(StatusReply(451)), Pushed::RolledBack, 1, {}, " (HTTP 451)"},
            {"501", page, always(StatusReply(501)), Pushed::RolledBack, 1, {}, " (HTTP 501)"},
            {"RedirectNotFollowed", page, always(FtpRedirect()), Pushed::RolledBack, 1, {}, " (HTTP 302)"},
            top ? PushbackCase{"404", page, always(StatusReply(404)), Pushed::RolledBack, 1, {}, " (HTTP 404)"}
                : PushbackCase{"404", page, always(StatusReply(404)), Pushed::EmptyPage, 1, {}},
            top ? PushbackCase{"410", page, always(StatusReply(410)), Pushed::RolledBack, 1, {}, " (HTTP 410)"}
                : PushbackCase{"410", page, always(StatusReply(410)), Pushed::EmptyPage, 1, {}},
        };
        for (PushbackCase kind : kinds) {
            kind.name = label + "_" + kind.name;
            cases.push_back(std::move(kind));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AnswerKinds, RefreshPushbackTest, ::testing::ValuesIn(PushbackCases()),
                         [](const ::testing::TestParamInfo<PushbackCase>& instance) { return instance.param.name; });

// A stop while a page waits for its next try ends the refresh there, the lists as they were.
TEST_F(RefreshTest, AStopDuringAWaitRollsBackWithoutAnotherRequest) {
    OldLists();
    const std::string before = MasterLists();
    ServeGenrePages();
    site_.FailAlways("/G003/", test::StatusReply(503, "60"));
    StopFlag stop;
    clock_.OnSecond([&stop](int waited) {
        if (waited == 5) {
            stop.RequestStop();
        }
    });
    RefreshContext context = Context();
    context.stop = &stop;
    Database db(DbPath());
    const Error e = FailureOf(RefreshGenres(db, context, Recorder()));
    EXPECT_EQ(e.kind, ErrorKind::Stopped);
    EXPECT_EQ(e.text, U8(u8"一覧の取り直しを中断しました: ") + site_.Url("/G003/"));
    EXPECT_EQ(RequestsFor("/G003/"), 1u);
    EXPECT_EQ(site_.RequestCount(), 3u);
    EXPECT_EQ(clock_.SecondsWaited(), 5);
    EXPECT_EQ(countdown_, (std::vector<std::string>{"60/1", "59/1", "58/1", "57/1", "56/1"}));
    EXPECT_EQ(MasterLists(), before);
}

// Both lists from a new site in one step: a failure anywhere, a stop, or a refusal by the step
// that comes last before they are kept, leaves both lists as they were; else both are new.
TEST_F(RefreshTest, BothListsChangeTogetherOrNotAtAll) {
    struct Case {
        const char* name;
        std::function<void(test::TestSite&)> spoil; // what goes wrong on the site
        bool lastStepRefuses;
        bool kept;
    };
    const Case cases[] = {
        {"both lists come", [](test::TestSite&) {}, false, true},
        {"a prefecture page refused", [](test::TestSite& site) { site.Serve("/SA13/", ErrorPage(403)); }, false, false},
        {"a genre page refused", [](test::TestSite& site) { site.Serve("/G003/", ErrorPage(403)); }, false, false},
        {"the genre pages list nothing",
         [](test::TestSite& site) {
             for (const std::string code : {"001", "002", "003", "004"}) {
                 site.ServeBody("/G" + code + "/", "", 404);
             }
         },
         false, false},
        {"the last step refuses", [](test::TestSite&) {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawExec("DELETE FROM T02_GROUP; DELETE FROM T03_DISH; UPDATE T01_AREA SET AreaID = ''");
        OldLists();
        const std::string before = MasterLists();
        ServeAreaPages();
        ServeGenrePages();
        c.spoil(site_);
        progress_.clear();
        int lastSteps = 0;
        std::string seenByOthers;
        const auto lastStep = [&]() -> Result<void> {
            ++lastSteps;
            // Not kept yet: another connection still reads the old lists.
            seenByOthers = MasterLists();
            if (c.lastStepRefuses) {
                return Failure(ErrorKind::LocalFile, "settings not written");
            }
            return Ok();
        };
        Database db(DbPath());
        std::vector<std::string> genreProgress;
        const Result<void> refreshed = RefreshBothLists(
            db, Context(), Recorder(), [&genreProgress](const std::string& text) { genreProgress.push_back(text); },
            lastStep);
        EXPECT_EQ(refreshed.has_value(), c.kept) << (refreshed ? "" : refreshed.error().text);
        if (c.lastStepRefuses) {
            EXPECT_EQ(refreshed.error(), (Error{ErrorKind::LocalFile, "settings not written"}));
        }
        if (c.kept) {
            EXPECT_NE(MasterLists(), before);
            EXPECT_EQ(SubAreas(13).size(), 2u);
            EXPECT_EQ(Dishes().front(), (Dish{1, 0, "和食", "/G001/"}));
            // Each refresh's progress through its own callback.
            ASSERT_FALSE(progress_.empty());
            for (const std::string& text : progress_) {
                EXPECT_TRUE(text.ends_with(U8(u8"/47 取得"))) << text;
            }
            EXPECT_EQ(genreProgress.size(), 17u);
            EXPECT_EQ(genreProgress.back(), U8(u8"17/17 取得"));
        } else {
            EXPECT_EQ(MasterLists(), before);
        }
        const bool rebuilt = std::string(c.name) == "both lists come" || c.lastStepRefuses;
        EXPECT_EQ(lastSteps, rebuilt ? 1 : 0);
        if (rebuilt) {
            EXPECT_EQ(seenByOthers, before);
        }
        EXPECT_FALSE(std::filesystem::exists(Folder() + "tmp.dat"));
        site_.ClearRequests();
    }
}

} // namespace
} // namespace zbg
