/*
 * Plays scripted games against the Doom statistics drivers and checks the live data and the
 * uploads they produce. The tests build text commands that write values at fixed memory offsets,
 * and TDriverRun feeds them in steps, so a driver sees the memory change as it would during play.
 * A run has to be started and given its address before the first step, and a level begins with
 * FirstLevel. What is written together in one step is judged together, so the grouping of the
 * writes is part of each test. A change of the game state ends the level, and the tests then
 * compare the counters with the numbers they wrote.
 */
#include "launch/doom2.h"
#include "launch/udoom.h"

#include "tests/launch/driver_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace zul;
using namespace zul::test;

namespace {

// Where Ultimate Doom keeps things; Doom II has all of it 5076 bytes lower.
struct TLayout {
    // Zero stands for Ultimate Doom and 5076 for Doom II. The map name, for example, lies at
    // 2575432 in the first and at 2575432 - 5076 = 2570356 in the second.
    uint32_t shift = 0;
    uint32_t At(uint32_t udoom) const { return udoom - shift; }
    uint32_t map() const { return At(2575432); }
    uint32_t health() const { return At(2573740); }
    uint32_t armor() const { return At(2573704); }
    uint32_t frags() const { return At(2573956); }
    uint32_t bullets() const { return At(2573024); }
    uint32_t shells() const { return At(2573056); }
    uint32_t weapon() const { return At(2573384); }
    uint32_t lastmsg() const { return At(2574252); }
    // Holds the user's slot counted from 0, while the slot arguments below count from 1: index 0
    // belongs to pKills(1).
    uint32_t playerIndex() const { return At(2270784); }
    // The players' records lie 280 bytes apart. Slot 4 gives 2269608 + 3 * 280 = 2270448, the
    // value the offset test expects for pKills[3].
    uint32_t pKills(int slot) const { return At(2269608 + 280 * (slot - 1)); }
    uint32_t pSecrets(int slot) const { return At(2269616 + 280 * (slot - 1)); }
    // Start of a row of four 4-byte counts, one for each opponent slot. The count of slot 1
    // against slot 2 is at pFrags(1) + 4, and the one against itself at pFrags(1).
    uint32_t pFrags(int slot) const { return At(2269500 + 280 * (slot - 1)); }
    // First of four 4-byte flags, one for each slot, so slot 2 is 4 bytes further on.
    uint32_t pInGame() const { return At(2270524); }
    uint32_t gamestate() const { return At(2270808); }
    uint32_t gamemap() const { return At(2270796); }
};

// Helper commands.
std::string W(uint32_t offset, long long value)
{
    // The newline ends the command, so several can be joined with + and given to one step. The
    // wide parameter lets both -32768 and 65535 pass through as written.
    return "w " + std::to_string(offset) + " " + std::to_string(value) + "\n";
}
std::string B(uint32_t offset, long long value)
{
    return "b " + std::to_string(offset) + " " + std::to_string(value) + "\n";
}
std::string D(uint32_t offset, long long value)
{
    return "d " + std::to_string(offset) + " " + std::to_string(value) + "\n";
}
std::string S(uint32_t offset, const std::string &text)
{
    // The text comes last and may hold spaces, as map names do, but a newline in it would start
    // another command.
    return "s " + std::to_string(offset) + " " + text + "\n";
}

// A level loaded with a living player in the given slot (0-based). The name
// comes last: the driver may look in between the writes.
std::string FirstLevel(const TLayout &l, const std::string &name = "E1M1: Hangar", int mapNum = 1, int slot = 0)
{
    // Shells, armor, kills and frags are not written, so a test that needs them sets them itself.
    // The slot is passed on unchecked, which the garbage test uses.
    return W(l.gamemap(), mapNum) + W(l.health(), 100) + W(l.bullets(), 50) + B(l.weapon(), 1) +
           B(l.gamestate(), 0) + B(l.playerIndex(), slot) + S(l.map(), name);
}

int Stat(TKEZData &live, const char *group, const char *name, const char *field)
{
    return live.GetObjectValue(group)->GetObjectValue(name)->GetIntValue(field);
}

} // namespace

TEST(DoomDrivers, OffsetTablesMatchTheGames)
{
    TUDoom udoom(30);
    TDoom2 doom2(30);
    const TDoomMemOffsets &u = udoom.Offsets(), &d = doom2.Offsets();
    EXPECT_EQ(u.map, 2575432u);
    EXPECT_EQ(d.map, 2570356u);
    EXPECT_EQ(u.gamemap, 2270796u);
    EXPECT_EQ(d.gamemap, 2265720u);
    EXPECT_EQ(u.pKills[3], 2270448u);
    // The arrays in the drivers count from 0, so [3] is slot 4, and 2270448 - 5076 = 2265372.
    EXPECT_EQ(d.pKills[3], 2265372u);
    EXPECT_EQ(d.pSecrets[0], 2264540u);
    EXPECT_EQ(d.pFrags[3], 2265264u);
    // Cells have no accessor in TLayout, so this is the one place here that pins their offset.
    EXPECT_EQ(d.cells, 2568012u);
    EXPECT_EQ(d.pInGame, 2265448u);
}

// One single-player level from start to its end: damage, a death, ammunition
// while dead, the respawn, kills by weapon and a secret, then the upload.
TEST(DoomDrivers, SinglePlayerLevelIsCountedAndUploadedAtItsEnd)
{
    // The same game runs with and without an upload handler, because the handler decides whether
    // the counters are reset at the end of the level.
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "with upload handler" : "without upload handler");
        TLayout l;
        TDriverRun run({.UploadHandler = handler});
        ASSERT_TRUE(run.Start());
        run.SetAddress();
        ASSERT_TRUE(run.Step(FirstLevel(l)));
        auto live = run.LiveData();
        EXPECT_EQ(live->GetStringValue("MapName"), "E1M1: Hangar");
        EXPECT_EQ(live->GetIntValue("Index"), 1);
        // The list of players is left out in single-player; the deathmatch test below finds it.
        EXPECT_FALSE(live->KeyExists("PlayerInGame"));

        ASSERT_TRUE(run.Step(W(l.health(), 60)));
        EXPECT_EQ(Stat(*run.LiveData(), "Attributes", "Health", "Used"), 40);
        // The weapon changes in the same step as the kills, and the three kills must go to the new
        // weapon, the shotgun, not to the pistol held before. Bullets fall from 50 to 40, which
        // makes 10 used.
        ASSERT_TRUE(run.Step(B(l.weapon(), 2) + W(l.pKills(1), 3) + W(l.bullets(), 40)));
        // Health falls from 60 to 0. With the 40 lost before, this makes the 100 reported as
        // DamageTaken.
        ASSERT_TRUE(run.Step(W(l.health(), 0)));
        // Ammunition changing while dead is set to what a respawn brings.
        ASSERT_TRUE(run.Step(W(l.bullets(), 20) + W(l.shells(), 8)));
        live = run.LiveData();
        // Memory says 20 here, but the player is dead, so the driver shows the 50 bullets of a
        // fresh start. The fall from 40 to 20 does not count as used either, and Used stays at 10.
        EXPECT_EQ(Stat(*live, "Ammo", "Bullets", "Current"), 50);
        EXPECT_EQ(Stat(*live, "Ammo", "Bullets", "Used"), 10);
        // The 8 shells written while dead are likewise taken as 0, both held and collected.
        EXPECT_EQ(Stat(*live, "Ammo", "Shells", "Current"), 0);
        EXPECT_EQ(Stat(*live, "Ammo", "Shells", "Collected"), 0);
        // The respawn brings no collected health; a change in that step counts.
        ASSERT_TRUE(run.Step(W(l.bullets(), 50) + W(l.health(), 100) + W(l.shells(), 4) + W(l.pSecrets(1), 1)));
        live = run.LiveData();
        EXPECT_EQ(Stat(*live, "Attributes", "Health", "Collected"), 0);
        // Counted from the 0 set while dead, not from the 8 in memory. Taken from 8, a change to 4
        // would look like shells used.
        EXPECT_EQ(Stat(*live, "Ammo", "Shells", "Collected"), 4);
        EXPECT_EQ(live->GetIntValue("Deaths"), 1);
        EXPECT_EQ(live->GetObjectValue("WeaponKills")->GetIntValue("Shotgun"), 3);

        ASSERT_TRUE(run.Step(B(l.gamestate(), 1)));
        ASSERT_TRUE(run.Settle());
        live = run.LiveData();
        EXPECT_TRUE(live->GetBoolValue("Intermission"));
        const auto uploads = run.Uploads();
        // With nobody to take the upload the counters keep their values, so the live data still
        // shows the finished level.
        if (!handler) {
            EXPECT_TRUE(uploads.empty());
            EXPECT_EQ(live->GetIntValue("Deaths"), 1);
            EXPECT_EQ(live->GetIntValue("Kills"), 3);
            continue;
        }
        ASSERT_EQ(uploads.size(), 1u);
        TKEZData up(uploads[0]);
        EXPECT_FALSE(up.GetBoolValue("IsMultiplayer"));
        EXPECT_EQ(up.GetStringValue("ID"), "net-7");
        EXPECT_EQ(up.GetIntValue("HealthRemaining"), 100);
        // 40 lost in the first hit and 60 in the one that killed.
        EXPECT_EQ(up.GetIntValue("DamageTaken"), 100);
        EXPECT_EQ(up.GetIntValue("HealthCollected"), 0);
        EXPECT_EQ(up.GetIntValue("BulletsRemaining"), 50);
        EXPECT_EQ(up.GetIntValue("BulletsUsed"), 10);
        EXPECT_EQ(up.GetIntValue("ShellsCollected"), 4);
        EXPECT_EQ(up.GetIntValue("Deaths"), 1);
        EXPECT_EQ(up.GetIntValue("Kills"), 3);
        EXPECT_EQ(up.GetIntValue("Secrets"), 1);
        EXPECT_EQ(up.GetIntValue("ShotgunKills"), 3);
        // Weapons of this game are reported even with no kills, while the super shotgun belongs to
        // Doom II alone and the frag fields to multiplayer, so those keys must be missing and not
        // merely zero.
        EXPECT_TRUE(up.KeyExists("ChainsawKills"));
        EXPECT_FALSE(up.KeyExists("SuperShotgunKills"));
        EXPECT_FALSE(up.KeyExists("Frags"));
        EXPECT_FALSE(up.KeyExists("FriendFrags"));
        // The counters start afresh; what the player holds stays.
        EXPECT_EQ(live->GetIntValue("Deaths"), 0);
        EXPECT_EQ(live->GetIntValue("Kills"), 0);
        EXPECT_EQ(Stat(*live, "Attributes", "Health", "Used"), 0);
        EXPECT_EQ(Stat(*live, "Attributes", "Health", "Current"), 100);
    }
}

// A saved game started past the first map is not followed at all.
TEST(DoomDrivers, SinglePlayerGameFromALaterMapIsIgnored)
{
    TLayout l;
    TDriverRun run({});
    ASSERT_TRUE(run.Start());
    run.SetAddress();
    // The first map the driver sees has number 3. Starting at map 1 is what makes it follow a
    // single-player game.
    ASSERT_TRUE(run.Step(FirstLevel(l, "E1M3: Toxin Refinery", 3)));
    ASSERT_TRUE(run.Step(W(l.health(), 50) + B(l.gamestate(), 1)));
    // There is no live data at all, not a set of zeros.
    EXPECT_EQ(run.Live(), "");
    EXPECT_TRUE(run.Uploads().empty());
}

// A cheat in single-player ends the statistics of that game; multiplayer
// games do not look at the messages.
TEST(DoomDrivers, CheatStopsSinglePlayerUploads)
{
    for (bool multiplayer : {false, true}) {
        SCOPED_TRACE(multiplayer ? "co-op" : "single-player");
        TLayout l;
        TDriverRun run({.Multiplayer = multiplayer, .CoOp = multiplayer});
        ASSERT_TRUE(run.Start());
        run.SetAddress();
        ASSERT_TRUE(run.Step(FirstLevel(l)));
        // An ordinary message comes first, to show that a new message by itself does not stop the
        // statistics.
        ASSERT_TRUE(run.Step(S(l.lastmsg(), "Picked up a clip.")));
        ASSERT_TRUE(run.Step(S(l.lastmsg(), "No Clipping Mode ON")));
        ASSERT_TRUE(run.Step(W(l.pKills(1), 2) + B(l.gamestate(), 1)));
        // A second level of the same game. In single-player the cheat still counts here, so
        // finishing a clean level brings no upload.
        ASSERT_TRUE(run.Step(S(l.map(), "E1M2: Nuclear Plant") + W(l.gamemap(), 2) + B(l.gamestate(), 0)));
        ASSERT_TRUE(run.Step(B(l.gamestate(), 1)));
        // Two finished levels give two uploads in co-op and none in single-player.
        EXPECT_EQ(run.Uploads().size(), multiplayer ? 2u : 0u);
        if (multiplayer) {
            EXPECT_EQ(TKEZData(run.Uploads()[0]).GetIntValue("FriendFrags"), 0);
        }
    }
}

// Frags by weapon, a drop counted as one suicide, and the Doom II weapon.
TEST(DoomDrivers, DeathmatchFragsAndSuicides)
{
    TLayout l{5076};
    TDriverRun run({.Doom2 = true, .Multiplayer = true});
    ASSERT_TRUE(run.Start());
    run.SetAddress();
    ASSERT_TRUE(run.Step(FirstLevel(l, "MAP01") + D(l.pInGame(), 1) + D(l.pInGame() + 4, 1)));
    // Weapon 8, the total of 5 and the row entry against slot 2 change in one step, so all five
    // frags go to the super shotgun.
    ASSERT_TRUE(run.Step(B(l.weapon(), 8) + W(l.frags(), 5) + D(l.pFrags(1) + 4, 5)));
    // The total falls from 5 to 3 while the player's count against itself becomes 2. However large
    // the fall in one step, it is one suicide.
    ASSERT_TRUE(run.Step(W(l.frags(), 3) + D(l.pFrags(1), 2)));
    auto live = run.LiveData();
    EXPECT_EQ(live->GetIntValue("Suicides"), 1);
    EXPECT_EQ(live->GetIntValue("Frags"), 3);
    EXPECT_EQ(live->GetObjectValue("WeaponFrags")->GetIntValue("SuperShotgun"), 5);
    // Always four rows, also with two players in the game. Row 0 is slot 1, and its element 1 is
    // the count against slot 2, kept as text.
    ASSERT_EQ(live->GetObjectValue("PlayerFrags")->Count(), 4);
    EXPECT_EQ(live->GetObjectValue("PlayerFrags")->GetItem(0)->GetElement(1), "5");
    EXPECT_EQ(live->GetObjectValue("PlayerInGame")->GetElement(1), "1");

    // State 2 ends a level too; the other tests use 1.
    ASSERT_TRUE(run.Step(B(l.gamestate(), 2)));
    const auto uploads = run.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    TKEZData up(uploads[0]);
    EXPECT_TRUE(up.GetBoolValue("IsMultiplayer"));
    EXPECT_EQ(up.GetIntValue("Frags"), 3);
    EXPECT_EQ(up.GetIntValue("Suicides"), 1);
    EXPECT_EQ(up.GetIntValue("SuperShotgunFrags"), 5);
    EXPECT_TRUE(up.KeyExists("SuperShotgunKills"));
    // Five frags less two against itself: the top score of two players.
    EXPECT_EQ(up.GetIntValue("Win"), 1);
    EXPECT_EQ(up.GetIntValue("Loss"), 0);
}

// One finished deathmatch and its expected result. Frags is written to the user's own counter, and
// Score fills the table of all players from which the result is worked out.
struct TOutcomeCase {
    const char *Name;
    int InGame[4];
    int Score[4]; // each slot's frags against the next slot (negative: against itself)
    int Frags;
    int Slot; // the user's, 0-based
    int Win, Loss, Draw;
};

// GoogleTest finds this by argument lookup, so it has to stay in the type's own namespace. Failure
// messages then show the case name instead of raw bytes.
void PrintTo(const TOutcomeCase &c, std::ostream *os)
{
    *os << c.Name;
}

class DoomOutcome : public ::testing::TestWithParam<TOutcomeCase> {};

TEST_P(DoomOutcome, DecidesWinLossOrDraw)
{
    const TOutcomeCase &c = GetParam();
    TLayout l;
    TDriverRun run({.Multiplayer = true});
    ASSERT_TRUE(run.Start());
    run.SetAddress();
    std::string setup = FirstLevel(l, "E1M1", 1, c.Slot);
    for (int p = 0; p < 4; ++p)
        setup += D(l.pInGame() + 4 * p, c.InGame[p]);
    ASSERT_TRUE(run.Step(setup));
    std::string frags = W(l.frags(), c.Frags);
    for (int p = 0; p < 4; ++p) {
        // A positive score goes to the count against the next slot, with slot 3 wrapping to 0. A
        // negative one goes to the player's own entry as a positive number: -1 for index 1 writes
        // 1 at pFrags(2) + 4.
        const int against = c.Score[p] < 0 ? p : (p + 1) % 4;
        frags += D(l.pFrags(p + 1) + 4 * against, c.Score[p] < 0 ? -c.Score[p] : c.Score[p]);
    }
    ASSERT_TRUE(run.Step(frags));
    ASSERT_TRUE(run.Step(B(l.gamestate(), 1)));
    const auto uploads = run.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    TKEZData up(uploads[0]);
    EXPECT_EQ(up.GetIntValue("Win"), c.Win);
    EXPECT_EQ(up.GetIntValue("Loss"), c.Loss);
    EXPECT_EQ(up.GetIntValue("Draw"), c.Draw);
}

// The edges of the rule: a player alone wins with 0 frags; two level players draw at 4 each, but
// both lose at -1 each; with three players, sharing the top score of 5 is a win for the user and
// not a draw.
INSTANTIATE_TEST_SUITE_P(Cases, DoomOutcome,
                         ::testing::Values(TOutcomeCase{"Alone", {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 0, 0},
                                           TOutcomeCase{"Level", {1, 1, 0, 0}, {4, 4, 0, 0}, 4, 0, 0, 0, 1},
                                           TOutcomeCase{"BothNegative", {1, 1, 0, 0}, {-1, -1, 0, 0}, -1, 0, 0, 1, 0},
                                           TOutcomeCase{"TwoWin", {1, 1, 0, 0}, {2, 6, 0, 0}, 6, 1, 1, 0, 0},
                                           TOutcomeCase{"TwoLose", {1, 1, 0, 0}, {2, 6, 0, 0}, 2, 0, 0, 1, 0},
                                           TOutcomeCase{"ThreeShareTop", {1, 1, 1, 0}, {5, 3, 5, 0}, 5, 2, 1, 0, 0},
                                           TOutcomeCase{"ThreeBehind", {1, 1, 1, 0}, {5, 3, 5, 0}, 3, 1, 0, 1, 0}),
                         [](const auto &info) { return std::string(info.param.Name); });

// Values no real game holds: a player slot and a weapon number out of range,
// extreme counts. Nothing is counted out of range, nothing breaks.
TEST(DoomDrivers, GarbageInMemoryIsNoStatistics)
{
    TLayout l;
    TDriverRun run({.Multiplayer = true});
    ASSERT_TRUE(run.Start());
    run.SetAddress();
    // Slot 200 lies outside the four players, and 7 is no plain yes or no for the flag.
    ASSERT_TRUE(run.Step(FirstLevel(l, "E1M1", 1, 200) + D(l.pInGame(), 7)));
    ASSERT_TRUE(run.Step(B(l.weapon(), 250) + W(l.frags(), 32767) + W(l.pKills(1), 65535) +
                         D(l.pFrags(1), 2147483647) + D(l.pFrags(1) + 4, 2147483647)));
    // From 100 down to -32768 is a loss of 32868, which the upload must report in full although it
    // does not fit a signed 16-bit number.
    ASSERT_TRUE(run.Step(W(l.health(), -32768) + W(l.armor(), 32767)));
    ASSERT_TRUE(run.Step(B(l.gamestate(), 1)));
    auto live = run.LiveData();
    // Player number 0 means that no valid slot was found. The 65535 kills of slot 1 then belong to
    // nobody, and Kills stays 0.
    EXPECT_EQ(live->GetIntValue("Index"), 0);
    EXPECT_EQ(live->GetIntValue("Kills"), 0);
    ASSERT_EQ(run.Uploads().size(), 1u);
    TKEZData up(run.Uploads()[0]);
    EXPECT_EQ(up.GetIntValue("DamageTaken"), 32868);
    // The total rose to 32767 with weapon 250 in hand. No weapon may take these frags, neither the
    // last valid one nor the first.
    for (const char *weapon : {"Fist", "Pistol", "Shotgun", "Chaingun", "Rocket", "Plasma", "BFG", "Chainsaw"})
        EXPECT_EQ(up.GetIntValue(std::string(weapon) + "Frags"), 0) << weapon;
}
