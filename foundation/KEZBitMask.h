// Flag sets of 8, 16 or 32 bits addressed by bit index (bit 0 is the least
// significant bit of Value). No lock: a mask belongs to one thread's object.
#pragma once

#include <cstdint>

namespace zul {

class TKEZBitMask {
public:
    // False for an index outside 0 .. Size() - 1.
    bool GetBit(int index) const;
    // Changes nothing for an index outside 0 .. Size() - 1.
    void SetBit(int index, bool Value);
    // All bits 0.
    void Clear();
    // All bits 1.
    void TurnAllOn();
    // The width in bits.
    int Size() const { return FSize * 8; }

protected:
    // Only the width classes make masks, so the width is always 1, 2 or 4.
    TKEZBitMask(uint8_t sizeInBytes, bool allOn);

    uint32_t AllOn() const;

    uint32_t FMask = 0;
    uint8_t FSize;
};

class TKEZBitMask8 : public TKEZBitMask {
public:
    explicit TKEZBitMask8(bool allOn = false) : TKEZBitMask(1, allOn) {}
    uint8_t Value() const { return static_cast<uint8_t>(FMask); }
    void SetValue(uint8_t v) { FMask = v; }
};

class TKEZBitMask16 : public TKEZBitMask {
public:
    explicit TKEZBitMask16(bool allOn = false) : TKEZBitMask(2, allOn) {}
    uint16_t Value() const { return static_cast<uint16_t>(FMask); }
    void SetValue(uint16_t v) { FMask = v; }
};

class TKEZBitMask32 : public TKEZBitMask {
public:
    explicit TKEZBitMask32(bool allOn = false) : TKEZBitMask(4, allOn) {}
    uint32_t Value() const { return FMask; }
    void SetValue(uint32_t v) { FMask = v; }
};

} // namespace zul
