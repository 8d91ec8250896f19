// The main roads of two users at two running programs against the local
// service: a private chat, a room link handed to the running program, the
// Configuration tab kept over a restart, and every process ending at quit.
#include "tests/e2e/e2e_fixture.h"

#include <set>

using namespace zul::e2e;

namespace {

// Kai asks Mia for a private chat; both see the other's message in it, and
// when Kai leaves it, it closes at Mia's too.
TEST_F(EndToEnd, APrivateChatIsOpenedUsedAndClosedOnBothSides)
{
    TScriptedUser kai("kai"), mia("mia");
    RunBoth(kai,
            "login kai pw\n"
            "wait-user Mia\n"
            "private-chat Mia\n"
            "say-private Mia|Nur für dich, Mia: Grüße ✉\n"
            "wait-private-text Mia|<Mia> Danke, Kai – gern!\n"
            "close-private Mia\n"
            "say Wieder in der Lobby\n"
            "quit\n",
            mia,
            "login mia pw\n"
            "wait-user Kai\n"
            "accept-private-chat\n"
            "wait-private-text Kai|<Kai> Nur für dich, Mia: Grüße ✉\n"
            "say-private Kai|Danke, Kai – gern!\n"
            "wait-private-closed Kai\n"
            "wait-text <Kai> Wieder in der Lobby\n"
            "quit\n");
}

// A "zul://" link started while Mia's program runs is handed to it: the
// second start ends, and Mia's window enters the room.
TEST_F(EndToEnd, ARoomLinkHandedToASecondStartEntersTheRoomInTheRunningWindow)
{
    TScriptedUser kai("kai"), mia("mia");
    ASSERT_TRUE(kai.Start(Svc, "login kai pw\n"
                               "wait-user Mia\n"
                               "wait-text <Mia> Ich bin im Willkommensraum\n"
                               "quit\n"));
    ASSERT_TRUE(mia.Start(Svc, "login mia pw\n"
                               "wait-user Kai\n"
                               "wait-room Welcome room\n"
                               "wait-room-window\n"
                               "say Ich bin im Willkommensraum\n"
                               "quit\n"));
    ASSERT_TRUE(mia.WaitForStep("wait-room-window", std::chrono::seconds(120))) << mia.Log();
    TChild second;
    ASSERT_TRUE(mia.StartProgram(Svc, {"zul://gameroom/room-welcome"}, second));
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 0) << second.Log();
    WaitBoth(kai, mia);
}

// A setting and a theme changed in the Configuration tab and saved are
// there again when the program starts the next time.
TEST_F(EndToEnd, ASettingAndAThemeChangedInTheConfigurationTabAreKeptAfterARestart)
{
    TScriptedUser mia("mia"), kai("kai");
    ASSERT_TRUE(mia.Start(Svc, "login mia pw\n"
                               "wait-user Kai\n"
                               "open-config\n"
                               "expect-check MinimizeOnClose|on\n"
                               "set-check MinimizeOnClose|off\n"
                               "set-check EnableRuntimeThemes|on\n"
                               "choose Themes|Phosphor\n"
                               "save-config\n"
                               "say gespeichert\n"
                               "quit\n"));
    ASSERT_TRUE(kai.Start(Svc, "login kai pw\n"
                               "wait-user Mia\n"
                               "wait-text <Mia> gespeichert\n"
                               "quit\n"));
    WaitBoth(mia, kai);
    ASSERT_TRUE(mia.Start(Svc, "login mia pw\n"
                               "open-config\n"
                               "expect-check MinimizeOnClose|off\n"
                               "expect-check EnableRuntimeThemes|on\n"
                               "expect-choice Themes|Phosphor\n"
                               "quit\n"));
    EXPECT_EQ(mia.Wait(std::chrono::seconds(150)), 0) << mia.Log();
}

// Nothing the programs or the service started outlives them: the chat
// server and every child of a client are gone once all have quit.
TEST_F(EndToEnd, EveryProcessStartedEndsAtQuit)
{
    TScriptedUser kai("kai"), mia("mia");
    ASSERT_TRUE(kai.Start(Svc, "login kai pw\n"
                               "wait-user Mia\n"
                               "say bis gleich\n"
                               "wait-text <Mia> tschüss\n"
                               "quit\n"));
    ASSERT_TRUE(mia.Start(Svc, "login mia pw\n"
                               "wait-text <Kai> bis gleich\n"
                               "say tschüss\n"
                               "quit\n"));
    // What runs below each of them while they run.
    std::map<pid_t, std::string> seen;
    std::set<std::string> serviceChildren;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while ((kai.Pid() > 0 || mia.Pid() > 0) && std::chrono::steady_clock::now() < deadline) {
        for (pid_t root : {kai.Pid(), mia.Pid(), Svc.Process().Pid()})
            if (root > 0)
                for (const auto &[pid, name] : Descendants(root)) {
                    seen[pid] = name;
                    if (root == Svc.Process().Pid())
                        serviceChildren.insert(name);
                }
        kai.Wait(std::chrono::seconds(0));
        mia.Wait(std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    WaitBoth(kai, mia);
    EXPECT_TRUE(serviceChildren.count("ngircd")) << "the service's chat server was never seen";
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const auto &[pid, name] : seen)
        EXPECT_FALSE(ProcessAlive(pid)) << name << " (" << pid << ") still runs";
}

} // namespace
