// Voice in a launched room: Zoë makes a room with audio chat allowed and
// launches it, so her program hosts the room's server and its voice
// server, the relay makes the game network a voice channel, and her own
// voice client joins that channel on the devices of her settings (a
// private sound server's). Kai follows her into the game and hears her.
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace zul::e2e;
using TSoundChild = zul::test::TChild;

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

class VoiceEndToEnd : public TGameEndToEnd {
protected:
    VoiceEndToEnd() : TGameEndToEnd({"ngircd", "dosbox", "pulseaudio", "pactl", "paplay", "parec", "espeak-ng"}) {}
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

// The loudest 20 ms frame of a recording.
double Loudest(const std::vector<int16_t> &pcm)
{
    double loudest = 0;
    for (double level : zul::test::Envelope(pcm, 640))
        loudest = std::max(loudest, level);
    return loudest;
}

// A room player's icons as the scripted user printed them, in order.
std::vector<int> IconsOf(const std::string &log, const std::string &name)
{
    std::vector<int> icons;
    const std::string key = "icon " + name + " ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        icons.push_back(std::atoi(log.c_str() + at + key.size()));
    return icons;
}

// Two players, each with a sound server of their own: what Zoë says into
// her microphone while the game runs comes out of Kai's headset, and Kai's
// room window shows her talking while she talks and idle after.
TEST_F(VoiceEndToEnd, SpeechIntoTheCreatorsMicrophoneComesOutOfTheFollowersHeadset)
{
    // Each server points the environment at itself; each player's program
    // inherits the one made just before it starts.
    // The program's own sounds go to the default device, the speakers: into
    // neither the microphone nor the headset the voice plays on.
    auto zoeSound = std::make_unique<zul::test::TSoundServer>(std::vector<std::string>{
        "zoespeakers", "zoeear sink_properties=device.description=ZoeEar",
        "zoemic sink_properties=device.description=ZoeMic"});
    ASSERT_TRUE(zoeSound->Ready()) << zoeSound->Log();
    const std::string zoeServer = "--server=unix:" + zoeSound->File("rt") + "/native";
    ASSERT_EQ(TSoundChild({"pactl", zoeServer, "set-default-sink", "zoespeakers"}, zoeSound->File("pactl.log")).Wait(), 0);
    TScriptedUser zoe("zoe"), kai("kai");
    WriteVoiceSettings(zoe.Home(), "ZoeMic", "ZoeEar");
    ASSERT_TRUE(zoe.Start(Svc,
                          "login zoe pw\n"
                          "wait-user Kai\n"
                          "create-room Zoës Funk||IPX Ping\n"
                          "say room ready\n"
                          "wait-text <Kai> drin\n"
                          "launch\n"
                          "leave-room\n"
                          "say bye\n"
                          "quit\n"));
    zul::test::TSoundServer kaiSound({"kaispeakers", "kaiear sink_properties=device.description=KaiEar",
                                      "kaimic sink_properties=device.description=KaiMic"});
    ASSERT_TRUE(kaiSound.Ready()) << kaiSound.Log();
    const std::string kaiServer = "--server=unix:" + kaiSound.File("rt") + "/native";
    ASSERT_EQ(TSoundChild({"pactl", kaiServer, "set-default-sink", "kaispeakers"}, kaiSound.File("pactl.log")).Wait(), 0);
    WriteVoiceSettings(kai.Home(), "KaiMic", "KaiEar");
    ASSERT_TRUE(kai.Start(Svc,
                          "login kai pw\n"
                          "wait-user Zo\u00eb\n"
                          "wait-text room ready\n"
                          "refresh-rooms\n"
                          "wait-room Zoës Funk\n"
                          "enter-room Zoës Funk|\n"
                          "say drin\n"
                          "launch\n"
                          "leave-room\n"
                          "wait-text bye\n"
                          "quit\n"));

    TSoundChild speak({"espeak-ng", "-w", kaiSound.File("speech.wav"), "Kai, can you hear me? The game has begun."},
                 kaiSound.File("espeak.log"));
    ASSERT_EQ(speak.Wait(), 0);
    // Once Kai's room window shows Zoë with voice, his headset is recorded:
    // a while of Zoë's silence, then her speech.
    // Both voice clients are in the channel first: whoever joins later
    // hears a short sound of the other's arrival.
    bool joined = kai.WaitForStep("icon Zo\u00eb 4", std::chrono::seconds(200));
    for (int i = 0; joined && i < 300; ++i) {
        if (ReadText(zoe.Home() / ".zulclient/logs/game.log").find("Moved to channel") != std::string::npos &&
            ReadText(kai.Home() / ".zulclient/logs/game.log").find("Moved to channel") != std::string::npos)
            break;
        joined = i < 299;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<int16_t> before, during;
    std::string iconsBefore;
    if (joined) {
        const std::string quiet = kaiSound.File("quiet.raw"), heard = kaiSound.File("heard.raw");
        // A recording once it runs: its file has begun.
        auto record = [&](const std::string &file) {
            auto rec = std::make_unique<TSoundChild>(
                std::vector<std::string>{"parec", kaiServer, "--device=kaiear.monitor", "--rate=32000", "--channels=1",
                                         "--format=s16le", "--latency-msec=10", "--file-format=raw", file},
                kaiSound.File("parec.log"));
            std::error_code ec;
            for (int i = 0; i < 100 && !(std::filesystem::file_size(file, ec) > 3200 && !ec); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return rec;
        };
        // The sound of the arrival is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        auto rec = record(quiet);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        rec->Stop();
        iconsBefore = kai.Log();
        rec = record(heard);
        TSoundChild play({"paplay", zoeServer, "--device=zoemic", kaiSound.File("speech.wav")},
                    kaiSound.File("paplay.log"));
        play.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        rec->Stop();
        // The talk icon goes back to idle soon after she stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        before = zul::test::ReadRaw(quiet);
        during = zul::test::ReadRaw(heard);
    }
    const int rcZoe = zoe.Wait(std::chrono::seconds(300));
    const int rcKai = kai.Wait(std::chrono::seconds(300));
    const std::string logs = zoe.Log() + "\n" + kai.Log() + "\nservice:\n" + Svc.Process().Log() +
                             "\nzoe's game log:\n" + ReadText(zoe.Home() / ".zulclient/logs/game.log") +
                             "\nkai's game log:\n" + ReadText(kai.Home() / ".zulclient/logs/game.log") +
                             "\nkai's system log:\n" + ReadText(kai.Home() / ".zulclient/logs/system.log");
    ASSERT_TRUE(joined) << "Kai's room window never showed Zoë with voice\n" << logs;
    EXPECT_EQ(rcZoe, 0) << logs;
    EXPECT_EQ(rcKai, 0) << logs;
    EXPECT_FALSE(before.empty()) << "nothing was recorded from Kai's headset\n" << kaiSound.Log();
    EXPECT_LT(Loudest(before), 50) << "Kai's headset played something before Zoë spoke\n" << iconsBefore;
    EXPECT_GT(Loudest(during), 300) << "Zoë's speech did not come out of Kai's headset\n" << logs;
    // Idle before she spoke; talking while she spoke, idle again after.
    const std::vector<int> was = IconsOf(iconsBefore, "Zo\u00eb");
    ASSERT_FALSE(was.empty());
    EXPECT_EQ(was.back(), 4) << logs;
    const std::vector<int> after = IconsOf(kai.Log(), "Zo\u00eb");
    const std::vector<int> changes(after.begin() + std::ptrdiff_t(was.size()), after.end());
    EXPECT_NE(std::find(changes.begin(), changes.end(), 5), changes.end()) << "Kai never saw Zoë talking\n" << logs;
    const auto talked = std::find(changes.begin(), changes.end(), 5);
    EXPECT_NE(std::find(talked, changes.end(), 4), changes.end()) << "Zoë stayed talking in Kai's window\n" << logs;
    EXPECT_EQ(Svc.Process().Stop(), 0) << Svc.Process().Log();
}

} // namespace
