// The shop page reader against the local test site: fetch, walk and exactly one row per shop.

#include <sstream>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/text.h"
#include "harvest/shop_page.h"
#include "stop_after.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

std::string Sj(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

class ShopPageTest : public testing::Test {
protected:
    ShopReaderContext Context(const StopToken& stop) {
        ShopReaderContext context{ProgramFolder(folder.Path()),
                                  site.BaseUrl(),
                                  csv,
                                  stop,
                                  0,
                                  FetchLimits{std::chrono::seconds(5), std::chrono::seconds(5)}};
        context.rowWritten = [this] { ++rows; };
        return context;
    }

    // A golden row holds BASE_URL where the site's address goes.
    std::string Golden(const std::string& fixture) const {
        return ReplaceAll(site.Fixture(fixture), "BASE_URL", site.BaseUrl());
    }

    // The row of a page that gave nothing: shop ID, intro and address only.
    std::string EmptyPageRow(std::string_view shopId, std::string_view intro, std::string_view url) const {
        ShopRecord record;
        record[kColShopId] = shopId;
        record[kColIntro] = intro;
        record[kColDetailUrl] = url;
        return FormatShopRow(record);
    }

    test::TestSite site;
    test::TempFolder folder;
    std::ostringstream csv;
    int rows = 0; // rowWritten calls
};

TEST_F(ShopPageTest, PagesGiveTheirGoldenRows) {
    const struct {
        const char* piece;
        const char* fixture;
        const char* intro; // UTF-8
        const char* golden;
    } cases[] = {
        {"str0123", "shop/full.html", "  炭火で焼く&amp;こだわりの焼き鳥。\t ", "shop/full.csv"},
        {"str9", "shop/notice.html", "掲載休止中", "shop/notice.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = std::string("/") + c.piece + "/";
        site.ServeFile(path, c.fixture);
        site.ClearRequests();
        csv.str("");
        rows = 0;

        const NeverStop stop;
        EXPECT_TRUE(ReadShopPage(Context(stop), c.piece, Sj(c.intro)));

        EXPECT_EQ(csv.str(), Golden(c.golden));
        EXPECT_EQ(rows, 1);
        ASSERT_EQ(site.RequestCount(), 1u);
        EXPECT_EQ(site.Requests()[0].path, path);
        // The page stays on disk until the next fetch replaces it.
        EXPECT_EQ(test::ReadFile(folder.File("db/tmp.dat")), site.Fixture(c.fixture));
    }
}

TEST_F(ShopPageTest, FailedFetchAfterAGoodPageGivesAnEmptyRow) {
    site.ServeFile("/str0123/", "shop/full.html");
    site.Drop("/Str77sTr/");
    const NeverStop stop;
    ASSERT_TRUE(ReadShopPage(Context(stop), "str0123", ""));
    const std::string firstRow = csv.str();
    ASSERT_FALSE(firstRow.empty());

    // "str" is removed from the ID in any case; the address keeps the piece as given.
    EXPECT_FALSE(ReadShopPage(Context(stop), "Str77sTr", Sj("紹介")));

    EXPECT_EQ(csv.str(), firstRow + EmptyPageRow("77", Sj("紹介"), site.Url("/Str77sTr/")));
    EXPECT_FALSE(FileExists(folder.File("db/tmp.dat")));
    EXPECT_EQ(rows, 2);
}

TEST_F(ShopPageTest, MissingOrEmptyPagesGiveEmptyRows) {
    site.ServeBody("/empty/", "");
    const NeverStop stop;
    // An unmapped path answers 404 with a body that holds none of the page's markers.
    for (const std::string piece : {"missing", "empty"}) {
        csv.str("");
        rows = 0;
        EXPECT_TRUE(ReadShopPage(Context(stop), piece, "")) << piece;
        EXPECT_EQ(csv.str(), EmptyPageRow(piece, "", site.Url("/" + piece + "/"))) << piece;
        EXPECT_EQ(rows, 1) << piece;
    }
}

TEST_F(ShopPageTest, StopBeforeTheFetchStillWritesTheRow) {
    site.ServeFile("/str0123/", "shop/full.html");
    const test::StopAfter stop(0);
    ReadShopPage(Context(stop), "str0123", Sj(" 紹介 "));
    EXPECT_EQ(csv.str(), EmptyPageRow("0123", Sj("紹介"), site.Url("/str0123/")));
    EXPECT_EQ(rows, 1);
}

} // namespace
} // namespace zbg
