// The shop page reader against the local test site: fetch, walk and exactly one row per shop.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/retry.h"
#include "common/text.h"
#include "driven_clock.h"
#include "harvest/shop_page.h"
#include "stop_after.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

std::string Sj(std::string_view utf8) {
    return ToCp932(utf8).takeBytes();
}

class ShopPageTest : public testing::Test {
protected:
    // A context that fetches as a run does: through the polite fetcher, its waits on a driven clock.
    ShopReaderContext Context(const StopToken& stop) {
        fetcher_.emplace(FetchLimits{std::chrono::seconds(5), std::chrono::seconds(5)}, &stop);
        polite_.emplace(*fetcher_, stop, clock);
        ShopReaderContext context{ProgramFolder(folder.Path()), site.BaseUrl(), stop, 0, {}};
        context.fetch = [this](const std::string& url, std::vector<std::string>& lines) -> Result<PageOutcome> {
            return polite_->FetchLines(url, folder.File("db/tmp.dat"), lines);
        };
        context.pageDone = [this](const ShopPage& page) {
            done.push_back(std::string(page.row));
            return Ok();
        };
        return context;
    }

    // The page as the reader ends it; none of these reads fails.
    static ShopPage Read(const ShopReaderContext& context, std::string_view piece, std::string_view intro) {
        Result<ShopPage> page =
            ReadShopPage(context, Cp932::FromBytes(std::string(piece)), Cp932::FromBytes(std::string(intro)));
        EXPECT_TRUE(page.has_value()) << (page ? std::string() : page.error().text);
        return page ? std::move(page).value() : ShopPage{};
    }

    // A golden row holds BASE_URL where the site's address goes.
    std::string Golden(const std::string& fixture) const {
        return ReplaceAll(site.Fixture(fixture), "BASE_URL", site.BaseUrl());
    }

    // The row of a page that does not exist: shop ID, intro and address only.
    std::string EmptyPageRow(std::string_view shopId, std::string_view intro, std::string_view url) const {
        ShopRecord record;
        record[kColShopId] = Cp932::FromBytes(std::string(shopId));
        record[kColIntro] = Cp932::FromBytes(std::string(intro));
        record[kColDetailUrl] = Cp932::FromBytes(std::string(url));
        return std::string(FormatShopRow(record, zbg::RowForm::Cp932));
    }

    test::TestSite site;
    test::TempFolder folder;
    test::DrivenClock clock{std::chrono::system_clock::from_time_t(1'800'000'000)};
    std::vector<std::string> done; // rows handed to pageDone ("" for a missed page)

private:
    std::optional<PageFetcher> fetcher_;
    std::optional<PoliteFetcher> polite_;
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
        done.clear();

        const NeverStop stop;
        const ShopPage page = Read(Context(stop), c.piece, Sj(c.intro));

        EXPECT_EQ(page.outcome.kind, PageKind::Page);
        EXPECT_EQ(page.row, Golden(c.golden));
        EXPECT_EQ(done, std::vector<std::string>{std::string(page.row)});
        ASSERT_EQ(site.RequestCount(), 1u);
        EXPECT_EQ(site.Requests()[0].path, path);
        // The page stays on disk until the next fetch replaces it.
        EXPECT_EQ(test::ReadFile(folder.File("db/tmp.dat")), site.Fixture(c.fixture));
    }
}

TEST_F(ShopPageTest, PageTheSiteWouldNotGiveIsMissedWithoutARow) {
    // After a good page, so that nothing of it can reach the missed one.
    site.ServeFile("/str0123/", "shop/full.html");
    site.ServeFile("/str77/", "shop/full.html", 403);
    const NeverStop stop;
    ASSERT_EQ(Read(Context(stop), "str0123", "").outcome.kind, PageKind::Page);
    done.clear();

    const ShopPage page = Read(Context(stop), "str77", Sj("紹介"));

    EXPECT_EQ(page.outcome.kind, PageKind::Refused);
    EXPECT_TRUE(page.row.empty());
    // The caller still hears of it, to journal it.
    EXPECT_EQ(done, std::vector<std::string>{""});
    EXPECT_EQ(site.RequestCount(), 2u);
}

TEST_F(ShopPageTest, PagesThatDoNotExistGiveEmptyRows) {
    site.ServeBody("/empty/", "");
    site.ServeFile("/gone/", "shop/full.html", 410);
    const NeverStop stop;
    // An unmapped path answers 404 with a body that holds none of the page's markers; a 410 page
    // that holds them is still not read.
    for (const std::string piece : {"missing", "empty", "gone"}) {
        done.clear();
        const ShopPage page = Read(Context(stop), piece, "");
        EXPECT_TRUE(page.outcome.Read()) << piece;
        EXPECT_EQ(page.row, EmptyPageRow(piece, "", site.Url("/" + piece + "/"))) << piece;
        EXPECT_EQ(done, std::vector<std::string>{std::string(page.row)}) << piece;
    }
}

TEST_F(ShopPageTest, StopGivesNoRow) {
    site.ServeFile("/str0123/", "shop/full.html");
    {
        SCOPED_TRACE("before the fetch");
        const test::StopAfter stop(0);
        const ShopPage page = Read(Context(stop), "str0123", Sj(" 紹介 "));
        EXPECT_EQ(page.outcome.kind, PageKind::Stopped);
        EXPECT_TRUE(page.row.empty());
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(site.RequestCount(), 0u);
    }
    {
        SCOPED_TRACE("while the page is read");
        StopFlag stop;
        ShopReaderContext context = Context(stop);
        const PageFetch fetch = context.fetch;
        // The stop comes once the page is in: the walk over its lines ends early.
        context.fetch = [&fetch, &stop](const std::string& url, std::vector<std::string>& lines) {
            const Result<PageOutcome> outcome = fetch(url, lines);
            stop.RequestStop();
            return outcome;
        };
        const ShopPage page = Read(context, "str0123", Sj(" 紹介 "));
        EXPECT_EQ(page.outcome.kind, PageKind::Stopped);
        EXPECT_TRUE(page.row.empty());
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(site.RequestCount(), 1u);
    }
}

// Counts the pauses it is asked to wait, and waits none of them.
class CountingStop final : public StopToken {
public:
    bool StopRequested() const override { return false; }
    bool WaitFor(std::chrono::milliseconds) const override {
        ++waits;
        return false;
    }
    mutable int waits = 0;
};

// Records the probe's moments.
class Moments final : public RunProbe {
public:
    void At(RunPoint point, int search) override { seen.emplace_back(point, search); }
    std::vector<std::pair<RunPoint, int>> seen;
};

TEST_F(ShopPageTest, TheRowIsHandedOnBeforeThePauseAndAFaultEndsTheReadAtOnce) {
    site.ServeFile("/str0123/", "shop/full.html");
    const Error pageFile{ErrorKind::LocalFile, "page file"};
    const Error journal{ErrorKind::LocalFile, "journal"};
    const struct {
        const char* name;
        bool fetchFails;
        bool pageDoneFails;
        std::optional<Error> error;
        std::size_t handedOn; // rows pageDone was called with
    } cases[] = {
        {"read", false, false, std::nullopt, 1},
        {"fetch fails", true, false, pageFile, 0},
        {"row not stored", false, true, journal, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CountingStop stop;
        Moments probe;
        ShopReaderContext context = Context(stop);
        context.pauseMs = 60000;
        context.probe = &probe;
        context.search = 4;
        const PageFetch fetch = context.fetch;
        context.fetch = [&](const std::string& url, std::vector<std::string>& lines) -> Result<PageOutcome> {
            if (c.fetchFails) {
                return Failure(pageFile);
            }
            return fetch(url, lines);
        };
        std::size_t handedOn = 0;
        context.pageDone = [&](const ShopPage& page) -> Result<void> {
            ++handedOn;
            // The probe hears of the pause only once the row is stored.
            EXPECT_TRUE(probe.seen.empty());
            EXPECT_FALSE(page.row.empty());
            EXPECT_EQ(stop.waits, 0);
            if (c.pageDoneFails) {
                return Failure(journal);
            }
            return Ok();
        };

        const Result<ShopPage> page =
            ReadShopPage(context, ToCp932("str0123"), ToCp932("  炭火で焼く&amp;こだわりの焼き鳥。\t "));

        EXPECT_EQ(handedOn, c.handedOn);
        if (c.error) {
            ASSERT_FALSE(page.has_value());
            EXPECT_EQ(page.error(), *c.error);
            // Neither the pause nor the probe follow a fault.
            EXPECT_EQ(stop.waits, 0);
            EXPECT_TRUE(probe.seen.empty());
        } else {
            ASSERT_TRUE(page.has_value()) << page.error().text;
            EXPECT_EQ(page->row, Golden("shop/full.csv"));
            EXPECT_EQ(stop.waits, 1);
            EXPECT_EQ(probe.seen, (std::vector<std::pair<RunPoint, int>>{{RunPoint::ShopPause, 4}}));
        }
    }
}

} // namespace
} // namespace zbg
