// The room name the room editor offers for a new room.
#include "core/gameroomedit.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(GameRoomEditNameTest, DefaultNameTakesTheSettingElseThePossessiveOfTheDisplayName)
{
    struct TCase {
        std::string Setting, DisplayName, Expected;
    };
    // A name ending in s or S takes a bare apostrophe. An empty name gets no special treatment and
    // yields "'s Room".
    for (const TCase &c : {TCase{"", "Bob", "Bob's Room"}, TCase{"", "Chris", "Chris' Room"},
                           TCase{"", "JAMES", "JAMES' Room"}, TCase{"Friday Frags", "Bob", "Friday Frags"},
                           TCase{"", "", "'s Room"}}) {
        // Names the failing case, since every round runs the same check.
        SCOPED_TRACE(c.DisplayName);
        EXPECT_EQ(DefaultGameRoomName(c.Setting, c.DisplayName), c.Expected);
    }
}
