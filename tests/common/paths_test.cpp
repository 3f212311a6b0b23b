#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/program_folder.h"

namespace zbg {
namespace {

TEST(CsvExtension, AppendedUnlessTheExtensionIsCsvInAnyCase) {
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

TEST(ProgramFolder, NamesItsFilesBelowTheFolderWithOrWithoutItsSlash) {
    for (const char* given : {"/opt/zbg", "/opt/zbg/"}) {
        const ProgramFolder folder(given);
        EXPECT_EQ(folder.Path(), "/opt/zbg/") << given;
        EXPECT_EQ(folder.Database(), "/opt/zbg/db/zbg_data.db") << given;
    }
}

} // namespace
} // namespace zbg
