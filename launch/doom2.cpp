/*
 * Derives the Doom II memory layout from the Ultimate Doom driver by lowering its offsets.
 */
#include "launch/doom2.h"

namespace zul {

TDoom2::TDoom2(int inspectInterval) : TUDoom(inspectInterval)
{
    // Called here because a virtual call from the base constructor would reach only the base
    // version.
    LoadMemoryOffsets();
}

void TDoom2::LoadMemoryOffsets()
{
    // The Doom II executable lays everything out 5076 bytes lower.
    TUDoom::LoadMemoryOffsets();
    // Subtracted in place, so the base values must be loaded first.
    constexpr uint32_t shift = 5076;
    for (uint32_t *o : {&MemOffsets.map, &MemOffsets.health, &MemOffsets.armor, &MemOffsets.frags,
                        &MemOffsets.bullets, &MemOffsets.shells, &MemOffsets.rockets, &MemOffsets.cells,
                        &MemOffsets.weapon, &MemOffsets.lastmsg, &MemOffsets.playerIndex, &MemOffsets.pInGame,
                        &MemOffsets.gamestate, &MemOffsets.gamemap})
        *o -= shift;
    for (auto *table : {&MemOffsets.pKills, &MemOffsets.pSecrets, &MemOffsets.pFrags})
        for (uint32_t &o : *table)
            o -= shift;
    WeaponCount = 9;
}

} // namespace zul
