// The fixtures of the end-to-end tests: the local service started for each
// test, and two scripted users run to their scripts' end; for the tests that
// play games, the programs those need and the folder of the games.
#pragma once

#include "tests/e2e/e2e_world.h"
#include "tests/support/require_ngircd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zul::e2e {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUL_REQUIRE_NGIRCD();
        std::string error;
        ASSERT_TRUE(Svc.Start(error)) << error;
    }

    // Waits for both users to finish their scripts, which they must.
    void WaitBoth(TScriptedUser &a, TScriptedUser &b)
    {
        const int rcA = a.Wait(std::chrono::seconds(150));
        const int rcB = b.Wait(std::chrono::seconds(150));
        EXPECT_EQ(rcA, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
        EXPECT_EQ(rcB, 0) << a.Log() << "\n" << b.Log() << "\nservice:\n" << Svc.Process().Log();
    }

    // Runs both users to their scripts' end; both must finish them.
    void RunBoth(TScriptedUser &a, const std::string &scriptA, TScriptedUser &b, const std::string &scriptB)
    {
        ASSERT_TRUE(a.Start(Svc, scriptA));
        ASSERT_TRUE(b.Start(Svc, scriptB));
        WaitBoth(a, b);
        // The service ends cleanly when told to, with its chat server.
        EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
    }

    TLocalService Svc;
};

// A test that plays games: each of the programs it names must be installed
// (a missing one skips the test, and fails it on CI, where scripts/setup
// installs them); the local service runs as for every test.
class TGameEndToEnd : public ::testing::Test {
protected:
    explicit TGameEndToEnd(std::vector<const char *> programs) : FPrograms(std::move(programs)) {}

    void SetUp() override
    {
        for (const char *program : FPrograms)
            if (!Installed(program)) {
                if (IsCI())
                    FAIL() << program << " is not installed (scripts/setup installs it)";
                GTEST_SKIP() << program << " is not installed";
            }
        // The service installs each account's games here; DOSBox runs
        // without a display or sound device.
        ::setenv("ZUL_LOCALSERVICE_GAMES", Games.Path.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(Svc.Start(error)) << error;
    }

    zul::test::TTempDir Games{"zul-e2e-games"};
    TLocalService Svc;

private:
    std::vector<const char *> FPrograms;
};

} // namespace zul::e2e
