// Two users at two running programs against the local service: both log
// in, see each other in the lobby and chat both ways with non-ASCII text.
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

class EndToEnd : public ::testing::Test {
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

    // Runs both users to their scripts' end; both must finish them.
    void RunBoth(TScriptedUser &a, const std::string &scriptA, TScriptedUser &b, const std::string &scriptB)
    {
        ASSERT_TRUE(a.Start(Svc, scriptA));
        ASSERT_TRUE(b.Start(Svc, scriptB));
        const int rcA = a.Wait(std::chrono::seconds(150));
        const int rcB = b.Wait(std::chrono::seconds(150));
        EXPECT_EQ(rcA, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
        EXPECT_EQ(rcB, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
        // The service ends cleanly when told to, with its chat server.
        EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
    }

    TLocalService Svc;
};

TEST_F(EndToEnd, TwoUsersLogInAndChatInTheLobbyBothWays)
{
    TScriptedUser kai("kai"), mia("mia");
    RunBoth(kai,
            "login kai pw\n"
            "wait-user Mia\n"
            "say Grüße aus Köln, Mia! ☕\n"
            "wait-text <Mia> Hallo Kai, schön dich zu sehen – ça va?\n"
            "quit\n",
            mia,
            "login mia pw\n"
            "wait-user Kai\n"
            "wait-text <Kai> Grüße aus Köln, Mia! ☕\n"
            "say Hallo Kai, schön dich zu sehen – ça va?\n"
            "wait-user Kai\n"
            "quit\n");
}

// The room appears at the other user's without a refresh (the service's
// notice), and its password lets the other user in.
TEST_F(EndToEnd, ARoomCreatedByOneUserIsSeenAndEnteredWithItsPasswordByTheOther)
{
    TScriptedUser kai("kai"), mia("mia");
    RunBoth(kai,
            "login kai pw\n"
            "wait-user Mia\n"
            "say ready\n"
            "create-room Kais Höhle|geheim|IPX Ping\n"
            "wait-text <Mia> drin\n"
            "quit\n",
            mia,
            "login mia pw\n"
            "wait-text <Kai> ready\n"
            "wait-room Kais Höhle\n"
            "enter-room Kais Höhle|geheim\n"
            "say drin\n"
            "quit\n");
}

} // namespace
