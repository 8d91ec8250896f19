// Statistics driver for Ultimate Doom: level, health, armour, ammunition,
// kills, secrets, frags and deathmatch outcome, read from fixed offsets of
// the game's memory.
#pragma once

#include "launch/gamedrivers.h"

#include <array>
#include <cstdint>
#include <string>

namespace zul {

struct TDoomAttributes {
    TZULGameDriverStat health;
    TZULGameDriverStat armor;
};

struct TDoomAmmo {
    TZULGameDriverStat bullets;
    TZULGameDriverStat shells;
    TZULGameDriverStat rockets;
    TZULGameDriverStat cells;
};

inline constexpr int kDoomMaxWeapons = 9;
using TDoomWeaponKillCounts = std::array<int32_t, kDoomMaxWeapons>;
using TDoomPlayerInGame = std::array<int32_t, 4>;

// Offsets from the DOS program's memory block.
struct TDoomMemOffsets {
    uint32_t map = 0;
    uint32_t health = 0;
    uint32_t armor = 0;
    uint32_t frags = 0;
    uint32_t bullets = 0;
    uint32_t shells = 0;
    uint32_t rockets = 0;
    uint32_t cells = 0;
    std::array<uint32_t, 4> pKills{};
    std::array<uint32_t, 4> pSecrets{};
    uint32_t weapon = 0;
    uint32_t lastmsg = 0;
    uint32_t playerIndex = 0;
    std::array<uint32_t, 4> pFrags{};
    uint32_t pInGame = 0;
    uint32_t gamestate = 0;
    uint32_t gamemap = 0;
};

// Weapon names by the game's weapon number; they form document keys.
extern const char *const kDoomWeaponNames[kDoomMaxWeapons];

class TUDoom : public TZULGameDriver {
public:
    explicit TUDoom(int inspectInterval);

    const TDoomMemOffsets &Offsets() const { return MemOffsets; }

protected:
    void InspectGame() override;
    void FillData(TKEZData &data, bool upload) override;
    void LoadMemoryOffsets() override;

    TDoomMemOffsets MemOffsets;
    int32_t WeaponCount = 8;

private:
    bool IsDeathmatch() const { return IsMultiplayer() && !IsCoOp(); }
    bool PlayerKnown() const { return FPlayerIndex >= 1 && FPlayerIndex <= 4; }
    // Whether a counter of the player read as value moved from stored; a
    // zero after a count only counts once the player has died.
    template <class T>
    bool CounterMoved(T value, T stored) const { return value != stored && (value != 0 || stored == 0 || Died); }
    void UpdateHealth();
    void UpdateArmor();
    void UpdateAmmo(TZULGameDriverStat &stat, int32_t respawnValue, uint32_t offset);
    void UpdateFrags();
    void UpdateKills();
    void UpdateSecrets();
    void UpdatePlayerFrags(int slot);
    void UpdatePlayersInGame();
    bool CheckCheatMessage();
    void CalculateWinLossDraw();
    void ResetStats();
    void ClearWeaponCounts();
    void CountWeapon(TDoomWeaponKillCounts &counts, int64_t delta);
    void WaitForPlayer();

    std::string FCurrentMapName;
    int32_t FMapNum = 0;
    TDoomAttributes FAttributes;
    TDoomAmmo FAmmo;
    uint16_t FDeaths = 0;
    int32_t FSuicides = 0;
    uint16_t FKills = 0;
    int16_t FFrags = 0;
    uint8_t FSecrets = 0;
    uint8_t FCurrentWeapon = 0;
    std::string FLastMsg;
    std::array<std::array<int32_t, 4>, 4> FPlayerFrags{};
    uint8_t FPlayerIndex = 0;
    TDoomWeaponKillCounts FWeaponKillCounts{};
    TDoomWeaponKillCounts FWeaponFragCounts{};
    int32_t FWin = 0;
    int32_t FLoss = 0;
    int32_t FDraw = 0;
    TDoomPlayerInGame FPlayerInGame{};
    uint8_t FGameState = 0;
    bool FWinLossDrawsCalculated = false;
};

} // namespace zul
