/*
 * Checks the lookup of game drivers by name, their saturating addition and the conditions for
 * reading a game's memory. The last test drives a helper process through TDriverRun: each step
 * changes the helper's memory, then waits for further inspections before the results are checked.
 */
#include "launch/gamedrivers.h"

#include "tests/launch/driver_run.h"

#include <gtest/gtest.h>

using namespace zul;
using namespace zul::test;

TEST(GameDrivers, FindsDriversByNameInAnyCase)
{
    TZULGameDrivers drivers;
    ASSERT_NE(drivers.GetDriver("UDoom"), nullptr);
    ASSERT_NE(drivers.GetDriver("DOOM2"), nullptr);
    EXPECT_EQ(drivers.GetDriver("quake"), nullptr);
    EXPECT_EQ(drivers.GetDriver(""), nullptr);

    auto udoom = drivers.GetDriver("UDOOM")(30);
    auto doom2 = drivers.GetDriver("doom2")(30);
    EXPECT_NE(dynamic_cast<TUDoom *>(udoom.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TDoom2 *>(udoom.get()), nullptr);
    EXPECT_NE(dynamic_cast<TDoom2 *>(doom2.get()), nullptr);
    EXPECT_EQ(udoom->Interval(), 30);
    // Cheats are never allowed.
    udoom->SetAllowCheats(true);
    EXPECT_FALSE(udoom->AllowCheats());
}

TEST(GameDrivers, SaturatedAddStaysInRange)
{
    // The true sum, 2147483700, is 53 above the largest int, so it is clamped.
    EXPECT_EQ(SaturatedAdd(2147483600, 100), 2147483647);
    EXPECT_EQ(SaturatedAdd(-2147483600, -100), -2147483647 - 1);
    EXPECT_EQ(SaturatedAdd(40, -50), -10);
}

// The game is read only once the program's memory block is found: the
// process must be DOSBox, the address set and the byte there an "M".
TEST(GameDrivers, ReadsTheGameOnlyOnceTheDOSProgramIsFound)
{
    const std::string level = "w 2270796 1\nw 2573740 100\ns 2575432 E1M1\n";
    {
        // The helper's block already opens with "M" here, so only the DOSBox flag holds the driver
        // back.
        TDriverRun run({.DOSBox = false});
        ASSERT_TRUE(run.Start());
        run.SetAddress();
        ASSERT_TRUE(run.Step(level));
        EXPECT_EQ(run.AddressSetEvents, 0);
        EXPECT_EQ(run.Live(), "");
    }
    TDriverRun run({});
    ASSERT_TRUE(run.Start());
    // 88 is "X" and replaces the "M" the helper starts with; 77 below puts it back.
    ASSERT_TRUE(run.Step("b 0 88\n" + level));
    EXPECT_EQ(run.AddressSetEvents, 0); // no address yet
    run.SetAddress();
    ASSERT_TRUE(run.Settle());
    EXPECT_EQ(run.AddressSetEvents, 0); // no "M" there
    EXPECT_EQ(run.Live(), "");
    ASSERT_TRUE(run.Step("b 0 77\n"));
    EXPECT_EQ(run.AddressSetEvents, 1);
    // Gives the driver more inspections to read the level after finding the block.
    ASSERT_TRUE(run.Settle());
    EXPECT_EQ(run.LiveData()->GetStringValue("MapName"), "E1M1");
}
