/*
 * Checks Result<T> and Result<void>, which hold either a value or an Error of a kind and a text;
 * Failure(...) builds the error side for any Result and Ok() the empty success. Parse and Check
 * produce results the way callers would. The tests read values through *, -> and value(), errors
 * through error(), and cover value types that could be confused with the error side: a bool that
 * is false, a std::string with the same text as an error, and a move-only pointer.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/result.h"

namespace zbg {
namespace {

// Accepts only a non-empty run of ASCII digits; "4x" fails as Input with a text that ends in the
// rejected input.
Result<int> Parse(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return Failure(ErrorKind::Input, "数字ではありません: " + text);
    }
    return std::stoi(text);
}

Result<void> Check(bool fine) {
    if (!fine) {
        return Failure(ErrorKind::LocalFile, "書き込めませんでした");
    }
    return Ok();
}

TEST(ResultTest, HoldsTheValueOrTheError) {
    const Result<int> good = Parse("42");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 42);

    const Result<int> bad = Parse("4x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (Error{ErrorKind::Input, "数字ではありません: 4x"}));
}

TEST(ResultTest, VoidResultCarriesOnlyTheError) {
    EXPECT_TRUE(Check(true).has_value());
    const Result<void> failed = Check(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::LocalFile);
    EXPECT_EQ(failed.error().text, "書き込めませんでした");
}

// A failed Result<bool> handed on as it is stays failed, also when returned from a const local.
Result<bool> HandOn(bool fails) {
    // Both branches are made Result<bool> so the conditional has a single type; Failure and false
    // on their own would not.
    const Result<bool> found = fails ? Result<bool>(Failure(ErrorKind::Database, "locked")) : Result<bool>(false);
    if (!found) {
        // Returning the failed Result as a whole keeps its error; only the success path turns into
        // a bare bool.
        return found;
    }
    return *found;
}

TEST(ResultTest, AFailedBoolResultHandedOnStaysFailed) {
    const Result<bool> failed = HandOn(true);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "locked");
    const Result<bool> fine = HandOn(false);
    ASSERT_TRUE(fine.has_value());
    EXPECT_FALSE(*fine);
}

TEST(ResultTest, MovesAValueThatCannotBeCopied) {
    Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
    ASSERT_TRUE(made);
    // value() on an rvalue hands out the pointer by move, since a unique_ptr cannot be copied.
    std::unique_ptr<int> taken = std::move(made).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

TEST(ResultTest, AStringValueIsNeverTakenForAnError) {
    const Result<std::string> text = std::string("ok");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 2u);
    // Failure also accepts a ready Error; "ok" on both sides shows that the text does not decide
    // which side a Result holds.
    const Result<std::string> failed = Failure(Error{ErrorKind::Site, "ok"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "ok");
}

} // namespace
} // namespace zbg
