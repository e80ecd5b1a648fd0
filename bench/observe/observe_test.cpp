// Tests of the observer's bookkeeping: rectangle arithmetic, the split of
// damage among stacked windows, the "fully painted" rule, and the reading of
// smaps_rollup.
#include <gtest/gtest.h>

#include "bench/observe/process.h"
#include "bench/observe/region.h"
#include "bench/observe/window_tracker.h"

namespace observe {
namespace {

TEST(Region, SubtractAndAddKeepExactArea) {
    Region region(Rect{0, 0, 10, 10});
    region.subtract(Rect{2, 2, 4, 4});  // a hole in the middle
    EXPECT_EQ(region.area(), 100 - 16);
    // Columns 0 to 2 and beyond; four pixels of column 2 were in the hole.
    region.subtract(Rect{-5, -5, 8, 30});
    EXPECT_EQ(region.area(), 100 - 16 - (30 - 4));

    Region sum;
    sum.add(Rect{0, 0, 10, 10});
    sum.add(Rect{5, 5, 10, 10});  // overlaps 25 pixels
    sum.add(Rect{0, 0, 10, 10});  // already covered
    sum.add(Rect{20, 20, 0, 5});  // empty
    EXPECT_EQ(sum.area(), 175);
    EXPECT_EQ(sum.intersected(Rect{0, 0, 6, 6}).area(), 36);
}

class TrackerTest : public ::testing::Test {
  protected:
    WindowTracker tracker{Rect{0, 0, 1024, 768}, PaintRule::AnyDamage};
    Clock::time_point t0 = Clock::now();
    Clock::time_point t1 = t0 + std::chrono::milliseconds(1);
    Clock::time_point t2 = t0 + std::chrono::milliseconds(2);

    void mapWindow(WindowId id, Rect rect, const char* name, Clock::time_point when) {
        tracker.created(id, rect);
        tracker.named(id, name);
        tracker.mapped(id, when);
    }
};

TEST_F(TrackerTest, DamageGoesToTheTopmostWindowShowingIt) {
    mapWindow(1, Rect{25, 25, 385, 175}, "Tamsery", t0);
    mapWindow(2, Rect{31, 49, 285, 170}, "Modeless Dialog", t0);
    tracker.markDamage(1);
    // Spans the dialog and the frame's right part that the dialog leaves free.
    tracker.damaged(Rect{300, 60, 50, 10}, t1);
    EXPECT_EQ(tracker.find(1)->damageSinceMark.area(), 34 * 10);
    EXPECT_EQ(tracker.find(2)->painted.area(), 16 * 10);

    // Restacked under the frame, the dialog shows less and gets less.
    tracker.configured(2, Rect{31, 49, 285, 170}, 0);
    tracker.markDamage(1);
    tracker.damaged(Rect{300, 60, 50, 10}, t1);
    EXPECT_EQ(tracker.find(1)->damageSinceMark.area(), 50 * 10);
}

TEST_F(TrackerTest, PaintedOnlyWhenAllOfTheVisiblePartIsCovered) {
    mapWindow(1, Rect{25, 25, 385, 175}, "Tamsery", t0);
    tracker.damaged(Rect{25, 25, 385, 100}, t1);
    EXPECT_EQ(tracker.paintedSince("Tamsery", t0), nullptr);
    tracker.damaged(Rect{25, 125, 385, 75}, t2);
    const TopLevel* frame = tracker.paintedSince("Tamsery", t0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(*frame->paintedAt, t2);
    EXPECT_EQ(tracker.paintedSince("Tamsery", t1), nullptr);  // mapped before t1

    // A window partly off screen and partly under another is painted once
    // what shows of it is.
    mapWindow(3, Rect{900, 700, 285, 170}, "Cover", t0);
    mapWindow(4, Rect{800, 600, 285, 170}, "Partial", t0);
    tracker.configured(3, Rect{900, 700, 285, 170}, 4);  // now on top of 4
    tracker.damaged(Rect{800, 600, 224, 100}, t1);
    EXPECT_EQ(tracker.paintedSince("Partial", t0), nullptr);
    tracker.damaged(Rect{800, 700, 100, 68}, t2);
    EXPECT_NE(tracker.paintedSince("Partial", t0), nullptr);
}

TEST_F(TrackerTest, HiddenWindowsTakeNoDamageAndAMapStartsAfresh) {
    mapWindow(1, Rect{25, 25, 385, 175}, "Tamsery", t0);
    mapWindow(2, Rect{75, 27, 285, 170}, "Modal Dialog", t0);
    tracker.damaged(Rect{75, 27, 285, 170}, t0);
    ASSERT_NE(tracker.paintedSince("Modal Dialog", t0), nullptr);

    tracker.unmapped(2);
    tracker.markDamage(1);
    tracker.damaged(Rect{75, 27, 285, 170}, t1);  // the frame repaints under it
    EXPECT_EQ(tracker.find(1)->damageSinceMark.area(), 285 * 170);
    EXPECT_EQ(tracker.paintedSince("Modal Dialog", t0), nullptr);

    tracker.mapped(2, t2);
    EXPECT_EQ(tracker.paintedSince("Modal Dialog", t0), nullptr);
    tracker.destroyed(2);
    EXPECT_EQ(tracker.find(2), nullptr);
}

TEST_F(TrackerTest, AClientInAFrameTakesTheFramesPlace) {
    mapWindow(1, Rect{25, 25, 385, 175}, "Tamsery", t0);
    tracker.created(2, Rect{500, 300, 285, 170});
    tracker.named(2, "Modeless Dialog");
    tracker.created(3, Rect{0, 0, 1, 1});  // the frame, made on top of both
    tracker.adopt(3, 2);
    EXPECT_EQ(tracker.find(3), nullptr);
    EXPECT_EQ(tracker.stack(), (std::vector<WindowId>{1, 2}));
    tracker.configured(2, Rect{30, 30, 285, 170}, 1);
    tracker.mapped(2, t1);
    tracker.damaged(Rect{30, 30, 285, 170}, t2);
    const TopLevel* dialog = tracker.paintedSince("Modeless Dialog", t1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->id, 2u);
    // Inside the frame it moves without changing its place.
    tracker.moved(2, Rect{31, 31, 285, 170});
    EXPECT_EQ(tracker.stack(), (std::vector<WindowId>{1, 2}));
    tracker.markDamage(1);
    tracker.damaged(Rect{30, 30, 1, 170}, t2);
    EXPECT_EQ(tracker.find(1)->damageSinceMark.area(), 170) << "uncovered by the move";
}

TEST_F(TrackerTest, AfterExposeIgnoresTheServersBackgroundFill) {
    WindowTracker strict(Rect{0, 0, 1024, 768}, PaintRule::AfterExpose);
    strict.created(1, Rect{31, 49, 285, 170});
    strict.named(1, "Modeless Dialog");
    strict.mapped(1, t0);
    strict.damaged(Rect{31, 49, 285, 170}, t0);  // the background, before Expose
    EXPECT_EQ(strict.paintedSince("Modeless Dialog", t0), nullptr);
    strict.exposed(1);
    strict.damaged(Rect{31, 49, 285, 100}, t1);
    EXPECT_EQ(strict.paintedSince("Modeless Dialog", t0), nullptr);
    strict.exposed(1);  // a later Expose starts nothing afresh
    strict.damaged(Rect{31, 149, 285, 70}, t2);
    const TopLevel* dialog = strict.paintedSince("Modeless Dialog", t0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(*dialog->paintedAt, t2);

    strict.unmapped(1);
    strict.mapped(1, t2);  // a new map waits for a new Expose
    strict.damaged(Rect{31, 49, 285, 170}, t2);
    EXPECT_EQ(strict.paintedSince("Modeless Dialog", t0), nullptr);
}

TEST(SmapsRollup, ReadsTheFiguresAndRejectsBrokenText) {
    const char* text =
        "55d0c0000000-7ffd5c5fe000 ---p 00000000 00:00 0                          [rollup]\n"
        "Rss:                4096 kB\n"
        "Pss:                1234 kB\n"
        "Pss_Anon:            700 kB\n"
        "Shared_Clean:       2000 kB\n"
        "Private_Clean:       100 kB\n"
        "Private_Dirty:       900 kB\n";
    const auto use = parseSmapsRollup(text);
    ASSERT_TRUE(use.has_value());
    EXPECT_EQ(use->rss, 4096 * 1024);
    EXPECT_EQ(use->pss, 1234 * 1024);
    EXPECT_EQ(use->privateBytes, 1000 * 1024);

    EXPECT_FALSE(parseSmapsRollup("Rss: 4096 kB\nPss: 1 kB\nPrivate_Clean: 1 kB\n"));
    EXPECT_FALSE(
        parseSmapsRollup("Rss: 40x6 kB\nPss: 1 kB\nPrivate_Clean: 1 kB\nPrivate_Dirty: 1 kB\n"));
    EXPECT_FALSE(parseSmapsRollup(""));
}

}  // namespace
}  // namespace observe
