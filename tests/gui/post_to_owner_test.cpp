// Work posted to the thread that owns a QObject: it runs there, in the order posted, never makes
// the poster wait, and is dropped with its object.

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "shell/post_to_owner.h"

namespace zbg::test {
namespace {

TEST(OwnerQueueTest, RunsOnTheOwnersThreadInOrderWithoutHoldingThePoster) {
    OwnerQueue owner;
    std::vector<int> ran;
    std::vector<bool> onOwner;
    constexpr int kPosts = 200;
    std::promise<void> posted;
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            owner.Post([&ran, &onOwner, i] {
                ran.push_back(i);
                onOwner.push_back(QThread::currentThread() == qApp->thread());
            });
        }
        posted.set_value();
    });
    // The owner's thread runs no event meanwhile: a poster that waited for it would never finish.
    const bool finished = posted.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the poster waited for the owner's thread";
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran.size() == static_cast<std::size_t>(kPosts); }, 20000));
    poster.join();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(onOwner, std::vector<bool>(kPosts, true));
}

TEST(OwnerQueueTest, WorkIsDroppedWhenItsObjectGoesFirst) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "object kept" : "object gone");
        auto owner = std::make_unique<OwnerQueue>();
        int runs = 0;
        std::thread poster([&owner, &runs] { owner->Post([&runs] { ++runs; }); });
        poster.join();
        if (!kept) {
            owner.reset();
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, kept ? 1 : 0);
    }
}

} // namespace
} // namespace zbg::test
