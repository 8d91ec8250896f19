// Two users play the world's IPX game together: Zoë creates a room for it
// and launches, which makes her program the room's server; Kai enters the
// room and follows. Both programs start Debian's DOSBox, whose two
// instances find each other over IPX through Zoë's server: the game notes
// every answer in IPXPING.TXT in each player's own game folder. Both leave
// and quit, and every process ends.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace zul::e2e;

namespace {

class LaunchEndToEnd : public TGameEndToEnd {
protected:
    LaunchEndToEnd() : TGameEndToEnd({"ngircd", "dosbox"}) {}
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

TEST_F(LaunchEndToEnd, AGamePlayedAloneRunsInDOSBoxAndWritesInItsFolder)
{
    const std::filesystem::path file = Games.Path / "mia" / "HELLO" / "HELLO.TXT";
    TScriptedUser mia("mia");
    ASSERT_TRUE(mia.Start(Svc, "login mia pw\nplay Hello DOS\nquit\n"));
    const int rc = mia.Wait(std::chrono::seconds(200));
    EXPECT_EQ(rc, 0) << mia.Log() << "\ngame log:\n" << ReadText(mia.Home() / ".zulclient/logs/game.log");
    EXPECT_EQ(ReadText(file), "Hello from the local service's world\r\n") << ReadText(file);
    // The launch took back what it put there: only the game and what it wrote.
    std::set<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"HELLO.BAT", "HELLO.TXT"}));
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
}

} // namespace
