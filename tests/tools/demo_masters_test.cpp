// The program's own readers against the demo site: the master refreshes and the shop page reader.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "common/stop.h"
#include "common/text.h"
#include "demo_data.h"
#include "demo_pages.h"
#include "demo_process.h"
#include "harvest/csv_output.h"
#include "harvest/shop_page.h"
#include "store/database.h"
#include "store/refresh.h"
#include "temp_folder.h"

namespace zbg {
namespace {

// A row's 46 values as written (CP932 bytes).
using RowValues = std::array<std::string, kShopColumnCount>;

std::string Sj(const std::string& utf8) {
    return ToCp932(utf8).takeBytes();
}

std::string Utf8(const std::string& cp932) {
    return ToUtf8(Cp932::FromBytes(cp932));
}

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

class DemoMastersTest : public ::testing::Test {
protected:
    DemoMastersTest() { std::filesystem::copy_file(ZBG_SEED_DB, folder_.File("db/zbg_data.db")); }

    RefreshContext Context() const { return RefreshContext{ProgramFolder(folder_.Path()), site_.BaseUrl(), {}}; }
    RefreshProgress Recorder() {
        return [this](const std::string& text) { progress_.push_back(text); };
    }

    // Reads the first shop of that kind from key on as a run does and returns the row's values
    // (CP932, finished as written).
    RowValues ReadDemoShop(demo::ShopKey key, demo::ShopKind kind, std::string_view intro) const {
        while (demo::KindOf(key) != kind) {
            ++key.serial;
        }
        const NeverStop stop;
        const ShopReaderContext context{ProgramFolder(folder_.Path()), site_.BaseUrl(), stop, 0, {}};
        const ShopPage page =
            ReadShopPage(context, Cp932::FromBytes(demo::ShopPiece(key)), Cp932::FromBytes(std::string(intro))).value();
        EXPECT_EQ(page.outcome.kind, PageKind::Page);
        return ParseRow(std::string(page.row));
    }

    // One row as the writer lays it out: each value quoted (inner quotes doubled) and followed by a
    // comma, then CR LF.
    static RowValues ParseRow(const std::string& row) {
        RowValues record;
        std::size_t column = 0;
        std::size_t i = 0;
        while (i < row.size() && row[i] == '"' && column < kShopColumnCount) {
            std::string value;
            for (++i; i < row.size(); ++i) {
                if (row[i] == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                    value += '"';
                    ++i;
                } else if (row[i] == '"') {
                    break;
                } else {
                    value += row[i];
                }
            }
            EXPECT_EQ(row.substr(i, 2), "\",");
            i += 2;
            record[column++] = value;
        }
        EXPECT_EQ(column, kShopColumnCount);
        EXPECT_EQ(row.substr(i), "\r\n");
        return record;
    }

    test::TempFolder folder_;
    test::DemoProcess site_{{"--shops", "3"}};
    Database db_{folder_.File("db/zbg_data.db")};
    std::vector<std::string> progress_;
};

TEST_F(DemoMastersTest, AreaRefreshFillsEveryPrefectureAndItsSubAreas) {
    ASSERT_TRUE(RefreshAreas(db_, Context(), Recorder()));

    ASSERT_EQ(progress_.size(), 47u);
    EXPECT_EQ(progress_.back(), "47/47 取得");
    for (int n = 1; n <= demo::kPrefectureCount; ++n) {
        SCOPED_TRACE(n);
        const demo::PrefectureInfo& pref = demo::Prefecture(n);
        EXPECT_EQ(db_.LookupPrefecturePath(n).value(), "/SA" + Two(n) + "/");
        std::vector<std::string> expected;
        for (const demo::SubAreaInfo& area : pref.subAreas) {
            expected.push_back(area.name);
        }
        EXPECT_EQ(db_.ReadSubAreaNames(n).value(), expected);
        for (int g = 1; g <= static_cast<int>(expected.size()); ++g) {
            EXPECT_EQ(db_.LookupSubAreaPath(n, g).value(), "/SA" + Two(n) + "/X" + Two(n) + Two(g) + "/");
        }
    }
    // A recorded sub-area is a search the site answers.
    const std::string path = db_.LookupSubAreaPath(13, 4).value() + "lst/";
    const test::HttpAnswer answer = test::HttpGet(site_.BaseUrl(), path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("検索結果 3件"), std::string::npos);
}

TEST_F(DemoMastersTest, GenreRefreshFillsTheSeventeenGenres) {
    ASSERT_TRUE(RefreshGenres(db_, Context(), Recorder()));

    ASSERT_EQ(progress_.size(), 17u);
    EXPECT_EQ(progress_.back(), "17/17 取得");
    std::vector<DishRow> expected;
    for (int k = 1; k <= demo::kGenreCount; ++k) {
        const demo::GenreInfo& genre = demo::Genre(k);
        const std::string path = "/G0" + Two(k) + "/";
        expected.push_back(DishRow{k, path, genre.name});
        int s = 0;
        for (const char* sub : genre.subGenres) {
            ++s;
            expected.push_back(DishRow{k, path + "SG" + Two(k) + Two(s) + "/", sub});
        }
    }
    const std::vector<DishRow> rows = db_.ReadDishRows().value();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].dishKey, expected[i].dishKey);
        EXPECT_EQ(rows[i].dishId, expected[i].dishId);
        EXPECT_EQ(rows[i].dishName, expected[i].dishName);
    }
}

// A full demo shop read as a run reads it fills every one of the 46 columns.
TEST_F(DemoMastersTest, ShopPageReaderFillsEveryColumn) {
    const RowValues record = ReadDemoShop(demo::ShopKey{13, 1, 1, 0}, demo::ShopKind::Full, Sj("  駅前の居酒屋 "));
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        EXPECT_NE(record[column], "") << column;
    }
    EXPECT_EQ(record[kColShopId].rfind("1131010", 0), 0u) << record[kColShopId];
    EXPECT_EQ(record[kColDetailUrl], site_.BaseUrl() + "/str" + record[kColShopId] + "/");
    EXPECT_EQ(Utf8(record[kColIntro]), "駅前の居酒屋");
    // The address cell's full-width digits come out narrow; the phone numbers are told apart.
    const std::string address = Utf8(record[kColAddress]);
    EXPECT_EQ(address.rfind("東京都新宿区", 0), 0u) << address;
    for (const char* wide : {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９", "－"}) {
        EXPECT_EQ(address.find(wide), std::string::npos) << address;
    }
    EXPECT_EQ(record[kColPhone1].rfind("03-0", 0), 0u) << record[kColPhone1];
    EXPECT_EQ(record[kColPhone2].rfind("050-0", 0), 0u) << record[kColPhone2];
    EXPECT_EQ(Utf8(record[kColSource]), "Alikeからの出典");
    // Character references of the page are written as the characters.
    EXPECT_NE(Utf8(record[37]).find("ランチ&ディナー営業中<要予約>"), std::string::npos) << record[37];
    EXPECT_EQ(Utf8(record[kColInfection]), "有り");
}

// A notice page: the notice block's genre, area, phone and address replace the others, and nothing
// after the bottom navigation is read, so the table columns stay empty.
TEST_F(DemoMastersTest, ShopPageReaderStopsAtTheNoticeNavigation) {
    const RowValues record = ReadDemoShop(demo::ShopKey{27, 2, 5, 0}, demo::ShopKind::Notice, "");
    EXPECT_EQ(Utf8(record[kColGenre]), "中華料理");
    EXPECT_EQ(Utf8(record[kColArea]), "難波");
    EXPECT_EQ(Utf8(record[kColAddress]).rfind("大阪府大阪市中央区", 0), 0u);
    EXPECT_EQ(record[kColPhone1].rfind("06-0", 0), 0u) << record[kColPhone1];
    EXPECT_NE(record[kColReviewCount], "");
    EXPECT_EQ(record[kColAccess], "");
    for (std::size_t column = 10; column <= 37; ++column) {
        EXPECT_EQ(record[column], "") << column;
    }
}

// The whole path a user takes with the demo: both refreshes, then a harvest with a keyword, all
// through zbg-harvest. Every row is whole and at least one fills all 46 columns.
TEST_F(DemoMastersTest, RefreshesAndAHarvestThroughTheCommandLine) {
    const std::vector<std::string> where = {"--base-url", site_.BaseUrl(), "--folder", folder_.Path()};
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), where.begin(), where.end());
        const test::ProgramResult result = test::RunProgram("zbg-harvest", arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
    };
    run({"--refresh-areas"});
    run({"--refresh-genres"});
    run({"--out", folder_.File("list"), "--prefecture", "13", "--subareas", "1,3", "--genres", "all", "--keyword",
         "個室"});

    const std::string csv = test::ReadFile(folder_.File("list.csv"));
    std::vector<std::string> rows;
    SplitText(csv, "\r\n", rows);
    ASSERT_EQ(rows.size(), 1u + 2 * 3);
    EXPECT_EQ(rows.front(), CsvHeader().bytes());
    int complete = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const RowValues record = ParseRow(rows[i] + "\r\n");
        EXPECT_EQ(record[kColDetailUrl], site_.BaseUrl() + "/str" + record[kColShopId] + "/");
        EXPECT_EQ(Utf8(record[kColArea]), i <= 3 ? "新宿" : "池袋");
        complete += std::none_of(record.begin(), record.end(), [](const std::string& v) { return v.empty(); });
    }
    EXPECT_GE(complete, 1);
}

} // namespace
} // namespace zbg
