// Region algebra checked against a plain pixel set.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "platform/gfx/geometry.h"

namespace {

using gfx::Rect;
using gfx::Region;
using Pixels = std::set<std::pair<int, int>>;  // (y, x), so rows come in order

// Checks Region against a plain set of pixels, a model simple enough that each operation is a
// short loop. One direction turns rectangles and regions into pixel sets, which also reveals
// overlapping rectangles; the other rebuilds a region from its pixels, to show that equal areas
// give equal regions. Fixed tables cover the known merging and splitting cases, and a random test
// then applies the same steps to a region and its model side by side. The model after one step is
// the input of the next, so both must change in every step.
Pixels pixelsOf(const Rect& r) {
    Pixels result;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            result.insert({y, x});
    return result;
}

Pixels pixelsOf(const Region& region) {
    Pixels result;
    // merge leaves pixels that are already present behind, so a pixel covered by two rectangles
    // counts once. The overlap check in wellFormed depends on this.
    for (const Rect& r : region.rects())
        result.merge(pixelsOf(r));
    return result;
}

// The rectangles are non-empty and never overlap.
::testing::AssertionResult wellFormed(const Region& region) {
    long long area = 0;
    for (const Rect& r : region.rects()) {
        // An empty rectangle adds neither area nor pixels, so the comparison below would not
        // notice it.
        if (r.isEmpty())
            return ::testing::AssertionFailure() << "empty rectangle in region";
        area += static_cast<long long>(r.width()) * r.height();
    }
    // Two 2 x 2 rectangles sharing one pixel have a summed area of 8 but only 7 distinct pixels.
    if (area != static_cast<long long>(pixelsOf(region).size()))
        return ::testing::AssertionFailure() << "rectangles overlap";
    return ::testing::AssertionSuccess();
}

// The same pixels built another way: one rectangle per run of each row.
Region rowByRow(const Pixels& pixels) {
    Region result;
    for (auto it = pixels.begin(); it != pixels.end();) {
        const auto [y, x0] = *it;
        int x1 = x0 + 1;
        // The set is ordered by row and then column, so a run ends at the first gap or at the next
        // row. Pixels 0, 1 and 3 of row 2 give {0, 2, 2, 3} and {3, 2, 4, 3}.
        for (++it; it != pixels.end() && *it == std::pair{y, x1}; ++it)
            ++x1;
        result.unite(Rect{x0, y, x1, y + 1});
    }
    return result;
}

struct RegionCase {
    const char* name;
    Region region;
    std::vector<Rect> expected;
};

Region make(std::initializer_list<Rect> unite, std::initializer_list<Rect> subtract = {}) {
    Region r;
    for (const Rect& u : unite)
        r.unite(u);
    for (const Rect& s : subtract)
        r.subtract(s);
    return r;
}

TEST(Region, OperationsGiveCanonicalRectangles) {
    Region intersected = make({{0, 0, 10, 10}, {20, 0, 30, 10}});
    intersected.intersect(Rect{5, 5, 25, 20});
    Region translated = make({{0, 0, 2, 2}});
    translated.translate(3, -1);
    Region cleared = make({{0, 0, 2, 2}});
    cleared.intersect(Rect{5, 5, 6, 6});

    // The expected lists run in bands from top to bottom, and from left to right within a band,
    // with a new band wherever the covered columns change. {0, 0, 4, 4} with {2, 2, 6, 6}
    // therefore splits at y = 2 and y = 4, and the middle band spans 0 to 6.
    const RegionCase cases[] = {
        {"touching side by side merge", make({{0, 0, 5, 5}, {5, 0, 10, 5}}), {{0, 0, 10, 5}}},
        {"stacked equal widths merge", make({{0, 0, 5, 5}, {0, 5, 5, 9}}), {{0, 0, 5, 9}}},
        {"overlap counted once",
         make({{0, 0, 4, 4}, {2, 2, 6, 6}}),
         {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
        {"contained rect adds nothing", make({{0, 0, 10, 10}, {2, 2, 4, 4}}), {{0, 0, 10, 10}}},
        {"empty rect ignored", make({{0, 0, 3, 3}, {5, 5, 5, 9}}), {{0, 0, 3, 3}}},
        {"hole punched",
         make({{0, 0, 6, 6}}, {{2, 2, 4, 4}}),
         {{0, 0, 6, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {0, 4, 6, 6}}},
        {"subtract everything", make({{0, 0, 6, 6}}, {{-1, -1, 7, 7}}), {}},
        {"subtract disjoint", make({{0, 0, 6, 6}}, {{6, 0, 9, 9}}), {{0, 0, 6, 6}}},
        {"intersect two parts", intersected, {{5, 5, 10, 10}, {20, 5, 25, 10}}},
        {"intersect to nothing", cleared, {}},
        {"translate", translated, {{3, -1, 5, 1}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the lists themselves, so the right area cut up differently or listed in another
        // order also fails.
        EXPECT_EQ(c.region.rects(), c.expected);
        EXPECT_TRUE(wellFormed(c.region));
    }
}

TEST(Region, BoundsAndContains) {
    const Region region = make({{2, 3, 4, 5}, {10, 1, 12, 2}});
    EXPECT_EQ(region.bounds(), (Rect{2, 1, 12, 5}));
    EXPECT_TRUE(region.contains({2, 3}));
    EXPECT_TRUE(region.contains({11, 1}));
    EXPECT_FALSE(region.contains({4, 3}));  // right edge is exclusive
    EXPECT_FALSE(region.contains({5, 2}));  // inside the bounds, outside both parts
    EXPECT_EQ(Region().bounds(), Rect{});
}

TEST(Region, SamePixelsCompareEqualWhateverTheOrderOfOperations) {
    // The same 8 x 8 square, once from left and right halves and once from lower and upper halves.
    Region a = make({{0, 0, 4, 8}, {4, 0, 8, 8}});
    Region b = make({{0, 4, 8, 8}, {0, 0, 8, 4}});
    EXPECT_EQ(a, b);
    a.subtract(Rect{2, 2, 6, 6});
    // Takes out in two halves, split at y = 4, the hole that was cut from the other region in one
    // piece.
    b.subtract(Rect{2, 2, 6, 4});
    b.subtract(Rect{2, 4, 6, 6});
    EXPECT_EQ(a, b);
}

// Random sequences of every operation agree with a pixel-set model.
TEST(Region, RandomOperationsMatchPixelModel) {
    // The fixed seed repeats the same sequence on every run with the same standard library, so a
    // reported round and step can be reproduced.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(-3, 20);
    std::uniform_int_distribution<int> operation(0, 6);
    auto randomRect = [&] {
        const int x0 = coordinate(random), x1 = coordinate(random);
        const int y0 = coordinate(random), y1 = coordinate(random);
        // Sorting the corners avoids inverted rectangles, but two equal coordinates still give an
        // empty one, so empty operands are tested too.
        return Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    };
    for (int round = 0; round < 100; ++round) {
        Region region;
        Pixels model;
        for (int step = 0; step < 8; ++step) {
            const Rect r = randomRect();
            const Pixels rp = pixelsOf(r);
            Region other = make({randomRect(), randomRect()});
            const Pixels op = pixelsOf(other);
            Pixels next;
            switch (operation(random)) {
                case 0:
                case 1:
                    region.unite(r);
                    next = model;
                    next.insert(rp.begin(), rp.end());
                    break;
                case 2:
                    region.subtract(r);
                    for (const auto& p : model)
                        if (!rp.count(p))
                            next.insert(p);
                    break;
                case 3:
                    region.intersect(r);
                    for (const auto& p : model)
                        if (rp.count(p))
                            next.insert(p);
                    break;
                case 4:
                    region.subtract(other);
                    for (const auto& p : model)
                        if (!op.count(p))
                            next.insert(p);
                    break;
                case 5:
                    region.unite(other);
                    // Uniting with a region and then intersecting with it leaves exactly that
                    // region, whatever was there before, so the model simply becomes its pixels.
                    region.intersect(other);
                    next = op;
                    break;
                case 6: {
                    const Rect many[] = {r, randomRect(), randomRect()};
                    // Passes all three rectangles in one call, while the model adds them one at a
                    // time, so the two ways of uniting have to agree.
                    region.unite(many);
                    next = model;
                    for (const Rect& m : many)
                        next.merge(pixelsOf(m));
                    break;
                }
            }
            model = std::move(next);
            ASSERT_EQ(pixelsOf(region), model) << "round " << round << " step " << step;
            ASSERT_TRUE(wellFormed(region));
            // Equal pixels are not enough: the rectangles reached through up to eight steps must
            // equal those of a region freshly built from the model.
            ASSERT_EQ(region, rowByRow(model)) << "canonical form depends on history";
        }
    }
}

}  // namespace
