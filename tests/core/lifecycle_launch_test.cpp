// Launches made by the client object through the launcher it installs: a
// single-player run of Debian's DOSBox, and a multiplayer run whose voice
// client joins a voice server of the stand-in voice library.
#include "tests/core/lifecycle_fixture.h"

#include "core/clientlaunchhost.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "netplay/server.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/free_udp_port.h"
#include "tests/support/gui_pump.h"
#include "tests/support/scriptedserver.h"
#include "voice/launchvoice_impl.h"
#include "voice/ts3server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace zul;
using namespace zul::test;

namespace {

// One object serves as both the room's form and the window of its chat channel, hence the two
// interfaces.
class TFakeRoomWindow : public TZULChatWindowView, public TGameRoomVoiceView {
public:
    void ClearUserList() override {}
    bool SetUserStateImage(const std::string &, int) override { return true; }
};

struct TCompletion {
    // Raised last by the callback, after the plain fields are written, so whoever sees it above
    // zero can read Code and Msg.
    std::atomic<int> Count{0};
    std::atomic<bool> OnGUIThread{false};
    // Differs from the success code 0, so a callback that never ran cannot pass for a good run.
    int Code = -1;
    std::string Msg;
};

class LifeCycleLaunch : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        // A fatal failure in the base set-up leaves only that function, so without this check the
        // set-up would go on with a half-made fixture.
        if (HasFatalFailure())
            return;
        // DOSBox keeps its own settings below HOME.
        const std::string home = paths.ProfileDir + "/";
        setenv("HOME", home.c_str(), 1);
        // SDL's dummy drivers let DOSBox run on a machine without a display or sound device.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Game = dir.File("games/doom") + "/";
        std::filesystem::create_directories(Game);
        // The file name must match ConfFilename in DocumentMembers, which is how the launch refers
        // to it.
        Write(paths.ProgramDir + "/etc/dosbox-staging.conf",
              "[sdl]\r\nfullscreen=false\r\n[dosbox]\r\nmachine=svga_s3\r\n");
        // The pump and the queue come before the client, which reports its launches through them.
        pump = std::make_unique<TestGUIPump>();
        CreateGUIEventQueue();
        MakeClient();
        ASSERT_TRUE(client->Login("zoe", "pw", true));
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp. Freeing the client may still serve a
        // launch's last steps through the queue, so the queue and the pump must outlast it.
        client.reset();
        DestroyGUIEventQueue();
        pump.reset();
        LifeCycleTest::TearDown();
    }
    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WriteFileAtomic(path, text)) << path;
    }
    std::shared_ptr<TZULUserGame> UserGame()
    {
        TKEZData data(R"({"ID":77,"GameID":5,"GameConfigTypeID":1,"UseDOSBox":true})");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(5));
    }
    // The launch document's members for the game in the test's folder.
    std::string DocumentMembers(const std::string &id) const
    {
        // The outer braces are left off so that a caller can append further members, as the
        // multiplayer test does with User and Server.
        return R"("ID":")" + id + R"(","DOSBox":{"ConfFilename":"dosbox-staging.conf"},"DOSBoxSettings":{},)" +
               R"("Game":{"ID":5,"Name":"Doom","Exe":"DOOM.EXE","Path":")" + Game + R"("})";
    }
    TZULClientLauncherCompleteEvent Completion(TCompletion &c)
    {
        // The callback keeps a reference, so the TCompletion must outlive the launch it is given
        // to.
        return [&c](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t code, const std::string &msg) {
            c.Code = code;
            c.Msg = msg;
            c.OnGUIThread = IsGUIThread();
            ++c.Count;
        };
    }
    bool GameLogHas(const std::string &part)
    {
        std::string log;
        ReadWholeFile(client->LogPath() + "game.log", log);
        return log.find(part) != std::string::npos;
    }

    std::unique_ptr<TestGUIPump> pump;
    std::string Game;
};

} // namespace

TEST_F(LifeCycleLaunch, SinglePlayerRunsDOSBoxThroughTheInstalledLauncher)
{
    std::string why;
    // Needs a real DOSBox; where there is none the test is skipped with the reason instead of
    // failing.
    if (!DOSBoxAvailable(&why))
        GTEST_SKIP() << why;
    // The answer has to be ready before RunGame asks the service for the launch document.
    svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSinglePlayer", ZulOk(DocumentMembers("77")));
    TCompletion done;
    ASSERT_TRUE(client->RunGame(UserGame(), Completion(done), false, false)) << client->Status().description;
    // RunGame returns while the launch is still under way, so its launcher is already listed.
    EXPECT_EQ(client->Launchers().Count(), 1u);
    std::atomic<int> maxRunning{0};
    ASSERT_TRUE(pump->PumpUntil(
        [&] {
            // Sampled on the pump's passes and kept as a maximum, because the count is back at 0
            // by the time the run completes.
            maxRunning = std::max(maxRunning.load(), client->NumGamesRunning());
            return done.Count > 0;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(done.Count, 1);
    EXPECT_TRUE(done.OnGUIThread);
    EXPECT_EQ(done.Code, 0) << done.Msg;
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(client->NumGamesRunning(), 0);
    EXPECT_TRUE(GameLogHas("Singleplayer mode enabled."));
    EXPECT_TRUE(GameLogHas("DOSBox executed successfully."));
    EXPECT_TRUE(GameLogHas("END OF LINE."));
    // Completion is reported before the launcher is necessarily gone from the list; after this
    // wait it must be.
    client->WaitForLaunches();
    EXPECT_EQ(client->Launchers().Count(), 0u);
}

TEST_F(LifeCycleLaunch, TheClientWaitsForARunningLaunchWhenItIsFreed)
{
    // A DOSBox that runs until it is ended: the client's shut-down ends it
    // and serves the launch's last steps on this thread.
    const std::string script = dir.File("slowdosbox/dosbox");
    Write(script, "#!/bin/sh\nsleep 30\n");
    // The execute permission is set before the copy, which takes the permissions over to the
    // program folder.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ASSERT_TRUE(std::filesystem::is_regular_file(script));
    svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSinglePlayer", ZulOk(DocumentMembers("78")));
    std::filesystem::create_directories(paths.ProgramDir + "/dosbox");
    std::filesystem::copy_file(script, paths.ProgramDir + "/dosbox/dosbox");
    TCompletion done;
    ASSERT_TRUE(client->RunGame(UserGame(), Completion(done), false, false));
    // Freeing the client before the process has started would not test the ending of a running
    // game.
    ASSERT_TRUE(pump->PumpUntil([&] { return client->CurrentProcessHandle() != kNoProcessHandle; }));
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    // The script sleeps for 30 seconds, so staying under 20 shows that it was ended and not waited
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The completion still arrives, and on this thread, although nothing pumps the queue here: the
    // client's destruction served it.
    EXPECT_EQ(done.Count, 1);
    EXPECT_TRUE(done.OnGUIThread);
}

TEST_F(LifeCycleLaunch, AHostingLaunchsVoiceServerKeepsItsKeyPairInTheSettingsFile)
{
    // An unrelated entry, read back at the end to show that storing the key pair keeps the rest of
    // the file.
    WriteSettings("[General]\nStartMinimized=1\n");
    // SetUp has already made a client; this makes a new one now that the settings are written.
    MakeClient();
    TZULClient::TLaunchHost host(*client);
    const std::string file = ConfDir() + "zulclient.conf";
    // Starts a voice server on the settings file and returns the stored key pair. The server is
    // freed on return, so the second call begins with a new one that has only the file to go by.
    auto start = [&] {
        std::unique_ptr<TZULLaunchVoiceServer> server = host.CreateVoiceServer(file);
        EXPECT_TRUE(server->Initialize()) << server->LastError();
        // A port found free can be taken by another program before the server binds it, so a
        // failure is tried again with a new port, up to five times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            try {
                server->CreateVirtualServer(static_cast<uint16_t>(FreeUdpPort()), "127.0.0.1", "x", "AudioChat", 8);
                break;
            } catch (const EVoiceServerError &) {
            }
        }
        // Read through a fresh TMemIniFile while the server still exists, so the pair must already
        // have reached the disk by then.
        return TMemIniFile(file).ReadString("AudioChat", "KeyPair", "");
    };
    const std::string made = start();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(start(), made) << "the stored pair is used again";
    EXPECT_EQ(TMemIniFile(file).ReadString("General", "StartMinimized", ""), "1");
}

TEST_F(LifeCycleLaunch, MultiplayerVoiceClientBringsTheChannelMembersToTheRoom)
{
    // A voice server of the stand-in library with the game network's
    // channel, and Kai already in it.
    TTS3Server voice(new TMemIniFile(), "", {}, true);
    ASSERT_TRUE(voice.Initialize()) << voice.LastError();
    TTS3VirtualServer *vs = nullptr;
    int voicePort = 0;
    // Picks a new port on each try, as above; voicePort ends up as the one in use, which both Kai
    // and the game server's message need.
    for (int attempt = 0; attempt < 5 && !vs; ++attempt) {
        voicePort = FreeUdpPort();
        try {
            vs = voice.CreateVirtualServer(voicePort, "127.0.0.1", "room voice", "AudioChat", 8);
        } catch (const EVoiceServerError &) {
            vs = nullptr;
        }
    }
    ASSERT_TRUE(vs && vs->Created());
    uint64_t channel = 0;
    // Named after the network ID that the launch document carries below, "net-42".
    ASSERT_TRUE(vs->CreateChannel(0, channel, "net-42", ""));
    TTS3Client kai("Kai", "", {}, "");
    std::atomic<bool> kaiIn{false};
    // Moves are reported with a name and a target, so both are checked before Kai counts as
    // present.
    kai.OnMove = [&](TTS3Client *, anyID, uint64_t, uint64_t to, int, const std::string &, const std::string &who) {
        if (who == "Kai" && to == channel)
            kaiIn = true;
    };
    // The move needs an established connection, so it is made from this event; the handlers are
    // set before Connect so as not to miss it.
    kai.OnConnectionEstablished = [&](TTS3Client *c) { c->MoveToChannel(channel, ""); };
    ASSERT_TRUE(kai.Initialize()) << kai.LastError();
    ASSERT_TRUE(kai.Connect("127.0.0.1", voicePort, "", "", ""));
    // Waits at most 200 times 25 ms, or 5 seconds.
    for (int i = 0; i < 200 && !kaiIn; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(kaiIn);

    // The room, its window and its chat channel with Kai.
    TKEZData roomData(R"({"ID":"room-1","Name":"Deathmatch","GameID":5,"MaxNodes":4,"AllowsAudioChat":true})");
    auto room = std::make_shared<TZULGameRoom>(roomData);
    TFakeRoomWindow window;
    room->SetRoomForm(&window);
    client->GameRooms().Add(room);
    // The channel has the same ID as the room, "room-1", which ties the chat users to the room.
    auto chat = client->ChatChannels().AddChannel("room-1", &window, "Deathmatch", false, "");
    TChatUser *kaiUser = chat->Users().AddUser("Kai", nullptr);
    // Gives Kai's chat entry the game room user whose voice ID is read below.
    chat->Users().SetGameRoomUser(kaiUser, true, false);
    std::vector<std::string> notices;
    client->Steps.DisplayChatMessage = [&](TChatChannelView *, const std::string &m) {
        notices.push_back(m);
    };

    // The game server grants the login and names the voice channel.
    Write(paths.ProgramDir + "/codecs.json",
          R"({"AudioChatCodecs":[{"ID":1,"Name":"Speex","Value":2,"Qualities":[{"ID":2,"Value":7}]}]})");
    // The launch document picks from this table by ID: ACCodec 1 is the Speex entry and ACCodecQ 2
    // its quality with the value 7.
    ASSERT_TRUE(client->getAudioChatCodecs(paths.ProgramDir + "/codecs.json"));
    TScriptedServer server;
    const std::string script = dir.File("fakedosbox/dosbox");
    // Stands in for the game and keeps the launch alive for 4 seconds, which the login and the
    // voice join must fit into.
    Write(script, "#!/bin/sh\nsleep 4\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(paths.ProgramDir + "/dosbox");
    std::filesystem::copy_file(script, paths.ProgramDir + "/dosbox/dosbox");
    client->Config().DOSBoxNetworkDeviceName = "auto";
    client->Config().AudioChat = true;
    // Adds the user and the server to the common members; the port is the scripted server's, so
    // the launch connects to the thread below.
    svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame",
                   ZulOk(DocumentMembers("net-42") + R"(,"User":{"Country":"DE"},"Server":{"Host":"127.0.0.1",)" +
                         R"("LocalAddress":"127.0.0.1","Port":)" + server.PortText() +
                         R"(,"RelayType":1,"AllowAudioChat":true,"ACCodec":1,"ACCodecQ":2})"));
    // Builds one server message: the payload goes between the begin and the seal. The string is
    // made with an explicit size because the bytes may include zeros.
    auto frame = [](uint16_t id, const std::function<void(TKEZBuffer &)> &payload) {
        TKEZBuffer b(kServerMaxFrameSize);
        BeginServerFrame(b, id, 1234);
        if (payload)
            payload(b);
        SealServerFrame(b);
        return std::string(reinterpret_cast<const char *>(b.Buffer()), b.Size());
    };
    // The server's side of the login: ask for credentials, grant access, then name the voice
    // channel. The pauses leave the client time to deal with one message before the next.
    std::thread game([&] {
        if (!server.WaitForClient(10000))
            return;
        server.Send(frame(smSendCredentials, {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Send(frame(smAccessGranted, [](TKEZBuffer &b) { WriteAccessGrantedMessage(b, 1, 0x0100007f, 5000, ""); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Send(frame(smAudioChatChannel, [&](TKEZBuffer &b) {
            WriteAudioChatChannelMessage(b, channel, static_cast<uint16_t>(voicePort));
        }));
        // Keeps the connection open until the client closes it, for at most 20 seconds, so that
        // the game is not cut off early.
        server.WaitClosed(20000);
    });

    TCompletion done;
    ASSERT_TRUE(client->launchGame(room, UserGame(), Completion(done), client.get(), false)) << client->Status().description;
    // While the game runs the room follows the launch's voice client, and
    // the user's own join records Kai's voice ID from the channel.
    std::atomic<bool> roomHadVoice{false};
    EXPECT_TRUE(pump->PumpUntil(
        [&] {
            // Latched, because the room loses its voice client again when the launch ends.
            roomHadVoice = roomHadVoice || room->AudioChatClient() != nullptr;
            // Also stops when the launch ends early; the expectations below then fail without
            // waiting out the 30 seconds.
            return kaiUser->GameRoomUser()->AudioChatClientID() == kai.ID() || done.Count > 0;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(roomHadVoice);
    EXPECT_EQ(kaiUser->GameRoomUser()->AudioChatClientID(), kai.ID());
    ASSERT_TRUE(pump->PumpUntil([&] { return done.Count > 0; }, std::chrono::seconds(30)));
    // The thread uses the server and other locals by reference, so it is joined before they go out
    // of scope.
    game.join();
    EXPECT_EQ(done.Code, 0) << done.Msg;
    EXPECT_TRUE(done.OnGUIThread);
    // The end of the launch must also detach its voice client from the room, which lives on.
    EXPECT_EQ(room->AudioChatClient(), nullptr);
    EXPECT_EQ(client->NumGamesRunning(), 0);
    EXPECT_TRUE(GameLogHas("Moved to channel " + std::to_string(channel) + "."));
    kai.Disconnect("");
}
