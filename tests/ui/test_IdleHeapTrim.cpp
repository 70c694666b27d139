// Memory freed by a burst of work goes back to the system once the event loop waits: one trim
// per arming, never before the loop waits, and never one per turn of the loop.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "tests/support/IdleMemory.h"
#include "ui/IdleHeapTrim.h"

namespace {

using zandrel::test::AnonymousResidentKilobytes;
using zandrel::test::FreedHeap;
using zandrel::test::IdleFor;
using zandrel::test::IdleUntil;
using zandrel::ui::IdleHeapTrim;

TEST(IdleHeapTrimTest, TrimsOnceWhenTheLoopNextWaitsAndOncePerArming) {
    int trims = 0;
    IdleHeapTrim trim([&] { ++trims; });  // counts instead of touching the allocator
    IdleFor(50);
    EXPECT_EQ(trims, 0) << "not armed";

    trim.Arm();
    trim.Arm();  // a second arming before the trim changes nothing
    EXPECT_EQ(trims, 0) << "the loop has not waited yet";
    EXPECT_TRUE(IdleUntil([&] { return trims > 0; }));
    IdleFor(100);
    EXPECT_EQ(trims, 1);

    trim.Arm();
    EXPECT_TRUE(IdleUntil([&] { return trims > 1; }));
    IdleFor(100);
    EXPECT_EQ(trims, 2);
}

TEST(IdleHeapTrimTest, ArmedForAWindowTrimsOnlyAfterItsFirstPaint) {
    int trims = 0;
    IdleHeapTrim trim([&] { ++trims; });  // counts instead of touching the allocator
    QWidget window;
    window.resize(100, 100);
    trim.ArmAfterFirstPaint(&window);
    IdleFor(100);
    EXPECT_EQ(trims, 0) << "not painted yet";

    window.show();
    EXPECT_TRUE(IdleUntil([&] { return trims > 0; }));
    window.repaint();
    IdleFor(100);
    EXPECT_EQ(trims, 1) << "later paints arm nothing";
}

TEST(IdleHeapTrimTest, GivesFreedHeapBackToTheSystem) {
    if (!zandrel::test::kHeapTrimObservable) GTEST_SKIP() << "the allocator is not glibc's";
    constexpr int kFreedKb = 32 * 1024;
    IdleHeapTrim trim;
    const long before = AnonymousResidentKilobytes();
    FreedHeap freed(kFreedKb);
    const long held = AnonymousResidentKilobytes();
    ASSERT_GT(held - before, kFreedKb / 2) << "freeing alone gives the pages back here";

    trim.Arm();
    EXPECT_TRUE(IdleUntil([&] { return AnonymousResidentKilobytes() < held - kFreedKb / 2; }))
        << "held " << held << " kB, now " << AnonymousResidentKilobytes() << " kB";
}

}  // namespace
