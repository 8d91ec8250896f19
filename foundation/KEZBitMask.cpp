/*
 * Keeps flag changes within the set's width, so these methods never set a bit of FMask above it.
 */
#include "foundation/KEZBitMask.h"

namespace zul {

TKEZBitMask::TKEZBitMask(uint8_t sizeInBytes, bool allOn) : FSize(sizeInBytes)
{
    if (allOn)
        TurnAllOn();
}

uint32_t TKEZBitMask::AllOn() const
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; width 2 gives (1 << 16)
    // - 1 = 0xFFFF.
    return FSize >= 4 ? 0xFFFFFFFFu : (uint32_t(1) << (FSize * 8)) - 1;
}

bool TKEZBitMask::GetBit(int index) const
{
    if (index < 0 || index >= Size())
        return false;
    return (FMask >> index & 1u) != 0;
}

void TKEZBitMask::SetBit(int index, bool Value)
{
    if (index < 0 || index >= Size())
        return;
    uint32_t bit = uint32_t(1) << index;
    if (Value)
        FMask |= bit;
    else
        FMask &= ~bit;
}

void TKEZBitMask::Clear()
{
    FMask = 0;
}

void TKEZBitMask::TurnAllOn()
{
    FMask = AllOn();
}

} // namespace zul
