// The run journal on its own: what it writes reads back as the same run, it refuses a journal or
// an output file that no longer vouch for each other (changing nothing), it is never made through
// a link or over anything, and its merge puts rows kept aside in place even when killed halfway.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bad_settings.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "function_probe.h"
#include "harvest/journal.h"
#include "journal_load.h"
#include "temp_folder.h"

namespace zbg {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::string kSite = "http://127.0.0.1:8080/";

// Two areas by two genres: four searches.
CrawlCriteria Criteria() {
    CrawlCriteria c;
    c.areaBoxIndex = 13;
    c.prefectureName = "東京都";
    // The tab in an area caption and the backslash in the keyword exercise escaping, which the
    // written records show as \\t and \\\\.
    c.checkedAreas = {{3, "新宿"}, {5, "渋谷\t区"}};
    c.skipDuplicates = true;
    c.keyword = "ラーメン \\ 餃子";
    c.nodes = {{"d1", "和食"}, {"d2", "中華"}, {"d3", "洋食"}};
    // Nodes 0 and 2 of three are selected; with two areas that makes the four searches searchCount
    // later reports.
    c.genreSelection = {0, 2};
    return c;
}

// CP932 bytes of a UTF-8 text, as the CSV file and the shop records hold them.
std::string Sj(std::string_view utf8) {
    return ToCp932(utf8).takeBytes();
}

// Bytes as the journal's writer takes them.
Cp932 Cp(std::string bytes) {
    return Cp932::FromBytes(std::move(bytes));
}

std::string Header() {
    return Sj("\"店舗名\",\"住所\"\r\n");
}

// The row of a shop; the row at (0, 1) holds bytes that are not CP932, so the journal keeps it in hex.
std::string RowBytes(int search, int entry) {
    // Each row has 3 + 5·search + entry x's, so rows differ in length as well as content; e.g.
    // (0,2) has 5 x's and (2,1) has 14. A row swapped with another, or given another's length, is
    // therefore caught by length too.
    std::string row = Sj("\"店" + std::to_string(search) + "-" + std::to_string(entry) + "\",\"") +
                      std::string(static_cast<std::size_t>(3 + search * 5 + entry), 'x');
    if (search == 0 && entry == 1) {
        row += "\x81\xFF";
    }
    return row + "\"\r\n";
}

std::string ShopId(int search, int entry) {
    return "id" + std::to_string(search) + std::to_string(entry);
}

// A missed shop page. The tab and backslash in its piece, and the CRLF and trailing 0x81 byte in
// its intro, must all come back unchanged from a load.
MissedPage Shop(int search, int entry) {
    return {search, entry, Cp("shop/" + std::to_string(search) + "/" + std::to_string(entry) + "\t\\"),
            Cp(Sj("紹介\r\n") + "\x81"), ShopId(search, entry)};
}

// Splits on '\n' without keeping it. A trailing newline adds no empty last line, and a text not
// ending in one keeps its cut last line, which the cut-record test relies on.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// Eight lowercase hex digits, the form of the checksum that ends each journal line.
std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The journal with every line's checksum made right again, as someone who knows the format would.
std::string Rechain(std::string_view journal) {
    std::string out;
    std::uint32_t chain = 0;
    for (const std::string& line : Lines(journal)) {
        const std::string text = line.substr(0, line.rfind('\t'));
        chain = Crc32c(text, chain);
        out += text + "\t" + Hex8(chain) + "\n";
    }
    return out;
}

// 1-based number of the first line whose record starts with prefix; 0 when none does.
std::size_t LineOf(std::string_view journal, std::string_view prefix) {
    const std::vector<std::string> lines = Lines(journal);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(prefix)) {
            return i + 1;
        }
    }
    return 0;
}

// The record of a line replaced; its old checksum stays.
std::string ReplaceRecord(std::string_view journal, std::size_t lineNumber, std::string_view record) {
    // Only the text before the line's last tab is replaced, so the old checksum stays and the
    // change is caught unless Rechain runs afterwards.
    std::vector<std::string> lines = Lines(journal);
    std::string& line = lines.at(lineNumber - 1);
    line = std::string(record) + line.substr(line.rfind('\t'));
    std::string out;
    for (const std::string& l : lines) {
        out += l + "\n";
    }
    return out;
}

// The line's record, that is the line without its final tab and checksum.
std::string RecordAt(std::string_view journal, std::size_t lineNumber) {
    const std::string line = Lines(journal).at(lineNumber - 1);
    return line.substr(0, line.rfind('\t'));
}

class JournalTest : public ::testing::Test {
protected:
    std::string Out() const { return folder_.File("out.csv"); }
    std::string Journal() const { return JournalPath(Out()); }
    std::string Temp() const { return MergeTempPath(Out()); }

    // O_APPEND puts each write after the previous one, and O_CREAT lets the header write create
    // the file.
    void AppendCsv(std::string_view bytes) {
        const int fd = ::open(Out().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    // The row goes on disk before it is journaled, as the writer's own run does it.
    void Row(JournalWriter& journal, int search, int entry) {
        AppendCsv(RowBytes(search, entry));
        ASSERT_TRUE(journal.RowWritten(search, entry, RowBytes(search, entry), ShopId(search, entry)));
    }

    // A run killed in its third search: a shop missed in search 0 (entry 3 a duplicate left out),
    // the result page of search 1 missed, two rows of search 2 written.
    void WriteRun(JournalWriter& journal) {
        ASSERT_TRUE(journal.Create(Out(), Criteria(), kSite));
        ASSERT_TRUE(journal.SearchBegun(0, "/a/3/d1/"));
        AppendCsv(Header());
        ASSERT_TRUE(journal.Started(Header()));
        Row(journal, 0, 0);
        // Entry 1 of search 0 is missed, so on disk row (0,2) follows (0,0) directly; entry 3 is
        // the duplicate that is never written.
        ASSERT_TRUE(journal.Missed(Shop(0, 1)));
        Row(journal, 0, 2);
        Row(journal, 0, 4);
        ASSERT_TRUE(journal.SearchDone(0));
        ASSERT_TRUE(journal.SearchBegun(1, "/a/3/d3/"));
        // Entry -1 marks the result page itself as missed, with no piece, intro or shop ID.
        ASSERT_TRUE(journal.Missed({1, -1, {}, {}, ""}));
        ASSERT_TRUE(journal.SearchDone(1));
        ASSERT_TRUE(journal.SearchBegun(2, "/a/5/d1/"));
        Row(journal, 2, 0);
        // There is no SearchDone(2): the run ends mid-search, with entries 0 and 1 of search 2
        // done.
        Row(journal, 2, 1);
    }

    void WriteRun() {
        JournalWriter journal;
        WriteRun(journal);
    }

    // The resume's recovery: the missed shop and the two shops of the missed result page, aside.
    void Recover(JournalWriter& journal) {
        // A row written aside is journaled with its bytes instead of going into the output, to be
        // merged in place later.
        ASSERT_TRUE(journal.RowAside(0, 1, RowBytes(0, 1), ShopId(0, 1)));
        ASSERT_TRUE(journal.Missed(Shop(1, 0)));
        ASSERT_TRUE(journal.Missed(Shop(1, 1)));
        // The result page of search 1 is found again after its two shops were journaled as missed;
        // the merge test shows no miss left once Recover ends.
        ASSERT_TRUE(journal.Found(1, -1));
        ASSERT_TRUE(journal.RowAside(1, 0, RowBytes(1, 0), ShopId(1, 0)));
        ASSERT_TRUE(journal.RowAside(1, 1, RowBytes(1, 1), ShopId(1, 1)));
    }

    // On a failed load the expectation marks the test failed, and an empty state is returned so
    // that callers can still compare.
    ResumeState Load() {
        std::optional<ResumeState> state = test::LoadedJournal(Out());
        EXPECT_TRUE(state.has_value());
        return state.value_or(ResumeState{});
    }

    // The file of a run that never missed a page, up to search 2 entry 1 (entry 3 of search 0 a
    // duplicate).
    static std::string MergedBytes() {
        std::string bytes = Header();
        for (const auto& [s, e] :
             std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 4}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}) {
            bytes += RowBytes(s, e);
        }
        return bytes;
    }

    test::TempFolder folder_;
};

// Compares every field, including the journal and CSV lengths and the chain, so a load can be
// checked against the writer's own picture.
void ExpectSameState(const ResumeState& a, const ResumeState& b) {
    EXPECT_EQ(a.criteria.areaBoxIndex, b.criteria.areaBoxIndex);
    EXPECT_EQ(a.criteria.prefectureName, b.criteria.prefectureName);
    ASSERT_EQ(a.criteria.checkedAreas.size(), b.criteria.checkedAreas.size());
    for (std::size_t i = 0; i < a.criteria.checkedAreas.size(); ++i) {
        EXPECT_EQ(a.criteria.checkedAreas[i].index, b.criteria.checkedAreas[i].index);
        EXPECT_EQ(a.criteria.checkedAreas[i].caption, b.criteria.checkedAreas[i].caption);
    }
    EXPECT_EQ(a.criteria.allAreas, b.criteria.allAreas);
    EXPECT_EQ(a.criteria.allGenres, b.criteria.allGenres);
    EXPECT_EQ(a.criteria.skipDuplicates, b.criteria.skipDuplicates);
    EXPECT_EQ(a.criteria.keyword, b.criteria.keyword);
    ASSERT_EQ(a.criteria.nodes.size(), b.criteria.nodes.size());
    for (std::size_t i = 0; i < a.criteria.nodes.size(); ++i) {
        EXPECT_EQ(a.criteria.nodes[i].dishId, b.criteria.nodes[i].dishId);
        EXPECT_EQ(a.criteria.nodes[i].caption, b.criteria.nodes[i].caption);
    }
    EXPECT_EQ(a.criteria.genreSelection, b.criteria.genreSelection);
    EXPECT_EQ(a.criteria.outputPath, b.criteria.outputPath);
    EXPECT_EQ(a.criteria.outputKind, b.criteria.outputKind);
    EXPECT_EQ(a.baseUrl, b.baseUrl);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.workbookPlaced.has_value(), b.workbookPlaced.has_value());
    if (a.workbookPlaced && b.workbookPlaced) {
        EXPECT_EQ(a.workbookPlaced->length, b.workbookPlaced->length);
        EXPECT_EQ(a.workbookPlaced->crc, b.workbookPlaced->crc);
    }
    ASSERT_EQ(a.workbooksUnplaced.size(), b.workbooksUnplaced.size());
    for (std::size_t i = 0; i < a.workbooksUnplaced.size(); ++i) {
        EXPECT_EQ(a.workbooksUnplaced[i].length, b.workbooksUnplaced[i].length);
        EXPECT_EQ(a.workbooksUnplaced[i].crc, b.workbooksUnplaced[i].crc);
    }
    EXPECT_EQ(a.started, b.started);
    EXPECT_EQ(a.headerLength, b.headerLength);
    EXPECT_EQ(a.headerCrc, b.headerCrc);
    EXPECT_EQ(a.searchCount, b.searchCount);
    EXPECT_EQ(a.searchIndex, b.searchIndex);
    EXPECT_EQ(a.entriesDone, b.entriesDone);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(a.rows[i].search, b.rows[i].search);
        EXPECT_EQ(a.rows[i].entry, b.rows[i].entry);
        EXPECT_EQ(a.rows[i].length, b.rows[i].length);
        EXPECT_EQ(a.rows[i].crc, b.rows[i].crc);
        EXPECT_EQ(a.rows[i].inFile, b.rows[i].inFile);
        EXPECT_EQ(a.rows[i].bytes, b.rows[i].bytes);
    }
    ASSERT_EQ(a.missed.size(), b.missed.size());
    for (std::size_t i = 0; i < a.missed.size(); ++i) {
        SCOPED_TRACE("missed " + std::to_string(i));
        EXPECT_EQ(a.missed[i].search, b.missed[i].search);
        EXPECT_EQ(a.missed[i].entry, b.missed[i].entry);
        EXPECT_EQ(a.missed[i].piece, b.missed[i].piece);
        EXPECT_EQ(a.missed[i].intro, b.missed[i].intro);
        EXPECT_EQ(a.missed[i].shopId, b.missed[i].shopId);
    }
    EXPECT_EQ(a.searchPaths, b.searchPaths);
    EXPECT_EQ(a.shopIds, b.shopIds);
    EXPECT_EQ(a.mergePending, b.mergePending);
    EXPECT_EQ(a.csvLength, b.csvLength);
    EXPECT_EQ(a.journalLength, b.journalLength);
    EXPECT_EQ(a.chain, b.chain);
}

TEST(Crc32cTest, StandardCheckValueAndContinuation) {
    EXPECT_EQ(Crc32c("123456789"), 0xE3069283u);
    EXPECT_EQ(Crc32c(""), 0u);
    // The CRC of "12345" used as the seed for "6789" gives the CRC of all nine digits; Rechain's
    // per-line chaining depends on this.
    EXPECT_EQ(Crc32c("6789", Crc32c("12345")), 0xE3069283u);
}

TEST_F(JournalTest, ARunReadsBackAsTheStateItsWriterKept) {
    JournalWriter journal;
    WriteRun(journal);
    const ResumeState& written = journal.State();
    // The picture the writer keeps is the run as it went.
    EXPECT_TRUE(written.started);
    // Four searches: two areas by two selected genres. Search 2 is in hand, and entriesDone counts
    // only its two rows.
    EXPECT_EQ(written.searchCount, 4);
    EXPECT_EQ(written.searchIndex, 2);
    EXPECT_EQ(written.entriesDone, 2);
    // Five rows: (0,0), (0,2), (0,4), (2,0) and (2,1); a missed page is not a row.
    ASSERT_EQ(written.rows.size(), 5u);
    EXPECT_EQ(written.rows[2].entry, 4);
    EXPECT_EQ(written.rows[2].crc, Crc32c(RowBytes(0, 4)));
    ASSERT_EQ(written.missed.size(), 2u);
    EXPECT_EQ(written.missed[0].entry, 1);
    EXPECT_EQ(written.missed[1].search, 1);
    EXPECT_EQ(written.missed[1].entry, -1);
    // The missed shop's ID, id01, is kept in order among the IDs of the written rows.
    EXPECT_EQ(written.shopIds, (std::vector<std::string>{ShopId(0, 0), ShopId(0, 1), ShopId(0, 2), ShopId(0, 4),
                                                         ShopId(2, 0), ShopId(2, 1)}));
    EXPECT_EQ(written.searchPaths,
              (std::vector<std::pair<int, std::string>>{{0, "/a/3/d1/"}, {1, "/a/3/d3/"}, {2, "/a/5/d1/"}}));
    // Both lengths cover the whole files here, since nothing was written past what the journal
    // vouches for.
    EXPECT_EQ(written.csvLength, ReadFile(Out()).size());
    EXPECT_EQ(written.journalLength, ReadFile(Journal()).size());
    EXPECT_FALSE(written.mergePending);

    const ResumeState loaded = Load();
    ExpectSameState(loaded, written);
}

// Names and the keyword are written as the CP932 the site gets of them, as the journal always held
// them: a character CP932 lacks is the '?' it goes to the site as, a twin comes back as the other.
TEST_F(JournalTest, NamesAreKeptAsTheirCp932Form) {
    // name is the text given; written is the value field expected in all four records; loaded is
    // the text read back.
    struct Case {
        const char* name;
        const char* written; // the record's value field
        const char* loaded;
    } cases[] = {
        {"新宿", "t:新宿", "新宿"},
        {"渋谷\t区\\", "t:渋谷\\t区\\\\", "渋谷\t区\\"},
        {"𠮷祥寺", "t:?祥寺", "?祥寺"},
        {"波〜線", "t:波～線", "波～線"}, // U+301C goes as 0x8160, which reads as U+FF5E
        {"a\xFF"
         "b",
         "t:a?b", "a?b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Create refuses anything already at the journal's path, so each case starts without a
        // journal.
        std::filesystem::remove(Journal());
        CrawlCriteria criteria = Criteria();
        criteria.prefectureName = c.name;
        criteria.checkedAreas = {{3, c.name}, {5, "新宿"}};
        criteria.keyword = c.name;
        criteria.nodes[2].caption = c.name;
        JournalWriter journal;
        ASSERT_TRUE(journal.Create(Out(), criteria, kSite));
        std::vector<std::string> records;
        for (const std::string& line : Lines(ReadFile(Journal()))) {
            const std::string record = line.substr(0, line.rfind('\t'));
            if (record.starts_with("prefecture\t") || record.starts_with("area\t3\t") ||
                record.starts_with("keyword\t") || record.starts_with("node\tt:d3\t")) {
                records.push_back(record);
            }
        }
        // The prefecture, area 3, keyword and node d3 records must all hold the same t:-prefixed
        // value.
        const std::string w = c.written;
        EXPECT_EQ(records,
                  (std::vector<std::string>{"prefecture\t" + w, "area\t3\t" + w, "keyword\t" + w, "node\tt:d3\t" + w}));
        const ResumeState loaded = Load();
        EXPECT_EQ(loaded.criteria.prefectureName, c.loaded);
        ASSERT_EQ(loaded.criteria.checkedAreas.size(), 2u);
        EXPECT_EQ(loaded.criteria.checkedAreas[0].caption, c.loaded);
        EXPECT_EQ(loaded.criteria.checkedAreas[1].caption, "新宿");
        EXPECT_EQ(loaded.criteria.keyword, c.loaded);
        ASSERT_EQ(loaded.criteria.nodes.size(), 3u);
        EXPECT_EQ(loaded.criteria.nodes[2].caption, c.loaded);
    }
}

TEST_F(JournalTest, EveryLineEndsInTheChainedChecksumOfTheLinesUpToIt) {
    WriteRun();
    const std::string journal = ReadFile(Journal());
    // The first record holds the format's magic word and version 3.
    EXPECT_TRUE(journal.starts_with("zbgrun\t3\t"));
    EXPECT_EQ(Rechain(journal), journal);
    // The chain a load reports equals one CRC-32C over all records joined without separators,
    // which by continuation is the checksum on the last line.
    EXPECT_EQ(Load().chain, Crc32c([&] {
                  std::string all;
                  for (const std::string& line : Lines(journal)) {
                      all += line.substr(0, line.rfind('\t'));
                  }
                  return all;
              }()));
}

TEST_F(JournalTest, BytesAfterTheLastRowAndACutLastRecordAreLeftToTheResume) {
    WriteRun();
    const std::string vouched = ReadFile(Journal());
    // A row cut short by a kill lies after the vouched bytes.
    AppendCsv("\"店2-2\",\"xx");
    {
        const int fd = ::open(Journal().c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        // A record cut before its newline, with a checksum that does not match the chain.
        const std::string cut = "row\t2\t2\t14\t0badc0de";
        ASSERT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
        ::close(fd);
    }
    ResumeState state = Load();
    // The load stops at the last complete line, so journalLength leaves the cut record out.
    EXPECT_EQ(state.journalLength, vouched.size());
    // csvLength covers the vouched bytes only: the merged file's size less the three rows still
    // missing, (0,1), (1,0) and (1,1). The partial row is not counted.
    EXPECT_EQ(state.csvLength,
              MergedBytes().size() - RowBytes(0, 1).size() - RowBytes(1, 0).size() - RowBytes(1, 1).size());
    EXPECT_EQ(state.entriesDone, 2);

    // The resume cuts the record away and goes on from the chain before it.
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), std::move(state)));
    ASSERT_TRUE(journal.SearchDone(2));
    journal.Close();
    const std::string after = ReadFile(Journal());
    EXPECT_TRUE(after.starts_with(vouched));
    // The last line is the new done record, so the cut one is gone; SearchDone(2) then moves
    // searchIndex to 3.
    EXPECT_EQ(RecordAt(after, Lines(after).size()), "done\t2");
    EXPECT_EQ(Load().searchIndex, 3);
}

// A journal and an output that no longer vouch for each other: refused, with nothing changed.
struct Mismatch {
    const char* name;
    // Changes the files; returns the message LoadJournal must give.
    std::function<std::string(std::string& journal, std::string& csv, const std::string& journalPath)> change;
};

// The expected refusal text for a damaged journal names the 1-based line it failed at.
std::string Damaged(std::size_t line, const std::string& journalPath) {
    return "取得の記録が壊れています (" + std::to_string(line) + "行目): " + journalPath;
}

const std::string kChanged(messages::kOutputChanged);

std::vector<Mismatch> Mismatches() {
    return {
        {"row_length_10_more_rechained",
         [](std::string& j, std::string&, const std::string&) {
             // With the checksums made right the journal reads as whole, so the longer row is
             // judged against the output and refused as a changed output.
             const std::size_t line = LineOf(j, "row\t0\t2\t");
             const std::string length = std::to_string(RowBytes(0, 2).size() + 10);
             j = Rechain(
                 ReplaceRecord(j, line, "row\t0\t2\t" + length + "\t" + Hex8(Crc32c(RowBytes(0, 2))) + "\tt:id02"));
             return kChanged;
         }},
        {"row_length_10_more",
         [](std::string& j, std::string&, const std::string& path) {
             const std::size_t line = LineOf(j, "row\t0\t2\t");
             const std::string length = std::to_string(RowBytes(0, 2).size() + 10);
             j = ReplaceRecord(j, line, "row\t0\t2\t" + length + "\t" + Hex8(Crc32c(RowBytes(0, 2))) + "\tt:id02");
             // Not rechained, the old checksum no longer fits the line, so the journal is damaged
             // at that line.
             return Damaged(line, path);
         }},
        {"row_length_int_max_rechained",
         [](std::string& j, std::string&, const std::string&) {
             const std::size_t line = LineOf(j, "row\t0\t2\t");
             // A row length of INT_MAX with valid checksums: the file cannot hold it, so the
             // refusal is a changed output.
             j = Rechain(ReplaceRecord(j, line, "row\t0\t2\t2147483647\t" + Hex8(Crc32c(RowBytes(0, 2))) + "\tt:id02"));
             return kChanged;
         }},
        {"start_offset_changed_rechained",
         [](std::string& j, std::string&, const std::string&) {
             const std::size_t line = LineOf(j, "start\t");
             // The header length two bytes short, with the CRC of that shorter prefix: the journal
             // is consistent, but the output no longer matches it.
             j = Rechain(ReplaceRecord(j, line,
                                       "start\t" + std::to_string(Header().size() - 2) + "\t" +
                                           Hex8(Crc32c(Header().substr(0, Header().size() - 2)))));
             return kChanged;
         }},
        {"start_offset_changed",
         [](std::string& j, std::string&, const std::string& path) {
             const std::size_t line = LineOf(j, "start\t");
             // Length one byte longer but still the full header's CRC, and not rechained: the
             // journal is damaged at that line.
             j = ReplaceRecord(j, line,
                               "start\t" + std::to_string(Header().size() + 1) + "\t" + Hex8(Crc32c(Header())));
             return Damaged(line, path);
         }},
        {"entry_raised",
         [](std::string& j, std::string&, const std::string& path) {
             const std::size_t line = LineOf(j, "row\t2\t1\t");
             std::string record = RecordAt(j, line);
             // Rewrites the record's first 8 characters, "row\t2\t1\t", to entry 7; the old
             // checksum stays and no longer fits.
             record.replace(0, 8, "row\t2\t7\t");
             j = ReplaceRecord(j, line, record);
             return Damaged(line, path);
         }},
        {"extra_done_wrong_chain",
         [](std::string& j, std::string&, const std::string& path) {
             // An appended record whose checksum starts from 0 instead of the chain is damaged at
             // the last line.
             j += "done\t2\t" + Hex8(Crc32c("done\t2")) + "\n";
             return Damaged(Lines(j).size(), path);
         }},
        {"extra_done_no_chain",
         [](std::string& j, std::string&, const std::string& path) {
             // An appended record with no checksum field at all.
             j += "done\t2\n";
             return Damaged(Lines(j).size(), path);
         }},
        {"search_in_hand_on_another_path",
         [](std::string& j, std::string&, const std::string& path) {
             // A search record for the search in hand on a path other than the one journaled. Even
             // rechained, it is damaged at its own line.
             j = Rechain(j + "search\t2\tt:@169.254.169.254/latest/meta-data/\t00000000\n");
             return Damaged(Lines(j).size(), path);
         }},
        {"csv_random_bytes_same_length",
         [](std::string&, std::string& csv, const std::string&) {
             // A fixed-seed pseudo-random byte stream: the output keeps its length, changes its
             // content, and comes out the same on each run.
             std::uint32_t seed = 12345;
             for (char& c : csv) {
                 seed = seed * 1103515245u + 12345u;
                 c = static_cast<char>(seed >> 24);
             }
             return kChanged;
         }},
        {"row_byte_flipped",
         [](std::string&, std::string& csv, const std::string&) {
             // Header plus row (0,0) reaches the start of row (0,2), the second row on disk since
             // (0,1) was missed; one bit is flipped 3 bytes into it.
             csv[Header().size() + RowBytes(0, 0).size() + 3] ^= 0x01;
             return kChanged;
         }},
        {"last_row_byte_flipped",
         [](std::string&, std::string& csv, const std::string&) {
             // Three bytes from the end is the last row's closing quote before CRLF.
             csv[csv.size() - 3] ^= 0x20;
             return kChanged;
         }},
        {"header_changed",
         [](std::string&, std::string& csv, const std::string&) {
             // One byte of the header changes, so the header no longer matches the start record.
             csv[1] = 'X';
             return kChanged;
         }},
        {"csv_one_byte_short",
         [](std::string&, std::string& csv, const std::string&) {
             // The output ends one byte short of its vouched length.
             csv.pop_back();
             return kChanged;
         }},
        {"row_moved_rows_swapped",
         [](std::string&, std::string& csv, const std::string&) {
             // Rows (0,0) and (0,2) change places. The total length is kept, but each row's length
             // and CRC now meet the other's bytes.
             const std::size_t at = Header().size();
             csv = Header() + RowBytes(0, 2) + RowBytes(0, 0) +
                   csv.substr(at + RowBytes(0, 0).size() + RowBytes(0, 2).size());
             return kChanged;
         }},
        {"version_1",
         [](std::string& j, std::string&, const std::string& path) {
             // A journal of version 1 is refused by its number, with the version named in the
             // message.
             j = "zbgrun\t1\nshape\tsite\n";
             return "取得の記録の版が違います (版 1): " + path;
         }},
        {"not_a_journal",
         [](std::string& j, std::string&, const std::string& path) {
             // A version field that is not a number means the file is not a journal at all.
             j = "zbgrun\t\x1b[2J\nrow\t0\n";
             return "取得の記録ではありません: " + path;
         }},
        {"cut_before_its_searches_begin",
         [](std::string& j, std::string&, const std::string& path) {
             // Everything from the first "begin\t" on is dropped, so the journal ends before its
             // searches begin.
             j = j.substr(0, j.find("begin\t"));
             return "取得の記録が途中で切れています: " + path;
         }},
        {"version_2_before_the_kinds",
         [](std::string& j, std::string&, const std::string& path) {
             // Version 2, though rechained, and version 4 are both refused with their numbers, on
             // either side of the current 3.
             j = Rechain(ReplaceRecord(j, 1, "zbgrun\t2"));
             return "取得の記録の版が違います (版 2): " + path;
         }},
        {"version_4",
         [](std::string& j, std::string&, const std::string& path) {
             j = Rechain(ReplaceRecord(j, 1, "zbgrun\t4"));
             return "取得の記録の版が違います (版 4): " + path;
         }},
    };
}

void PrintTo(const Mismatch& m, std::ostream* os) {
    *os << m.name;
}

class MismatchTest : public JournalTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(MismatchTest, IsRefusedAndNothingChanges) {
    WriteRun();
    std::string journal = ReadFile(Journal());
    std::string csv = ReadFile(Out());
    // Each change is made to copies that are then written back; the load must refuse with the
    // exact message and leave both files as written.
    const std::string expected = GetParam().change(journal, csv, Journal());
    WriteFile(Journal(), journal);
    WriteFile(Out(), csv);

    EXPECT_EQ(test::JournalRefusal(Out()), expected);
    EXPECT_EQ(ReadFile(Journal()), journal);
    EXPECT_EQ(ReadFile(Out()), csv);
}

INSTANTIATE_TEST_SUITE_P(Journal, MismatchTest, ::testing::ValuesIn(Mismatches()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(JournalTest, AMissingOutputIsAChangedOne) {
    WriteRun();
    ASSERT_TRUE(RemoveFile(Out()));
    // A missing output is reported as a changed output, not as a damaged journal.
    EXPECT_EQ(test::JournalRefusal(Out()), kChanged);
}

// Numbers a damaged journal may hold, each with its checksums made right: refused as damaged at
// the line that holds it (or, for the criteria as a whole, at "begin").
struct BadNumber {
    std::string name;
    std::string prefix; // the line changed
    std::string record; // what it becomes
    bool atBegin = false;
};

std::vector<BadNumber> BadNumbers() {
    // row01 is row (0,0)'s true length, and rowLength keeps it and its CRC, so only the number
    // under test is wrong.
    const std::string row01 = std::to_string(RowBytes(0, 0).size());
    const std::string rowLength = "\t" + row01 + "\t" + Hex8(Crc32c(RowBytes(0, 0))) + "\tt:id00";
    const std::string row = "row\t0\t0";
    // Every case is rechained, so only range and form checks can refuse it. Examples: genre 7 with
    // three nodes, search 4 of four searches, a row length of zero, of 2^64 or of -5, the number
    // "03" with a leading zero, and a done for search 3 while search 0 is in hand.
    return {
        {"area_index_int_max", "area\t3\t", "area\t2147483647\tt:x"},
        {"area_index_negative", "area\t3\t", "area\t-1\tt:x"},
        {"area_index_past_int", "area\t3\t", "area\t2147483648\tt:x"},
        {"area_box_int_max", "area-box\t", "area-box\t2147483647"},
        {"area_box_negative", "area-box\t", "area-box\t-1"},
        {"genre_beyond_nodes", "genre-selection\t", "genre-selection\tt:0,7,", true},
        {"genre_negative", "genre-selection\t", "genre-selection\tt:0,-1,", true},
        {"genre_int_max", "genre-selection\t", "genre-selection\tt:0,2147483647,", true},
        {"searches_int_max", "searches\t", "searches\t2147483647", true},
        {"number_with_leading_zero", "area\t3\t", "area\t03\tt:x"},
        {"search_out_of_range", "search\t0\t", "search\t4\tt:/a/"},
        {"search_negative", "search\t0\t", "search\t-1\tt:/a/"},
        {"search_int_max", "search\t0\t", "search\t2147483647\tt:/a/"},
        {"row_search_out_of_range", "row\t0\t0\t", "row\t4\t0" + rowLength},
        {"row_entry_int_max", "row\t0\t0\t", "row\t0\t2147483647" + rowLength},
        {"row_entry_negative", "row\t0\t0\t", "row\t0\t-1" + rowLength},
        {"row_length_overflowing", "row\t0\t0\t",
         row + "\t18446744073709551615\t" + Hex8(Crc32c(RowBytes(0, 0))) + "\tt:id00"},
        {"row_length_past_64_bits", "row\t0\t0\t",
         row + "\t18446744073709551616\t" + Hex8(Crc32c(RowBytes(0, 0))) + "\tt:id00"},
        {"row_length_negative", "row\t0\t0\t", row + "\t-5\t" + Hex8(Crc32c(RowBytes(0, 0))) + "\tt:id00"},
        {"row_length_zero", "row\t0\t0\t", row + "\t0\t" + Hex8(Crc32c(RowBytes(0, 0))) + "\tt:id00"},
        {"row_crc_not_hex", "row\t0\t0\t", row + "\t" + row01 + "\tXYZ\tt:id00"},
        {"start_length_overflowing", "start\t", "start\t18446744073709551615\t00000000"},
        {"start_length_zero", "start\t", "start\t0\t00000000"},
        {"miss_entry_minus_2", "miss\t0\t1\t", "miss\t0\t-2\tt:\tt:\tt:"},
        {"miss_entry_int_max", "miss\t0\t1\t", "miss\t0\t2147483647\tt:\tt:\tt:"},
        {"miss_search_out_of_range", "miss\t1\t-1\t", "miss\t9\t-1\tt:\tt:\tt:"},
        {"done_of_another_search", "done\t0", "done\t3"},
        {"done_int_max", "done\t0", "done\t2147483647"},
    };
}

void PrintTo(const BadNumber& b, std::ostream* os) {
    *os << b.name;
}

class BadNumberTest : public JournalTest, public ::testing::WithParamInterface<BadNumber> {};

TEST_P(BadNumberTest, IsADamagedJournal) {
    WriteRun();
    const std::string before = ReadFile(Journal());
    const std::size_t line = LineOf(before, GetParam().prefix);
    ASSERT_NE(line, 0u);
    const std::string journal = Rechain(ReplaceRecord(before, line, GetParam().record));
    WriteFile(Journal(), journal);
    const std::string csv = ReadFile(Out());

    // The refusal must name the changed line, or the begin line for the criteria-wide cases, and
    // change neither file.
    EXPECT_EQ(test::JournalRefusal(Out()), Damaged(GetParam().atBegin ? LineOf(journal, "begin\t") : line, Journal()));
    EXPECT_EQ(ReadFile(Journal()), journal);
    EXPECT_EQ(ReadFile(Out()), csv);
}

INSTANTIATE_TEST_SUITE_P(Journal, BadNumberTest, ::testing::ValuesIn(BadNumbers()),
                         [](const auto& param) { return param.param.name; });

// The writer journals only what a reader accepts: a record out of turn is refused and not written.
TEST_F(JournalTest, TheWriterRefusesRecordsOutOfTurnAndWritesNothing) {
    JournalWriter journal;
    WriteRun(journal);
    const std::string before = ReadFile(Journal());
    // Each call breaks the order while search 2 is in hand: a second start, a row at or before the
    // last entry written, rows of searches not begun, an empty row, aside rows for pages not
    // missed or ahead of the crawl, a miss where a row was written, a result-page miss that
    // carries a piece, and a done or begin for another search.
    const std::vector<std::pair<const char*, std::function<Result<void>()>>> calls = {
        {"started twice", [&] { return journal.Started(Header()); }},
        {"row before the crawl point", [&] { return journal.RowWritten(2, 0, RowBytes(2, 0), ""); }},
        {"row of a later search", [&] { return journal.RowWritten(3, 0, RowBytes(3, 0), ""); }},
        {"row of a search beyond", [&] { return journal.RowWritten(4, 0, RowBytes(3, 0), ""); }},
        {"empty row", [&] { return journal.RowWritten(2, 5, "", ""); }},
        {"aside of a page not missing", [&] { return journal.RowAside(0, 3, RowBytes(0, 3), ""); }},
        {"aside over a row", [&] { return journal.RowAside(0, 2, RowBytes(0, 2), ""); }},
        {"aside ahead of the crawl", [&] { return journal.RowAside(2, 4, RowBytes(2, 4), ""); }},
        {"found of a page not missing", [&] { return journal.Found(0, 2); }},
        {"miss over a row", [&] { return journal.Missed(Shop(0, 2)); }},
        {"result page miss with a shop",
         [&] {
             return journal.Missed({2, -1, Cp("p"), {}, ""});
         }},
        {"done of an earlier search", [&] { return journal.SearchDone(0); }},
        {"search not in hand", [&] { return journal.SearchBegun(3, "/a/"); }},
        {"search in hand on another path", [&] { return journal.SearchBegun(2, "@169.254.169.254/latest/"); }},
    };
    for (const auto& [name, call] : calls) {
        const Result<void> refused = call();
        ASSERT_FALSE(refused) << name;
        // Every refusal is the same LocalFile error, and the writer stays open for later records.
        EXPECT_EQ(refused.error(), (Error{ErrorKind::LocalFile, std::string(messages::kOutputNotWritten)})) << name;
    }
    EXPECT_TRUE(journal.IsOpen());
    EXPECT_EQ(ReadFile(Journal()), before);
    ExpectSameState(Load(), journal.State());
    // Nothing aside: the merge has nothing to do.
    EXPECT_TRUE(journal.MergeRowsAside());
    EXPECT_FALSE(std::filesystem::exists(Temp()));
    EXPECT_EQ(ReadFile(Journal()), before);
}

TEST_F(JournalTest, ARunWithoutItsFirstPageHasMissesButNoFile) {
    JournalWriter journal;
    ASSERT_TRUE(journal.Create(Out(), Criteria(), kSite));
    ASSERT_TRUE(journal.SearchBegun(0, "/a/3/d1/"));
    // The first result page of search 0 is missed, so nothing was written and Started never came.
    ASSERT_TRUE(journal.Missed({0, -1, {}, {}, ""}));
    ASSERT_TRUE(journal.SearchDone(0));
    // The user's file stands as it was; nothing of it is vouched for.
    WriteFile(Out(), "earlier file");
    const ResumeState state = Load();
    EXPECT_FALSE(state.started);
    // With no start record, no byte of the output is vouched for.
    EXPECT_EQ(state.csvLength, 0u);
    EXPECT_EQ(state.searchIndex, 1);
    ASSERT_EQ(state.missed.size(), 1u);
    ExpectSameState(state, journal.State());
}

// Create refuses anything at the journal's path and leaves it as it was.
TEST_F(JournalTest, CreateRefusesAnythingAtItsPath) {
    const std::string target = folder_.File("target.txt");
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> things = {
        {"plain file", [](const std::string& p) { WriteFile(p, "someone's file"); }},
        {"link to a file", [&](const std::string& p) { std::filesystem::create_symlink(target, p); }},
        {"dangling link", [&](const std::string& p) { std::filesystem::create_symlink(target + ".none", p); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& [name, make] : things) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(Journal());
        WriteFile(target, "target bytes");
        make(Journal());
        const auto type = std::filesystem::symlink_status(Journal()).type();
        const test::FifoWatchdog watchdog(Journal(), std::chrono::seconds(10));
        JournalWriter journal;
        EXPECT_FALSE(journal.Create(Out(), Criteria(), kSite));
        EXPECT_FALSE(journal.IsOpen());
        EXPECT_FALSE(watchdog.Fired());
        // The thing at the path keeps its type, so a link stays a link. Its target is neither
        // written nor, for the dangling link, created.
        EXPECT_EQ(std::filesystem::symlink_status(Journal()).type(), type);
        EXPECT_EQ(ReadFile(target), "target bytes");
        EXPECT_FALSE(std::filesystem::exists(target + ".none"));
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(ReadFile(Journal()), "someone's file");
        }
    }
}

// A journal or output that is not a plain file is never waited on and never read through a link.
TEST_F(JournalTest, LoadRefusesFifosAndLinksWithoutWaiting) {
    WriteRun();
    const std::string journal = ReadFile(Journal());
    const std::string csv = ReadFile(Out());
    const std::string saved = folder_.File("saved");
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> make;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"fifo journal", Journal(), [&] { ::mkfifo(Journal().c_str(), 0600); }, "取得の記録を読めません: " + Journal()},
        {"linked journal", Journal(), [&] { std::filesystem::create_symlink(saved, Journal()); },
         "取得の記録を読めません: " + Journal()},
        {"fifo output", Out(), [&] { ::mkfifo(Out().c_str(), 0600); },
         "出力ファイルが通常のファイルではありません: " + Out()},
        {"linked output", Out(), [&] { std::filesystem::create_symlink(saved, Out()); },
         "出力ファイルが通常のファイルではありません: " + Out()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Journal(), journal);
        WriteFile(Out(), csv);
        // saved holds the very bytes the link will point to, so a load through the link would find
        // them whole; the refusal must come from the link itself.
        WriteFile(saved, c.path == Out() ? csv : journal);
        std::filesystem::remove(c.path);
        c.make();
        const test::FifoWatchdog watchdog(c.path, std::chrono::seconds(10));
        EXPECT_EQ(test::JournalRefusal(Out()), c.problem);
        EXPECT_FALSE(watchdog.Fired());
        // Removes the FIFO or link so that the next case writes a plain file again.
        std::filesystem::remove(c.path);
    }
}

TEST_F(JournalTest, TheMergePutsRowsAsideInTheirPlaces) {
    WriteRun();
    // A row a kill cut short lies after the vouched bytes; the merge leaves it out.
    AppendCsv("\"店2-2\",\"x");
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), Load()));
    Recover(journal);
    // The recovered rows are aside, not in the output, so a merge is pending and no miss remains.
    EXPECT_TRUE(journal.State().mergePending);
    EXPECT_TRUE(journal.State().missed.empty());
    ExpectSameState(Load(), journal.State());

    std::vector<RunPoint> points;
    test::FunctionProbe probe([&](RunPoint point, int) { points.push_back(point); });
    // The probe records each point the merge reaches, in order: temp file written, temp file
    // synced, merge journaled, then renamed over the output.
    const Result<void> merged = journal.MergeRowsAside(&probe);
    ASSERT_TRUE(merged) << merged.error().text;
    EXPECT_EQ(points, (std::vector<RunPoint>{RunPoint::MergeTempWritten, RunPoint::MergeTempSynced,
                                             RunPoint::MergeJournaled, RunPoint::MergeRenamed}));
    EXPECT_EQ(ReadFile(Out()), MergedBytes());
    EXPECT_FALSE(std::filesystem::exists(Temp()));
    const ResumeState& after = journal.State();
    EXPECT_FALSE(after.mergePending);
    // After the merge every row is in the file and holds no bytes, and the cut-short row is gone.
    EXPECT_EQ(after.csvLength, MergedBytes().size());
    ASSERT_EQ(after.rows.size(), 8u);
    for (const JournalRow& row : after.rows) {
        EXPECT_TRUE(row.inFile);
        EXPECT_TRUE(row.bytes.empty());
    }
    ExpectSameState(Load(), after);

    // The crawl goes on in the search in hand; its rows follow the merged ones.
    ASSERT_TRUE(journal.SearchBegun(2, "/a/5/d1/"));
    // New rows follow the merged file, whose whole length the journal now vouches for.
    Row(journal, 2, 2);
    ExpectSameState(Load(), journal.State());
    EXPECT_EQ(ReadFile(Out()), MergedBytes() + RowBytes(2, 2));
}

TEST_F(JournalTest, AStaleMergeFileIsRemovedFirst) {
    WriteRun();
    // A plain file left at the merge's temp path does not block the merge; it is gone afterwards.
    WriteFile(Temp(), "left by a kill");
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), Load()));
    Recover(journal);
    const Result<void> merged = journal.MergeRowsAside();
    ASSERT_TRUE(merged) << merged.error().text;
    EXPECT_EQ(ReadFile(Out()), MergedBytes());
    EXPECT_FALSE(std::filesystem::exists(Temp()));
}

// Anything but a plain file at the merge's path is refused: never followed, never removed.
TEST_F(JournalTest, TheMergeNeverGoesThroughALinkAtItsPath) {
    const std::string target = folder_.File("target.txt");
    const std::vector<std::pair<const char*, std::function<void()>>> things = {
        {"link", [&] { std::filesystem::create_symlink(target, Temp()); }},
        {"dangling link", [&] { std::filesystem::create_symlink(target + ".none", Temp()); }},
        {"folder", [&] { std::filesystem::create_directory(Temp()); }},
    };
    WriteRun();
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), Load()));
    Recover(journal);
    const std::string csv = ReadFile(Out());
    for (const auto& [name, make] : things) {
        SCOPED_TRACE(name);
        WriteFile(target, "target bytes");
        make();
        const auto type = std::filesystem::symlink_status(Temp()).type();
        const std::string journalBytes = ReadFile(Journal());
        const Result<void> merged = journal.MergeRowsAside();
        ASSERT_FALSE(merged);
        EXPECT_FALSE(merged.error().text.empty());
        EXPECT_EQ(std::filesystem::symlink_status(Temp()).type(), type);
        EXPECT_EQ(ReadFile(target), "target bytes");
        EXPECT_FALSE(std::filesystem::exists(target + ".none"));
        EXPECT_EQ(ReadFile(Out()), csv);
        EXPECT_EQ(ReadFile(Journal()), journalBytes);
        // A failed merge changes neither file and leaves the merge pending, so it can be tried
        // again.
        EXPECT_TRUE(journal.State().mergePending);
        // Clears the path for the next kind of thing.
        std::filesystem::remove(Temp());
    }
    // With the path clear it goes through.
    const Result<void> merged = journal.MergeRowsAside();
    ASSERT_TRUE(merged) << merged.error().text;
    EXPECT_EQ(ReadFile(Out()), MergedBytes());
}

TEST_F(JournalTest, AMergeOverAChangedOutputFailsAndLeavesItAsItWas) {
    WriteRun();
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), Load()));
    Recover(journal);
    std::string csv = ReadFile(Out());
    // One byte inside row (0,0) changes, so the output no longer matches what was vouched for.
    csv[Header().size() + 2] ^= 0x01;
    WriteFile(Out(), csv);
    const std::string journalBytes = ReadFile(Journal());
    const Result<void> merged = journal.MergeRowsAside();
    ASSERT_FALSE(merged);
    // Refused as a changed output; no temp file is left and neither file changes.
    EXPECT_EQ(merged.error().text, kChanged);
    EXPECT_EQ(merged.error().kind, ErrorKind::JournalRefused);
    EXPECT_EQ(ReadFile(Out()), csv);
    EXPECT_EQ(ReadFile(Journal()), journalBytes);
    EXPECT_FALSE(std::filesystem::exists(Temp()));
}

// A resume killed at each moment of its merge (a child process ends without any clean-up) resumes
// again to the bytes of a run that never missed a page.
struct Kill {
    RunPoint point;
    bool sigkill; // else _exit
};

void PrintTo(const Kill& k, std::ostream* os) {
    *os << static_cast<int>(k.point) << (k.sigkill ? " SIGKILL" : " _exit");
}

class MergeKillTest : public JournalTest, public ::testing::WithParamInterface<Kill> {};

TEST_P(MergeKillTest, TheNextResumeFinishesOrRedoesTheMerge) {
    WriteRun();
    {
        JournalWriter journal;
        ASSERT_TRUE(journal.Reopen(Out(), Load()));
        Recover(journal);
    }
    const ResumeState beforeMerge = Load();
    ASSERT_TRUE(beforeMerge.mergePending);

    const Kill kill = GetParam();
    // The merge runs in a forked child that dies at the probe point by SIGKILL or _exit(0). Exit
    // code 3 means the child failed before the merge, and 4 means it ran past the point.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Result<ResumeState> state = LoadJournal(Out());
        JournalWriter journal;
        if (!state || !journal.Reopen(Out(), std::move(*state))) {
            ::_exit(3);
        }
        test::FunctionProbe probe([kill](RunPoint point, int) {
            if (point == kill.point) {
                if (kill.sigkill) {
                    std::raise(SIGKILL);
                }
                ::_exit(0);
            }
        });
        static_cast<void>(journal.MergeRowsAside(&probe));
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (GetParam().sigkill) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    // Only a kill after the rename leaves the merged output and no temp file; at every earlier
    // point the output keeps its old bytes.
    const bool renamed = GetParam().point == RunPoint::MergeRenamed;
    const bool journaled = renamed || GetParam().point == RunPoint::MergeJournaled;
    EXPECT_EQ(std::filesystem::exists(Temp()), !renamed);
    EXPECT_EQ(ReadFile(Out()) == MergedBytes(), renamed);

    ResumeState state = Load();
    EXPECT_EQ(state.mergePending, !renamed);
    if (!renamed) {
        // The rows still aside, with their bytes, as before the merge.
        ResumeState expected = beforeMerge;
        // The journal may have grown by a merge record, so only its length and chain are taken
        // from the load.
        expected.journalLength = state.journalLength;
        expected.chain = state.chain;
        ExpectSameState(state, expected);
    }
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), std::move(state)));
    const Result<void> merged = journal.MergeRowsAside();
    ASSERT_TRUE(merged) << merged.error().text;
    EXPECT_EQ(ReadFile(Out()), MergedBytes());
    EXPECT_FALSE(std::filesystem::exists(Temp()));
    EXPECT_FALSE(journal.State().mergePending);
    ExpectSameState(Load(), journal.State());
    // A merge journaled once is done again under its own record.
    const std::string journalText = ReadFile(Journal());
    std::size_t merges = 0;
    for (const std::string& line : Lines(journalText)) {
        merges += line.starts_with("merge\t") ? 1 : 0;
    }
    // Whether the merge was journaled before the kill or not, the finished journal holds exactly
    // one merge record.
    EXPECT_EQ(merges, 1u) << (journaled ? "journaled before the kill" : "journaled after it");

    ASSERT_TRUE(journal.SearchBegun(2, "/a/5/d1/"));
    Row(journal, 2, 2);
    EXPECT_EQ(ReadFile(Out()), MergedBytes() + RowBytes(2, 2));
    ExpectSameState(Load(), journal.State());
}

// Maps the four merge points, which must follow one another from MergeTempWritten, to names; at()
// throws for any other point.
std::string KillName(const ::testing::TestParamInfo<Kill>& info) {
    constexpr std::array<const char*, 4> kPoints = {"temp_written", "temp_synced", "journaled", "renamed"};
    const auto merge =
        static_cast<std::size_t>(info.param.point) - static_cast<std::size_t>(RunPoint::MergeTempWritten);
    return std::string(kPoints.at(merge)) + (info.param.sigkill ? "_sigkill" : "_exit");
}

// Both endings are tried at temp_written and journaled; only SIGKILL at temp_synced and renamed.
INSTANTIATE_TEST_SUITE_P(Journal, MergeKillTest,
                         ::testing::Values(Kill{RunPoint::MergeTempWritten, true},
                                           Kill{RunPoint::MergeTempSynced, true}, Kill{RunPoint::MergeJournaled, true},
                                           Kill{RunPoint::MergeRenamed, true}, Kill{RunPoint::MergeTempWritten, false},
                                           Kill{RunPoint::MergeJournaled, false}),
                         KillName);

// A merge journaled whose file never replaced the output: nothing else is journaled before it is
// done again.
TEST_F(JournalTest, APendingJournaledMergeComesBeforeAnyOtherRecord) {
    WriteRun();
    {
        JournalWriter journal;
        ASSERT_TRUE(journal.Reopen(Out(), Load()));
        Recover(journal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::FunctionProbe probe([](RunPoint point, int) {
                // The child dies as soon as the merge record is journaled, before the rename.
                if (point == RunPoint::MergeJournaled) {
                    std::raise(SIGKILL);
                }
            });
            static_cast<void>(journal.MergeRowsAside(&probe));
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    JournalWriter journal;
    ASSERT_TRUE(journal.Reopen(Out(), Load()));
    const std::string before = ReadFile(Journal());
    // The pending journaled merge blocks every other record: SearchBegun fails and the journal
    // stays as it was.
    EXPECT_FALSE(journal.SearchBegun(2, "/a/5/d1/"));
    EXPECT_EQ(ReadFile(Journal()), before);
    const Result<void> merged = journal.MergeRowsAside();
    ASSERT_TRUE(merged) << merged.error().text;
    // Once the merge is redone, the same call goes through.
    EXPECT_TRUE(journal.SearchBegun(2, "/a/5/d1/"));
    EXPECT_EQ(ReadFile(Out()), MergedBytes());
}

// Reopen goes on only from the journal the state was read from, never through a link.
TEST_F(JournalTest, ReopenRefusesAJournalThatIsNotTheOneRead) {
    WriteRun();
    const ResumeState state = Load();
    const std::string journal = ReadFile(Journal());
    // The same length, every checksum right, one shop ID another.
    const std::size_t line = LineOf(journal, "row\t0\t0\t");
    std::string record = RecordAt(journal, line);
    // The shop ID's last two characters become "99", which keeps the length and, after rechaining,
    // every checksum valid.
    record.replace(record.size() - 2, 2, "99");
    const std::string other = Rechain(ReplaceRecord(journal, line, record));
    ASSERT_EQ(other.size(), journal.size());
    WriteFile(Journal(), other);
    {
        JournalWriter writer;
        // The same length and valid checksums are not enough: the journal is no longer the bytes
        // the state was loaded from.
        EXPECT_FALSE(writer.Reopen(Out(), state));
        EXPECT_FALSE(writer.IsOpen());
    }
    EXPECT_EQ(ReadFile(Journal()), other);

    const std::string saved = folder_.File("saved.zbgrun");
    WriteFile(saved, journal);
    std::filesystem::remove(Journal());
    // The very bytes reached through a link are refused too, and the saved file is left untouched.
    std::filesystem::create_symlink(saved, Journal());
    {
        JournalWriter writer;
        EXPECT_FALSE(writer.Reopen(Out(), state));
    }
    EXPECT_EQ(ReadFile(saved), journal);

    std::filesystem::remove(Journal());
    WriteFile(Journal(), journal);
    JournalWriter writer;
    // Put back as a plain file with the loaded bytes, the journal is accepted again.
    EXPECT_TRUE(writer.Reopen(Out(), state));
}

} // namespace
} // namespace zbg
