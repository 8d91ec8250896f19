/*
 * Checks the platform mask, the properties derived from it and the relay kind names, using tables
 * of cases that share no state.
 */
#include "service/zultypes.h"
#include "service/zulconsts_relay.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(Platforms, EachPlatformHasItsBit)
{
    // Each row ties a getter and a setter, held as member pointers, to one bit, so a pair wired to
    // the wrong bit fails.
    struct Case {
        bool (TZULPlatforms::*get)() const;
        void (TZULPlatforms::*set)(bool);
        int bit;
    } cases[] = {
        {&TZULPlatforms::DOSBox, &TZULPlatforms::SetDOSBox, 0},
        {&TZULPlatforms::DOS, &TZULPlatforms::SetDOS, 1},
        {&TZULPlatforms::Win3, &TZULPlatforms::SetWin3, 2},
        {&TZULPlatforms::Win9xMe, &TZULPlatforms::SetWin9xMe, 3},
        {&TZULPlatforms::WinNt4, &TZULPlatforms::SetWinNt4, 4},
        {&TZULPlatforms::Win2k, &TZULPlatforms::SetWin2k, 5},
        {&TZULPlatforms::WinXp, &TZULPlatforms::SetWinXp, 6},
        {&TZULPlatforms::WinVista, &TZULPlatforms::SetWinVista, 7},
        {&TZULPlatforms::Win7, &TZULPlatforms::SetWin7, 8},
        {&TZULPlatforms::Win8, &TZULPlatforms::SetWin8, 9},
        {&TZULPlatforms::Win10, &TZULPlatforms::SetWin10, 10},
        {&TZULPlatforms::Win11, &TZULPlatforms::SetWin11, 11},
    };
    for (const auto &c : cases) {
        TZULPlatforms p;
        (p.*c.set)(true);
        EXPECT_EQ(p.Value(), 1u << c.bit) << c.bit;
        EXPECT_TRUE((p.*c.get)());
        // Starts with all 16 bits set, so clearing one must keep the rest, including bits 12 to
        // 15, which no row covers. For bit 3, 0xFFFF becomes 0xFFF7.
        TZULPlatforms all(0xFFFF);
        (all.*c.set)(false);
        EXPECT_EQ(all.Value(), 0xFFFFu & ~(1u << c.bit)) << c.bit;
        EXPECT_FALSE((all.*c.get)());
    }
}

TEST(Platforms, DerivedProperties)
{
    // DOSBoxOnly doesn't mean bit 0 alone: 0x0401 also has bit 10 and still counts, while bit 1 in
    // 0x0403 ends it.
    struct Case {
        uint16_t mask;
        bool dosBoxOnly;
        bool dosAndWin9x;
    } cases[] = {
        {0x0401, true, false},  // DOSBox and Windows 10
        {0x0403, false, false}, // ... and DOS
        {0x000A, false, true},  // DOS and Windows 9x/ME
        {0x000B, false, true},
        {0x0000, false, false},
        {0xF000, false, false}, // bits without a platform
    };
    for (const auto &c : cases) {
        TZULPlatforms p(c.mask);
        EXPECT_EQ(p.DOSBoxOnly(), c.dosBoxOnly) << c.mask;
        EXPECT_EQ(p.DOSAndWin9xMe(), c.dosAndWin9x) << c.mask;
    }
}

TEST(RelayKinds, Names)
{
    // Kinds other than 1 and 2, negative ones included, give empty strings. Kind 2 has a name but
    // an empty DOSBox name.
    struct Case {
        int kind;
        const char *protocol, *name, *dosbox;
    } cases[] = {
        {1, "UDP", "IPX", "IPXNet"},
        {2, "UDP", "Serial", ""},
        {0, "", "", ""},
        {3, "", "", ""},
        {-1, "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RelayTypeProtocolName(c.kind), c.protocol) << c.kind;
        EXPECT_EQ(RelayTypeName(c.kind), c.name) << c.kind;
        EXPECT_EQ(RelayTypeDOSBoxName(c.kind), c.dosbox) << c.kind;
    }
    EXPECT_FALSE(CheatsAllowed(true));
    EXPECT_FALSE(CheatsAllowed(false));
}

