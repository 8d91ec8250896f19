// Statistics driver for Doom II: the Ultimate Doom driver with the Doom II
// offsets and the super shotgun.
#pragma once

#include "launch/udoom.h"

namespace zul {

class TDoom2 : public TUDoom {
public:
    explicit TDoom2(int inspectInterval);

protected:
    void LoadMemoryOffsets() override;
};

} // namespace zul
