// Two users play the world's IPX game together: Zoë creates a room for it
// and launches, which makes her program the room's server; Kai enters the
// room and follows. Both programs start Debian's DOSBox, whose two
// instances find each other over IPX through Zoë's server: the game notes
// every answer in IPXPING.TXT in each player's own game folder. Both leave
// and quit, and every process ends.
#include "tests/e2e/e2e_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zul::e2e;

namespace {

bool IsCI()
{
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

bool Installed(const char *program)
{
    for (const char *dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (std::filesystem::exists(std::string(dir) + program))
            return true;
    return false;
}

std::string ReadText(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LaunchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *program : {"ngircd", "dosbox"})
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
};

TEST_F(LaunchEndToEnd, TwoDOSBoxInstancesMeetOverIPXThroughTheCreatorsServer)
{
    const std::filesystem::path zoeFile = Games.Path / "zoe" / "IPXPING" / "IPXPING.TXT";
    const std::filesystem::path kaiFile = Games.Path / "kai" / "IPXPING" / "IPXPING.TXT";
    TScriptedUser zoe("zoe"), kai("kai");
    ASSERT_TRUE(zoe.Start(Svc,
                          "login zoe pw\n"
                          "wait-user Kai\n"
                          "create-room Zoës Netz|netz|IPX Ping\n"
                          "say room ready\n"
                          "wait-text <Kai> drin\n"
                          "launch\n"
                          "leave-room\n"
                          "say bye\n"
                          "quit\n"));
    ASSERT_TRUE(kai.Start(Svc,
                          "login kai pw\n"
                          "wait-user Zo\u00eb\n"
                          "wait-text room ready\n"
                          "refresh-rooms\n"
                          "wait-room Zoës Netz\n"
                          "enter-room Zoës Netz|netz\n"
                          "say drin\n"
                          "launch\n"
                          "leave-room\n"
                          "wait-text bye\n"
                          "quit\n"));
    const int rcZoe = zoe.Wait(std::chrono::seconds(300));
    const int rcKai = kai.Wait(std::chrono::seconds(300));
    const std::string logs = zoe.Log() + "\n" + kai.Log() + "\nservice:\n" + Svc.Process().Log() +
                             "\nzoe's game log:\n" + ReadText(zoe.Home() / ".zulclient/logs/game.log") +
                             "\nkai's game log:\n" + ReadText(kai.Home() / ".zulclient/logs/game.log");
    EXPECT_EQ(rcZoe, 0) << logs;
    EXPECT_EQ(rcKai, 0) << logs;
    // Each side heard the other: DOSBox prints one line per answer.
    EXPECT_NE(ReadText(zoeFile).find("Response from"), std::string::npos) << ReadText(zoeFile) << logs;
    EXPECT_NE(ReadText(kaiFile).find("Response from"), std::string::npos) << ReadText(kaiFile) << logs;
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
}

} // namespace
