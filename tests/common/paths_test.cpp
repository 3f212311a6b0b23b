/*
 * Checks the path helpers. LoadLines reads a file into lines split at CRLF or LF, and reports an
 * error naming any path that is absent, a folder or a FIFO. WithCsvExtension and WithExtension
 * append an extension unless the name already ends in it in any letter case. ProgramFolder turns a
 * folder into a path with one trailing slash and derives the database path below it.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/program_folder.h"
#include "common/text.h"

namespace zbg {
namespace {

using Lines = std::vector<std::string>;

TEST(LoadLines, ReadsAFileOrReportsItsAbsence) {
    // Adds the process id to the folder name so that parallel test runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("zbg_paths_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tmp.dat").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "<html>\r\n<p>\xe6\x9d\xb1</p>\n";
    }
    Result<Lines> lines = LoadLines(path);
    ASSERT_TRUE(lines);
    // Both CRLF and bare LF end a line and are dropped. UTF-8 bytes inside a line come through
    // unchanged.
    EXPECT_EQ(*lines, (Lines{"<html>", "<p>\xe6\x9d\xb1</p>"}));

    // A page larger than any read buffer comes back whole.
    std::string large;
    // Grows past 300 KiB. The expected lines come from SplitLines on the same text, so both ways
    // of splitting must agree.
    while (large.size() < 300 * 1024) {
        large += "<td>" + std::to_string(large.size()) + "</td>\r\n";
    }
    std::ofstream(path, std::ios::binary) << large;
    lines = LoadLines(path);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, SplitLines(large));

    // Nothing at the path, a folder or a FIFO: an error naming the path, and the FIFO is never
    // waited on.
    std::filesystem::remove(path);
    const std::string folder = (dir / "folder").string();
    std::filesystem::create_directories(dir / "folder" / "inner");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // All three cases give the same LocalFile error with the path appended.
    for (const std::string& refused : {path, folder, fifo}) {
        const Result<Lines> refusedLines = LoadLines(refused);
        ASSERT_FALSE(refusedLines) << refused;
        EXPECT_EQ(refusedLines.error(), (Error{ErrorKind::LocalFile, "ファイルを読み込めませんでした: " + refused}));
    }
    std::filesystem::remove_all(dir);
}

TEST(CsvExtension, AppendedUnlessTheExtensionIsCsvInAnyCase) {
    // Only the text after the last dot counts, matched in any case. "a/.csv" already ends in it,
    // while "list." becomes "list..csv" and "a.b/list" gains one.
    const std::pair<const char*, const char*> cases[] = {
        {"list", "list.csv"},
        {"list.csv", "list.csv"},
        {"list.CSV", "list.CSV"},
        {"list.Csv", "list.Csv"},
        {"list.CsV", "list.CsV"},
        {"list.txt", "list.txt.csv"},
        {"list.", "list..csv"},
        {"a.b/list", "a.b/list.csv"},
        {"a/list.csvx", "a/list.csvx.csv"},
        {"a/.csv", "a/.csv"},
        {"東京都_リスト", "東京都_リスト.csv"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(WithCsvExtension(given), expected) << given;
    }
}

// The workbook's extension by the same rule as the CSV's.
TEST(OutputName, GetsTheWorkbooksExtensionUnlessItEndsInIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"list", "list.xlsx"},         {"list.xlsx", "list.xlsx"},    {"list.XLSX", "list.XLSX"},
        {"list.xLsX", "list.xLsX"},    {"a.v2", "a.v2.xlsx"},         {"list.csv", "list.csv.xlsx"},
        {"list.xls", "list.xls.xlsx"}, {"a.b/list", "a.b/list.xlsx"}, {"東京都_リスト", "東京都_リスト.xlsx"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(WithExtension(given, ".xlsx"), expected) << given;
    }
}

TEST(ProgramFolder, NamesItsFilesBelowTheFolderWithOrWithoutItsSlash) {
    // A folder given with or without its trailing slash gives the same Path ending in one slash.
    for (const char* given : {"/opt/zbg", "/opt/zbg/"}) {
        const ProgramFolder folder(given);
        EXPECT_EQ(folder.Path(), "/opt/zbg/") << given;
        EXPECT_EQ(folder.Database(), "/opt/zbg/db/zbg_data.db") << given;
    }
}

} // namespace
} // namespace zbg
