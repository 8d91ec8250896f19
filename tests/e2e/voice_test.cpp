// Voice in a launched room: Zoë makes a room with audio chat allowed and
// launches it, so her program hosts the room's server and its voice
// server, the relay makes the game network a voice channel, and her own
// voice client joins that channel on the devices of her settings (a
// private sound server's).
#include "tests/e2e/e2e_world.h"
#include "tests/support/sound_server.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zul::e2e;

namespace {

// The settings a user chose before: voice on, on the sound server's own
// devices, and audio chat allowed in new rooms.
void WriteVoiceSettings(const std::filesystem::path &home, const std::string &mic, const std::string &headset)
{
    std::filesystem::create_directories(home / ".zulclient/conf");
    std::ofstream(home / ".zulclient/conf/zulclient.conf") << "[AudioChat]\nEnabled=1\nCaptureDevice=Monitor of " << mic
                                                            << "\nPlaybackDevice=" << headset
                                                            << "\nPushToTalk=0\nVoiceActivationDetection=1\n"
                                                               "[Games]\nDefaultAllowAudioChatOn=1\n";
}

class VoiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *program : {"ngircd", "dosbox", "pulseaudio", "pactl"})
            if (!Installed(program)) {
                if (IsCI())
                    FAIL() << program << " is not installed (scripts/setup installs it)";
                GTEST_SKIP() << program << " is not installed";
            }
        ::setenv("ZUL_LOCALSERVICE_GAMES", Games.Path.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(Svc.Start(error)) << error;
    }

    zul::test::TTempDir Games{"zul-e2e-games"};
    TLocalService Svc;
};

TEST_F(VoiceEndToEnd, TheCreatorHostsTheRoomsVoiceServerAndJoinsItsChannelOnHerDevices)
{
    // The sound server's address reaches the programs through the
    // environment they inherit.
    zul::test::TSoundServer sound({"zoemic sink_properties=device.description=ZoeMic",
                                   "zoeear sink_properties=device.description=ZoeEar"});
    ASSERT_TRUE(sound.Ready()) << sound.Log();

    TScriptedUser zoe("zoe");
    WriteVoiceSettings(zoe.Home(), "ZoeMic", "ZoeEar");
    ASSERT_TRUE(zoe.Start(Svc,
                          "login zoe pw\n"
                          "create-room Zoës Funk||IPX Ping\n"
                          "launch\n"
                          "leave-room\n"
                          "quit\n"));
    const int rc = zoe.Wait(std::chrono::seconds(300));
    const std::string game = ReadText(zoe.Home() / ".zulclient/logs/game.log");
    const std::string logs = zoe.Log() + "\nservice:\n" + Svc.Process().Log() + "\nzoe's game log:\n" + game;
    EXPECT_EQ(rc, 0) << logs;
    // The room's voice server was hosted, the relay gave the game network a
    // channel, and her voice client joined it on her own devices.
    EXPECT_NE(game.find("Audio chat server is initialized"), std::string::npos) << logs;
    EXPECT_NE(game.find("device=[Monitor of ZoeMic]"), std::string::npos) << logs;
    EXPECT_NE(game.find("Moved to channel"), std::string::npos) << logs;
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
}

} // namespace
