// Kept in its own executable: the user-agent sequence starts with the process, so no other fetch
// may run before these.

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fetch.h"
#include "temp_folder.h"
#include "test_site.h"

namespace zbg {
namespace {

TEST(FetchAgents, FollowTheProcessWideSequence) {
    test::TestSite site;
    test::TempFolder folder;
    site.ServeBody("/page/", "page");
    const std::string url = site.Url("/page/");
    const std::string file = folder.File("db/tmp.dat");

    // One fetcher for all three, as a run has: the draws still go per page.
    PageFetcher fetcher;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(fetcher.Fetch(url, file).Answered());
    }
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("User-Agent"), kUserAgents[0]);
    EXPECT_EQ(requests[1].Header("User-Agent"), kUserAgents[0]);
    EXPECT_EQ(requests[2].Header("User-Agent"), kUserAgents[4]);

    // Two threads fetching at once take the next draws between them, none lost or repeated.
    site.ClearRequests();
    auto fetchFour = [&url](const std::string& target) {
        for (int i = 0; i < 4; ++i) {
            PageFetcher().Fetch(url, target);
        }
    };
    std::thread a(fetchFour, folder.File("a.dat"));
    std::thread b(fetchFour, folder.File("b.dat"));
    a.join();
    b.join();
    std::vector<std::string> seen;
    for (const auto& request : site.Requests()) {
        seen.push_back(request.Header("User-Agent"));
    }
    std::uint32_t state = 0;
    for (int i = 0; i < 3; ++i) {
        NextUserAgentIndex(state);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        expected.emplace_back(kUserAgents[static_cast<std::size_t>(NextUserAgentIndex(state))]);
    }
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace zbg
