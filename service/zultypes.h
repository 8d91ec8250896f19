// Small value types of the data model shared by the service client and the
// client core.
#pragma once

#include "foundation/KEZBitMask.h"

#include <cstdint>

namespace zul {

// The platforms a game runs on, one bit each; bits 12 to 15 carry none.
class TZULPlatforms : public TKEZBitMask16 {
public:
    enum TBit : int {
        bDOSBox = 0,
        bDOS = 1,
        bWin3 = 2,
        bWin9xMe = 3,
        bWinNt4 = 4,
        bWin2k = 5,
        bWinXp = 6,
        bWinVista = 7,
        bWin7 = 8,
        bWin8 = 9,
        bWin10 = 10,
        bWin11 = 11,
    };

    TZULPlatforms() = default;
    explicit TZULPlatforms(uint16_t value) { SetValue(value); }

    bool DOSBox() const { return GetBit(bDOSBox); }
    bool DOS() const { return GetBit(bDOS); }
    bool Win3() const { return GetBit(bWin3); }
    bool Win9xMe() const { return GetBit(bWin9xMe); }
    bool WinNt4() const { return GetBit(bWinNt4); }
    bool Win2k() const { return GetBit(bWin2k); }
    bool WinXp() const { return GetBit(bWinXp); }
    bool WinVista() const { return GetBit(bWinVista); }
    bool Win7() const { return GetBit(bWin7); }
    bool Win8() const { return GetBit(bWin8); }
    bool Win10() const { return GetBit(bWin10); }
    bool Win11() const { return GetBit(bWin11); }

    void SetDOSBox(bool on) { SetBit(bDOSBox, on); }
    void SetDOS(bool on) { SetBit(bDOS, on); }
    void SetWin3(bool on) { SetBit(bWin3, on); }
    void SetWin9xMe(bool on) { SetBit(bWin9xMe, on); }
    void SetWinNt4(bool on) { SetBit(bWinNt4, on); }
    void SetWin2k(bool on) { SetBit(bWin2k, on); }
    void SetWinXp(bool on) { SetBit(bWinXp, on); }
    void SetWinVista(bool on) { SetBit(bWinVista, on); }
    void SetWin7(bool on) { SetBit(bWin7, on); }
    void SetWin8(bool on) { SetBit(bWin8, on); }
    void SetWin10(bool on) { SetBit(bWin10, on); }
    void SetWin11(bool on) { SetBit(bWin11, on); }

    // A DOS game that also runs on Windows 9x/ME: run natively.
    bool DOSAndWin9xMe() const { return DOS() && Win9xMe(); }
    // Runs in DOSBox and not on plain DOS.
    bool DOSBoxOnly() const { return DOSBox() && !DOS(); }
};

} // namespace zul
