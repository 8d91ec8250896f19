// The fixture of the end-to-end tests: the local service started for each
// test, and two scripted users run to their scripts' end.
#pragma once

#include "tests/e2e/e2e_world.h"
#include "tests/support/ngircd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zul::e2e {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zul::test::TNgircd::Available() || !zul::test::TNgircd::PamAvailable()) {
            if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "ngircd or pam_wrapper is not installed (scripts/setup installs them)";
            GTEST_SKIP() << "ngircd or pam_wrapper is not installed; scripts/setup installs them";
        }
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

} // namespace zul::e2e
