// A friend request between two running programs: Zoë asks Kai from the
// lobby's player list, Kai says yes in the invitation that pops up, and both
// see the other in their Friends list; the service keeps the friendship for
// the next login.
#include "tests/e2e/e2e_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zul::e2e;

namespace {

bool HaveChatServer()
{
    for (const char *dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"})
        if (std::filesystem::exists(std::string(dir) + "ngircd"))
            return true;
    return false;
}

class FriendsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveChatServer()) {
            if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "ngircd is not installed (scripts/setup installs it)";
            GTEST_SKIP() << "ngircd is not installed";
        }
        std::string error;
        ASSERT_TRUE(Svc.Start(error)) << error;
    }

    void RunBoth(TScriptedUser &a, const std::string &scriptA, TScriptedUser &b, const std::string &scriptB)
    {
        ASSERT_TRUE(a.Start(Svc, scriptA));
        ASSERT_TRUE(b.Start(Svc, scriptB));
        const int rcA = a.Wait(std::chrono::seconds(150));
        const int rcB = b.Wait(std::chrono::seconds(150));
        EXPECT_EQ(rcA, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
        EXPECT_EQ(rcB, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
    }

    TLocalService Svc;
};

TEST_F(FriendsEndToEnd, AFriendRequestAcceptedShowsEachInTheOthersListAndIsKept)
{
    {
        TScriptedUser zoe("zoe"), kai("kai");
        RunBoth(zoe,
                "login zoe pw\n"
                "wait-user Kai\n"
                "add-friend Kai\n"
                "wait-friend Kai\n"
                "say friends now\n"
                "wait-text <Kai> yes\n"
                "quit\n",
                kai,
                "login kai pw\n"
                "wait-user Zo\u00eb\n"
                "accept-invite\n"
                "wait-friend Zo\u00eb\n"
                "wait-text <Zo\u00eb> friends now\n"
                "say yes\n"
                "quit\n");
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
