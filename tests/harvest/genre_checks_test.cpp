/*
 * Tests the check-box tree of genres and sub-genres. Load turns the dish rows into nodes, each
 * genre followed by its sub-genres. CheckByClick and Toggle spread a check down to sub-genres and
 * up to genres and the all-genres box, while SetNodeCheck sets one mark without those rules.
 * GenreSelection and WriteCriteria report the result. Each case loads the same six-row tree from
 * Rows and reads the marks back as a string of '0' and '1', one per node in load order.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harvest/genre_checks.h"

namespace zbg {
namespace {

// 0 A (1 A1, 2 A2), 3 B without sub-genres, 4 C (5 C1).
std::vector<DishRow> Rows() {
    // Node indices follow row order, so A is 0, its sub-genres 1 and 2, B is 3, C is 4 and C1 is
    // 5.
    return {
        {1, "/G001/", "A"}, {1, "/G001/a1/", "A1"}, {1, "/G001/a2/", "A2"},
        {2, "/G002/", "B"}, {3, "/G003/", "C"},     {3, "/G003/c1/", "C1"},
    };
}

// One character per node in index order; e.g. checking genre A and both its sub-genres gives
// "111000".
std::string Checks(const GenreChecks& tree) {
    std::string marks;
    for (std::size_t i = 0; i < tree.Count(); ++i) {
        marks += tree.IsNodeChecked(i) ? '1' : '0';
    }
    return marks;
}

TEST(GenreChecks, LoadBuildsGenresWithTheirSubGenres) {
    GenreChecks tree;
    tree.Load(Rows());
    ASSERT_EQ(tree.Count(), 6u);
    EXPECT_EQ(tree.Node(0).parent, GenreCheckNode::kNoParent);
    EXPECT_EQ(tree.Node(0).children, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(tree.Node(2).parent, 0u);
    EXPECT_EQ(tree.Node(3).parent, GenreCheckNode::kNoParent);
    EXPECT_TRUE(tree.Node(3).children.empty());
    EXPECT_EQ(tree.Node(5).parent, 4u);
    // A sub-genre's caption comes back with a leading space, while dishId keeps the row's path as
    // given.
    EXPECT_EQ(tree.Node(5).caption, " C1");
    EXPECT_EQ(tree.Node(5).dishId, "/G003/c1/");
    // A freshly loaded tree has no node checked and the all-genres box clear.
    EXPECT_EQ(Checks(tree), "000000");
    EXPECT_FALSE(tree.ItemChecked());
}

// One scripted sequence of clicks on a freshly loaded tree, with the marks, box and selection it
// must end with.
struct ClickCase {
    const char* name;
    bool allFirst;           // the all-genres box checked before the clicks
    std::vector<int> clicks; // >= 0: CheckByClick(i); < 0: the user clears node -i-1
    std::string checks;      // node checks afterwards
    bool item;               // the all-genres box afterwards
    // The indices GenreSelection must return: checked genres, plus checked sub-genres whose genre
    // is unchecked.
    std::vector<int> selection;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class GenreClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(GenreClicks, PropagateAndSelectAsTheWindowDoes) {
    const ClickCase& c = GetParam();
    GenreChecks tree;
    tree.Load(Rows());
    if (c.allFirst) {
        tree.SetItemChecked(true);
    }
    for (int click : c.clicks) {
        // A negative value k clears node -k-1 through Toggle(…, false) rather than a click; e.g.
        // -2 clears node 1, A1.
        if (click >= 0) {
            tree.CheckByClick(static_cast<std::size_t>(click));
        } else {
            tree.Toggle(static_cast<std::size_t>(-click - 1), false);
        }
    }
    EXPECT_EQ(Checks(tree), c.checks);
    EXPECT_EQ(tree.ItemChecked(), c.item);
    EXPECT_EQ(tree.GenreSelection(), c.selection);
}

// Case names double as test names through the last lambda. In "sub_genres_of_two_genres", C1 is
// C's only sub-genre, so clicking it also checks C; the selection is then the lone A1 plus genre
// C, {1, 4}.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenreClicks,
    ::testing::Values(ClickCase{"nothing", false, {}, "000000", false, {}},
                      ClickCase{"genre_checks_its_sub_genres", false, {0}, "111000", false, {0}},
                      ClickCase{"last_sub_genre_checks_genre", false, {1, 2}, "111000", false, {0}},
                      ClickCase{"sub_genre_alone", false, {1}, "010000", false, {1}},
                      ClickCase{"sub_genres_of_two_genres", false, {1, 5}, "010011", false, {1, 4}},
                      ClickCase{"checked_node_clicked_again_stays", false, {0, 0, 1}, "111000", false, {0}},
                      // Every sub-genre checked: the box follows although genre B is not checked.
                      ClickCase{"all_sub_genres_check_the_box", false, {1, 2, 5}, "111011", true, {0, 4}},
                      ClickCase{"genre_without_sub_genres", false, {3}, "000100", false, {3}},
                      ClickCase{"all_box_checks_every_node", true, {}, "111111", true, {0, 3, 4}},
                      ClickCase{"clearing_a_sub_genre_clears_genre_and_box", true, {-2}, "001111", false, {2, 3, 4}}),
    [](const ::testing::TestParamInfo<ClickCase>& instance) { return std::string(instance.param.name); });

TEST(GenreChecks, ClearingANodeClearsItsSubGenresAndTheBox) {
    GenreChecks tree;
    tree.Load(Rows());
    tree.Toggle(0, true);
    tree.Toggle(4, true);
    EXPECT_EQ(Checks(tree), "111011");
    EXPECT_TRUE(tree.ItemChecked());
    // Clearing A takes A1, A2 and the box with it, leaving C and C1 as they were.
    tree.Toggle(0, false);
    EXPECT_EQ(Checks(tree), "000011");
    EXPECT_FALSE(tree.ItemChecked());
    EXPECT_EQ(tree.GenreSelection(), (std::vector<int>{4}));
}

// Checks set one by one without the rules, as a settings file restores them.
TEST(GenreChecks, SelectionTakesGenresAndTheSubGenresOfUncheckedGenres) {
    struct Case {
        const char* checked; // one character per node
        std::vector<int> selection;
    };
    // A checked genre stands for its sub-genres in the selection, and a sub-genre counts only
    // under an unchecked genre. E.g. "011101" gives A1 and A2 (A unchecked), B, and C1 under
    // unchecked C: {1, 2, 3, 5}.
    const Case cases[] = {
        {"000000", {}},           {"110000", {0}}, // a genre and one of its sub-genres: the genre only
        {"111000", {0}},          {"000001", {5}}, // a sub-genre under an unchecked genre
        {"011101", {1, 2, 3, 5}}, {"100101", {0, 3, 5}}, {"100110", {0, 3, 4}}, {"111111", {0, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checked);
        GenreChecks tree;
        tree.Load(Rows());
        for (std::size_t i = 0; i < tree.Count(); ++i) {
            tree.SetNodeCheck(i, c.checked[i] == '1');
        }
        EXPECT_EQ(tree.GenreSelection(), c.selection);
        // SetNodeCheck never moves the box, not even when every node is set as in "111111".
        EXPECT_FALSE(tree.ItemChecked());
    }
}

TEST(GenreChecks, WriteCriteriaGivesTheBoxEveryNodeAndTheSelection) {
    GenreChecks tree;
    tree.Load(Rows());
    tree.CheckByClick(1);
    tree.CheckByClick(3);
    CrawlCriteria criteria;
    criteria.nodes.push_back({"/old/", "old"});
    // WriteCriteria replaces the criteria's node list rather than appending to it: the stale
    // "/old/" entry is gone and exactly six nodes remain.
    tree.WriteCriteria(criteria);
    EXPECT_FALSE(criteria.allGenres);
    EXPECT_EQ(criteria.genreSelection, (std::vector<int>{1, 3}));
    ASSERT_EQ(criteria.nodes.size(), 6u);
    EXPECT_EQ(criteria.nodes[0].dishId, "/G001/");
    EXPECT_EQ(criteria.nodes[5].caption, " C1");
    // With the box checked, allGenres is set, and a second write still leaves six nodes, not
    // twelve.
    tree.SetItemChecked(true);
    tree.WriteCriteria(criteria);
    EXPECT_TRUE(criteria.allGenres);
    EXPECT_EQ(criteria.nodes.size(), 6u);
}

TEST(GenreChecks, EmptyTreeSelectsNothingEvenWithTheBoxChecked) {
    GenreChecks tree;
    tree.Load({});
    tree.SetItemChecked(true);
    EXPECT_EQ(tree.Count(), 0u);
    // With no nodes there is nothing to select, so the checked box alone yields an empty
    // selection.
    EXPECT_TRUE(tree.GenreSelection().empty());
}

} // namespace
} // namespace zbg
