/*
 * Polls a running game's memory and turns the readings into totals for the user's player. Each
 * InspectGame pass first settles which level is on, then whether it has ended, and only then
 * compares the counters with the values kept from earlier passes. The order within a pass matters:
 * the weapon is read before frags and kills are credited to it, and UpdateHealth sets Died before
 * the kill, secret and ammunition updates consult it. A level end sets DataReadyToUpload; FillData
 * then writes the upload and zeroes the counters, or at other times writes the current status.
 */
#include "launch/udoom.h"

#include "foundation/KEZUtils.h"

#include <algorithm>
#include <limits>

namespace zul {

const char *const kDoomWeaponNames[kDoomMaxWeapons] = {"Fist",   "Pistol", "Shotgun",  "Chaingun",    "Rocket",
                                                       "Plasma", "BFG",    "Chainsaw", "SuperShotgun"};

namespace {

// The game's answers to its cheat codes.
const char *const kCheatMessages[] = {"degreelessness mode on", "very happy ammo added", "power-up toggled",
                                      "ammo (no keys) added", "no clipping mode on"};

constexpr uint8_t kStateIntermission = 1;
constexpr uint8_t kStateFinale = 2;
// Size of the game's player record: per-player entries lie this far apart.
constexpr uint32_t kPlayerRecordSize = 280;

bool IsLevelEnd(uint8_t state)
{
    return state == kStateIntermission || state == kStateFinale;
}

// Brings v into the range of T instead of letting the cast wrap. The caller adds in 64 bits first,
// so a uint16_t counter at 65535 plus one arrives as 65536 and comes back as 65535, not 0.
template <class T>
T Saturate(int64_t v)
{
    return static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

void WriteStat(TKEZData &node, const TZULGameDriverStat &stat)
{
    node.SetIntValue("Current", stat.current);
    node.SetIntValue("Used", stat.used);
    node.SetIntValue("Collected", stat.collected);
}

// Upload keys are flat: the name "Bullets" gives BulletsRemaining, BulletsUsed and
// BulletsCollected. FillData writes health by hand because its second key is DamageTaken.
void WriteUploadStat(TKEZData &data, const char *name, const TZULGameDriverStat &stat)
{
    data.SetIntValue(std::string(name) + "Remaining", stat.current);
    data.SetIntValue(std::string(name) + "Used", stat.used);
    data.SetIntValue(std::string(name) + "Collected", stat.collected);
}

// Replaces the member with an empty array and returns it.
TKEZData *NewArray(TKEZData &data, const char *name)
{
    TKEZData *node = data.GetObjectValue(name);
    node->Clear();
    node->Add(true);
    return node;
}

} // namespace

TUDoom::TUDoom(int inspectInterval) : TZULGameDriver(inspectInterval)
{
    // During construction this reaches the version of this class even when a derived class
    // overrides it, so a derived class with other offsets must load them in its own constructor.
    LoadMemoryOffsets();
}

void TUDoom::LoadMemoryOffsets()
{
    MemOffsets.map = 2575432;
    MemOffsets.health = 2573740;
    MemOffsets.armor = 2573704;
    MemOffsets.frags = 2573956;
    MemOffsets.bullets = 2573024;
    MemOffsets.shells = 2573056;
    MemOffsets.rockets = 2573120;
    MemOffsets.cells = 2573088;
    // The player records follow one another, so the kills of the third player, i = 2, are at
    // 2269608 + 2 * 280 = 2270168.
    for (uint32_t i = 0; i < 4; ++i) {
        MemOffsets.pKills[i] = 2269608 + i * kPlayerRecordSize;
        MemOffsets.pSecrets[i] = 2269616 + i * kPlayerRecordSize;
        MemOffsets.pFrags[i] = 2269500 + i * kPlayerRecordSize;
    }
    MemOffsets.weapon = 2573384;
    MemOffsets.lastmsg = 2574252;
    MemOffsets.playerIndex = 2270784;
    MemOffsets.pInGame = 2270524;
    MemOffsets.gamestate = 2270808;
    MemOffsets.gamemap = 2270796;
    // FillData writes this many weapons, here all names but SuperShotgun. CountWeapon checks
    // against kDoomMaxWeapons instead.
    WeaponCount = 8;
}

void TUDoom::InspectGame()
{
    bool newLevel = false;
    const std::string name(TrimBlanks(ReadDOSString(MemOffsets.map)));
    if (name != FCurrentMapName) {
        // When the test below returns, FCurrentMapName is still empty, so the next pass makes the
        // same test again.
        const int16_t mapNum = static_cast<int16_t>(ReadDOSWord(MemOffsets.gamemap));
        // A single-player game is followed only from its first map.
        if (!IsMultiplayer() && FCurrentMapName.empty() && !name.empty() && mapNum != 1)
            return;
        FCurrentMapName = name;
        // Without a map name the number is 0, which keeps the restart test below from matching, as
        // it asks for map 1.
        FMapNum = name.empty() ? 0 : mapNum;
        if (FMapNum == 1)
            ResetStats();
        newLevel = true;
    } else if (!IsMultiplayer() && FMapNum == 1 && !Died && ReadDOSWord(MemOffsets.health) == 0 &&
               ReadDOSWord(MemOffsets.armor) == 0 && ReadDOSWord(MemOffsets.bullets) == 0) {
        // A new game on the same first map.
        ResetStats();
        newLevel = true;
    }
    if (FCurrentMapName.empty())
        return;

    const uint8_t state = ReadDOSByte(MemOffsets.gamestate);
    // Acts only when the state changes, so a level end that lasts many passes is handled once. In
    // a deathmatch CalculateWinLossDraw sets DataReadyToUpload itself, after the result is known.
    if (state != FGameState) {
        FGameState = state;
        if (IsLevelEnd(state)) {
            if (IsDeathmatch())
                CalculateWinLossDraw();
            else
                DataReadyToUpload = true;
        }
        DataChanged = true;
    }
    // No counter is read after a level end until the state changes again.
    if (IsLevelEnd(FGameState))
        return;

    if (newLevel) {
        // The game numbers players from 0, while FPlayerIndex starts at 1 and keeps 0 for unknown:
        // a 2 in memory is stored as 3, and kills are then read through pKills[2].
        if (FPlayerIndex == 0) {
            const uint8_t index = ReadDOSByte(MemOffsets.playerIndex);
            // A slot outside the four the game has stays unknown.
            if (index < 4)
                FPlayerIndex = static_cast<uint8_t>(index + 1);
        }
        WaitForPlayer();
        return;
    }
    // The pass that finds a cheat message leaves the counters alone. FLastMsg then holds the text,
    // so the next pass goes on to them unless another cheat message has come up.
    if (!IsMultiplayer() && CheckCheatMessage()) {
        CheatUsed = true;
        return;
    }
    FCurrentWeapon = ReadDOSByte(MemOffsets.weapon);
    UpdateHealth();
    UpdateArmor();
    UpdateFrags();
    UpdateKills();
    UpdateSecrets();
    UpdateAmmo(FAmmo.bullets, 50, MemOffsets.bullets);
    UpdateAmmo(FAmmo.shells, 0, MemOffsets.shells);
    UpdateAmmo(FAmmo.rockets, 0, MemOffsets.rockets);
    UpdateAmmo(FAmmo.cells, 0, MemOffsets.cells);
    if (IsMultiplayer())
        for (int slot = 1; slot <= 4; ++slot) {
            UpdatePlayersInGame();
            UpdatePlayerFrags(slot);
        }
    // UpdateHealth sets this earlier in the same pass, so it marks a death for the rest of that
    // pass, while Died lasts until health is above zero again.
    JustDied = false;
}

// Holds up the inspection until health reads above zero or the driver stops running. Health and
// bullets at that moment become the starting values for the level, and frags count from zero. The
// counters are first compared on the next pass.
void TUDoom::WaitForPlayer()
{
    while (IsRunning()) {
        // Taken as signed so that a health below zero, such as 0xFFFB for -5, does not pass for a
        // living player.
        const int16_t health = static_cast<int16_t>(ReadDOSWord(MemOffsets.health));
        FAttributes.health.game = health;
        if (health > 0) {
            FAttributes.health.current = health;
            FAmmo.bullets.game = FAmmo.bullets.current = static_cast<int16_t>(ReadDOSWord(MemOffsets.bullets));
            FFrags = 0;
            DataChanged = true;
            return;
        }
    }
}

void TUDoom::UpdateHealth()
{
    TZULGameDriverStat &health = FAttributes.health;
    if (!UpdateStat(health, MemOffsets.health))
        return;
    if (health.game > 0) {
        Died = false;
    } else {
        FDeaths = Saturate<uint16_t>(int64_t(FDeaths) + 1);
        Died = true;
        JustDied = true;
    }
    health.current = health.game;
}

void TUDoom::UpdateArmor()
{
    if (UpdateStat(FAttributes.armor, MemOffsets.armor))
        FAttributes.armor.current = FAttributes.armor.game;
}

// While the player is dead, current takes the respawn value instead of the reading: 50 for
// bullets, 0 for the other kinds. UpdateHealth must have run first in the pass, or Died would
// still describe the pass before.
void TUDoom::UpdateAmmo(TZULGameDriverStat &stat, int32_t respawnValue, uint32_t offset)
{
    if (UpdateStat(stat, offset))
        stat.current = Died ? respawnValue : stat.game;
}

void TUDoom::CountWeapon(TDoomWeaponKillCounts &counts, int64_t delta)
{
    // A weapon number the game does not have is not counted.
    if (FCurrentWeapon < kDoomMaxWeapons)
        counts[FCurrentWeapon] = SaturatedAdd(counts[FCurrentWeapon], delta);
}

// A fall in the count is one suicide, however large, and a rise goes to the weapon in hand. From 4
// to 3 adds one suicide; from 3 to 5 adds two frags to FCurrentWeapon.
void TUDoom::UpdateFrags()
{
    const int16_t v = static_cast<int16_t>(ReadDOSWord(MemOffsets.frags));
    if (v == FFrags)
        return;
    if (v < FFrags)
        FSuicides = SaturatedAdd(FSuicides, 1);
    else
        CountWeapon(FWeaponFragCounts, int64_t(v) - FFrags);
    FFrags = v;
    DataChanged = true;
}

void TUDoom::UpdateKills()
{
    if (!PlayerKnown())
        return;
    const uint16_t v = ReadDOSWord(MemOffsets.pKills[FPlayerIndex - 1]);
    // With 12 kills stored, a 0 read while the player lives is ignored and the 12 stays; once Died
    // is set, the 0 is stored.
    if (!CounterMoved(v, FKills))
        return;
    // A return to zero must not reach CountWeapon, or the 12 kills already credited would be taken
    // off the weapon in hand.
    if (v != 0)
        CountWeapon(FWeaponKillCounts, int64_t(v) - FKills);
    FKills = v;
    DataChanged = true;
}

void TUDoom::UpdateSecrets()
{
    if (!PlayerKnown())
        return;
    const uint8_t v = static_cast<uint8_t>(ReadDOSWord(MemOffsets.pSecrets[FPlayerIndex - 1]) & 0xFF);
    if (!CounterMoved(v, FSecrets))
        return;
    FSecrets = v;
    DataChanged = true;
}

void TUDoom::UpdatePlayerFrags(int slot)
{
    if (slot < 1 || slot > 4)
        return;
    int32_t values[4];
    // A failed read leaves the table as it was.
    if (!ReadDOSMemory(MemOffsets.pFrags[slot - 1], values, sizeof values))
        return;
    auto &stored = FPlayerFrags[slot - 1];
    for (int i = 0; i < 4; ++i)
        if (stored[i] != values[i]) {
            stored[i] = values[i];
            DataChanged = true;
        }
}

void TUDoom::UpdatePlayersInGame()
{
    // Read into a local array first, so that a failed read cannot leave FPlayerInGame half
    // changed.
    TDoomPlayerInGame values{};
    if (!ReadDOSMemory(MemOffsets.pInGame, values.data(), sizeof values))
        return;
    if (values != FPlayerInGame) {
        FPlayerInGame = values;
        DataChanged = true;
    }
}

// Reports a cheat once: the text goes into FLastMsg before it is compared, and the same text on
// later passes returns false. Other new messages are remembered too, for the status.
bool TUDoom::CheckCheatMessage()
{
    const std::string text = ReadDOSString(MemOffsets.lastmsg);
    if (text.empty() || text == FLastMsg)
        return false;
    FLastMsg = text;
    DataChanged = true;
    for (const char *cheat : kCheatMessages)
        if (SameTextAscii(text, cheat))
            return true;
    return false;
}

void TUDoom::CalculateWinLossDraw()
{
    // The result is kept until FillData has written the upload and cleared the flag, so going from
    // intermission to finale before then does not work it out again.
    if (FWinLossDrawsCalculated)
        return;
    int64_t score[4];
    for (int p = 0; p < 4; ++p) {
        // A score is the frags on the others less those on oneself: the row {1, 5, 2, 0} of player
        // 0 gives 5 + 2 + 0 - 1 = 6.
        score[p] = 0;
        for (int q = 0; q < 4; ++q)
            if (q != p)
                score[p] += FPlayerFrags[p][q];
        score[p] -= FPlayerFrags[p][p];
    }
    int64_t n = 0;
    for (int32_t flag : FPlayerInGame)
        n += flag;
    int32_t win = 0, loss = 0, draw = 0;
    if (n == 1) {
        win = 1;
    } else {
        int64_t high = 0;
        for (int p = 0; p < 4; ++p)
            if (FPlayerInGame[p] == 1)
                high = std::max(high, score[p]);
        int64_t low = high;
        for (int p = 0; p < 4; ++p)
            if (FPlayerInGame[p] == 1)
                low = std::min(low, score[p]);
        // With more than two players, all below the best score lose: among 7, 5 and 3, a user with
        // 5 frags gets a loss without being last. With two, the user's frags are matched against
        // the best and the worst score.
        if (high == low) {
            draw = 1;
        } else if (n > 2) {
            win = FFrags >= high ? 1 : 0;
            loss = FFrags < high ? 1 : 0;
        } else {
            win = FFrags == high ? 1 : 0;
            loss = FFrags == low ? 1 : 0;
        }
        // A win must match the user's own score in the frag table.
        if (win == 1 && PlayerKnown() && FFrags != score[FPlayerIndex - 1]) {
            win = 0;
            loss = 1;
        }
    }
    FWin = win;
    FLoss = loss;
    FDraw = draw;
    DataReadyToUpload = true;
    FWinLossDrawsCalculated = true;
}

void TUDoom::ClearWeaponCounts()
{
    FWeaponKillCounts.fill(0);
    FWeaponFragCounts.fill(0);
}

// Runs when the first map starts. It leaves FFrags alone, which WaitForPlayer sets to zero. Weapon
// 1 is the pistol in kDoomWeaponNames.
void TUDoom::ResetStats()
{
    FDeaths = 0;
    FKills = 0;
    FSecrets = 0;
    FSuicides = 0;
    FCurrentWeapon = 1;
    FAttributes = {};
    FAmmo = {};
    ClearWeaponCounts();
}

void TUDoom::FillData(TKEZData &data, bool upload)
{
    const bool deathmatch = IsDeathmatch();
    // WeaponCount can be changed by a derived class; the clamp keeps the loops below inside the
    // name and count arrays.
    const int weapons = std::clamp(WeaponCount, 0, kDoomMaxWeapons);
    if (upload) {
        data.SetIntValue("HealthRemaining", FAttributes.health.current);
        data.SetIntValue("DamageTaken", FAttributes.health.used);
        data.SetIntValue("HealthCollected", FAttributes.health.collected);
        WriteUploadStat(data, "Armor", FAttributes.armor);
        WriteUploadStat(data, "Bullets", FAmmo.bullets);
        WriteUploadStat(data, "Shells", FAmmo.shells);
        WriteUploadStat(data, "Rockets", FAmmo.rockets);
        WriteUploadStat(data, "Cells", FAmmo.cells);
        data.SetIntValue("Deaths", FDeaths);
        data.SetIntValue("Suicides", FSuicides);
        data.SetIntValue("Kills", FKills);
        data.SetIntValue("Secrets", FSecrets);
        for (int i = 0; i < weapons; ++i)
            data.SetIntValue(std::string(kDoomWeaponNames[i]) + "Kills", FWeaponKillCounts[i]);
        if (IsMultiplayer() && IsCoOp())
            data.SetIntValue("FriendFrags", FFrags);
        if (deathmatch) {
            data.SetIntValue("Frags", FFrags);
            for (int i = 0; i < weapons; ++i)
                data.SetIntValue(std::string(kDoomWeaponNames[i]) + "Frags", FWeaponFragCounts[i]);
            data.SetIntValue("Win", FWin);
            data.SetIntValue("Loss", FLoss);
            data.SetIntValue("Draw", FDraw);
        }
        // Only the amounts used and collected start again; current and game stay as last read.
        for (TZULGameDriverStat *stat : {&FAttributes.health, &FAttributes.armor, &FAmmo.bullets, &FAmmo.shells,
                                         &FAmmo.rockets, &FAmmo.cells})
            stat->used = stat->collected = 0;
        FDeaths = 0;
        FSuicides = 0;
        FKills = 0;
        FSecrets = 0;
        FWin = FLoss = FDraw = 0;
        ClearWeaponCounts();
        // Lets the next level end work out a new result.
        FWinLossDrawsCalculated = false;
        DataChanged = true;
        return;
    }

    // Unlike the upload, the status changes none of the driver's counters, so writing it
    // repeatedly is harmless to the totals.
    data.SetIntValue("Index", FPlayerIndex);
    TKEZData *attributes = data.GetObjectValue("Attributes");
    WriteStat(*attributes->GetObjectValue("Health"), FAttributes.health);
    WriteStat(*attributes->GetObjectValue("Armor"), FAttributes.armor);
    TKEZData *ammo = data.GetObjectValue("Ammo");
    WriteStat(*ammo->GetObjectValue("Bullets"), FAmmo.bullets);
    WriteStat(*ammo->GetObjectValue("Shells"), FAmmo.shells);
    WriteStat(*ammo->GetObjectValue("Rockets"), FAmmo.rockets);
    WriteStat(*ammo->GetObjectValue("Cells"), FAmmo.cells);
    data.SetIntValue("Deaths", FDeaths);
    data.SetIntValue("Suicides", FSuicides);
    data.SetIntValue("Kills", FKills);
    data.SetIntValue("Secrets", FSecrets);
    data.SetStringValue("MapName", FCurrentMapName);
    data.SetStringValue("LastMessage", FLastMsg);
    if (IsMultiplayer()) {
        TKEZData *inGame = NewArray(data, "PlayerInGame");
        for (int32_t flag : FPlayerInGame)
            inGame->AddElement(flag);
        TKEZData *frags = NewArray(data, "PlayerFrags");
        for (const auto &row : FPlayerFrags) {
            TKEZData *item = frags->Add();
            item->Add(true);
            for (int32_t v : row)
                item->AddElement(v);
        }
        if (IsCoOp()) {
            data.SetIntValue("FriendFrags", FFrags);
        } else {
            data.SetIntValue("Frags", FFrags);
            TKEZData *weaponFrags = data.GetObjectValue("WeaponFrags");
            for (int i = 0; i < weapons; ++i)
                weaponFrags->SetIntValue(kDoomWeaponNames[i], FWeaponFragCounts[i]);
        }
    }
    TKEZData *weaponKills = data.GetObjectValue("WeaponKills");
    for (int i = 0; i < weapons; ++i)
        weaponKills->SetIntValue(kDoomWeaponNames[i], FWeaponKillCounts[i]);
    // The finale also counts as a level end, but it leaves this false.
    data.SetBoolValue("Intermission", FGameState == kStateIntermission);
}

} // namespace zul
