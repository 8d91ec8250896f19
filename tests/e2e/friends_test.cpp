// A friend request between two running programs: Zoë asks Kai from the
// lobby's player list, Kai says yes in the invitation that pops up, and both
// see the other in their Friends list; the service keeps the friendship for
// the next login.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>


using namespace zul::e2e;

namespace {

class FriendsEndToEnd : public EndToEnd {};

TEST_F(FriendsEndToEnd, AFriendRequestAcceptedShowsEachInTheOthersListAndIsKept)
{
    {
        TScriptedUser zoe("zoe"), kai("kai");
        // The service keeps running for the next login.
        ASSERT_TRUE(zoe.Start(Svc,
                "login zoe pw\n"
                "wait-user Kai\n"
                "add-friend Kai\n"
                "wait-friend Kai\n"
                "say friends now\n"
                "wait-text <Kai> yes\n"
                "quit\n"));
        ASSERT_TRUE(kai.Start(Svc,
                "login kai pw\n"
                "wait-user Zo\u00eb\n"
                "accept-invite\n"
                "wait-friend Zo\u00eb\n"
                "wait-text <Zo\u00eb> friends now\n"
                "say yes\n"
                "quit\n"));
        WaitBoth(zoe, kai);
    }
    if (HasFailure())
        return;
    // A new login reads the friendship from the service.
    TScriptedUser kai("kai");
    ASSERT_TRUE(kai.Start(Svc, "login kai pw\nwait-friend Zo\u00eb\nquit\n"));
    EXPECT_EQ(kai.Wait(std::chrono::seconds(120)), 0) << kai.Log() << "\nservice:\n" << Svc.Process().Log();
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
}

} // namespace
