// The voice session of a launch with a recording voice client and server.
#include "tests/launch/clientlauncher_fixture.h"

#include "foundation/KEZBuffer.h"
#include "foundation/KEZGUIUtils.h"
#include "netplay/server.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_users.h"
#include "tests/support/scriptedserver.h"

#include <chrono>
#include <thread>

namespace zul::test {
namespace {

// A voice client that records its calls and answers at once: Connect
// establishes, the move lands in the channel, Disconnect disconnects.
class TFakeLaunchVoiceClient : public TZULLaunchVoiceClient {
public:
    // The log belongs to TVoiceHost and is held by reference, so the host has to outlive the
    // client. Setters with an empty body leave no entry; a test that wants to check one has to
    // make it call Add first.
    explicit TFakeLaunchVoiceClient(TEventLog &calls) : FCalls(calls) {}
    bool Initialize() override { return true; }
    std::string LastError() const override { return ""; }
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool v) override { FEnabled = v; }
    bool Connected() const override { return FConnected; }
    bool LocalTestMode() const override { return false; }
    void SetLocalTestMode(bool) override {}
    std::vector<std::string> CaptureModes() const override { return {"Default"}; }
    std::vector<std::string> PlaybackModes() const override { return {"Default"}; }
    std::string DefaultCaptureMode() override { return "Default"; }
    std::string DefaultPlaybackMode() override { return "Default"; }
    std::vector<std::string> GetCaptureDevices(const std::string &) override { return {"mic0=Mic"}; }
    std::vector<std::string> GetPlaybackDevices(const std::string &) override { return {"spk0=Speakers"}; }
    std::string GetDefaultCaptureDevice(const std::string &) override { return "Mic"; }
    std::string GetDefaultPlaybackDevice(const std::string &) override { return "Speakers"; }
    std::string GetCaptureDeviceId(const std::string &, const std::string &) override { return "mic0"; }
    std::string GetPlaybackDeviceId(const std::string &, const std::string &) override { return "spk0"; }
    bool OpenCaptureDevice(const std::string &mode, const std::string &id) override
    {
        return Add("OpenCapture " + mode + " " + id);
    }
    bool OpenPlaybackDevice(const std::string &mode, const std::string &id) override
    {
        return Add("OpenPlayback " + mode + " " + id);
    }
    bool CloseCaptureDevice() override { return Add("CloseCapture"); }
    bool ClosePlaybackDevice() override { return Add("ClosePlayback"); }
    void SetNoiseSuppression(bool) override {}
    void SetEchoCanceling(bool) override {}
    void SetAutomaticGainControl(bool) override {}
    void SetVoiceVolumeModifier(double) override {}
    void SetWaveVolumeReductionFactor(double) override {}
    void SetAGCTargetVolume(int v) override { Add("AGCTargetVolume " + std::to_string(v)); }
    void SetAGCMaxGain(int) override {}
    void SetVoiceActivationDetection(bool v) override { Add(std::string("VAD ") + (v ? "on" : "off")); }
    void SetVoiceActivationLevel(int) override {}
    void SetVoiceActivationExtraBufferSize(int) override {}
    // Raises OnPushToTalkChanged before returning, in the caller's thread. The push-to-talk test
    // depends on this: its call with false is what leads to the last "Input on".
    void SetPushToTalkEnabled(bool v) override
    {
        Add(std::string("PushToTalk ") + (v ? "on" : "off"));
        if (OnPushToTalkChanged)
            OnPushToTalkChanged();
    }
    // Drops the folder so that the entry does not depend on where the program folder lies:
    // "/tmp/x/newplayer.wav" gives "Play newplayer.wav". Without a slash the name stays whole,
    // because npos + 1 wraps to 0.
    bool PlayWaveFile(const std::string &f) override { return Add("Play " + f.substr(f.find_last_of('/') + 1)); }
    // Must equal the id of the first OnMove call in MoveToChannel, which plays this client's own
    // move; 6 and 7 there are other players.
    uint16_t ID() const override { return 5; }
    bool Connect(const std::string &host, uint16_t port, const std::string &key, const std::string &,
                 const std::string &) override
    {
        Add("Key " + key);
        Add("Connect " + host + ":" + std::to_string(port));
        // Set before the callbacks so that a handler asking Connected() already gets true. The
        // handlers run inside Connect and may call back into this object before it returns.
        FConnected = true;
        if (OnConnecting)
            OnConnecting();
        if (OnConnectionEstablished)
            OnConnectionEstablished();
        return true;
    }
    bool Disconnect(const std::string &msg) override
    {
        Add("Disconnect " + msg);
        // Cleared before the callback, so a handler asking Connected() gets false. The entry is
        // added earlier still and so precedes whatever the handler logs.
        FConnected = false;
        if (OnDisconnected)
            OnDisconnected();
        return true;
    }
    bool MoveToChannel(uint64_t channel, const std::string &) override
    {
        Add("Move " + std::to_string(channel));
        // The first three arguments are the client, the channel it leaves and the one it enters,
        // with 0 for none. For channel 77 that makes 5 and 6 enter 77, 6 leave 77, and 7 leave 99:
        // exactly one departure from our channel.
        if (OnMove) {
            OnMove(5, 0, channel, 0, "", "Me");
            OnMove(6, 0, channel, 0, "", "Kai");  // another player joins
            OnMove(6, channel, 0, 0, "", "Kai");  // and leaves the server
            OnMove(7, 99, 0, 0, "", "Elsewhere");  // not from our channel
        }
        return true;
    }
    bool GetChannelCodec(uint64_t, std::string &name, int &quality) override
    {
        // Both values reappear in the game log line the first test looks for, "Codec=[Name: Opus,
        // Quality: 7]", so they change together with it.
        name = "Opus";
        quality = 7;
        return true;
    }
    bool InputActive() const override { return FInput; }
    void SetInputActive(bool v) override
    {
        FInput = v;
        Add(std::string("Input ") + (v ? "on" : "off"));
    }

private:
    bool Add(const std::string &s)
    {
        FCalls.Add(s);
        return true;
    }
    TEventLog &FCalls;
    // Atomic because the push-to-talk test fires the trigger from a thread of its own while the
    // launch is using the client.
    std::atomic<bool> FEnabled{false}, FConnected{false}, FInput{false};
};

class TFakeVirtualServer : public IServerAudioChat {
public:
    bool CreateSemiPermanentChannel(uint64_t, const std::string &, const std::string &, uint64_t &id) override
    {
        id = 77;
        return true;
    }
    bool SetChannelCodec(uint64_t, int, int) override { return true; }
    bool DeleteChannel(uint64_t, bool) override { return true; }
    // Fixed, whatever port CreateVirtualServer was given. It matches the ACPort of the profile in
    // the hosting test; a test with another port has to change it here too.
    int ServerPort() const override { return 9987; }
};

class TFakeLaunchVoiceServer : public TZULLaunchVoiceServer {
public:
    explicit TFakeLaunchVoiceServer(TEventLog &calls) : FCalls(calls) {}
    bool Initialize() override { return true; }
    std::string LastError() const override { return ""; }
    IServerAudioChat *CreateVirtualServer(uint16_t port, const std::string &, const std::string &name,
                                          const std::string &section, int maxClients) override
    {
        FCalls.Add("CreateVirtualServer " + std::to_string(port) + " " + name + " " + section + " " +
                   std::to_string(maxClients));
        // Points to a member: the caller must not delete it, it is gone once this voice server is
        // destroyed, and a second call gives the same object.
        return &FVirtual;
    }
    void SetAdmissionKey(const std::string &key) override { FCalls.Add("AdmissionKey " + key); }

private:
    TEventLog &FCalls;
    TFakeVirtualServer FVirtual;
};

// Keeps two logs. The inherited Calls takes host requests and the join and leave events of the
// room; VoiceCalls takes what reaches the voice client, the voice server and the hook. An
// assertion has to look in the right one.
class TVoiceHost : public TFakeLauncherHost {
public:
    using TFakeLauncherHost::TFakeLauncherHost;
    // Hands out a copy, so a change to Voice during a launch is seen only when the settings are
    // asked for again.
    TZULLaunchVoiceSettings VoiceSettings() override { return Voice; }
    std::unique_ptr<TZULLaunchVoiceClient> CreateVoiceClient(const std::string &name, const std::string &) override
    {
        Calls.Add("CreateVoiceClient " + name);
        auto c = std::make_unique<TFakeLaunchVoiceClient>(VoiceCalls);
        // Borrowed: the launch owns the client, so the pointer may be used only while that launch
        // still holds it.
        Client = c.get();
        return c;
    }
    std::unique_ptr<TZULLaunchVoiceServer> CreateVoiceServer(const std::string &) override
    {
        return std::make_unique<TFakeLaunchVoiceServer>(VoiceCalls);
    }
    std::unique_ptr<TZULLaunchPushToTalkHook> CreatePushToTalkHooker(bool useMouse, int code,
                                                                    std::function<void(bool)> onTrigger) override
    {
        // This entry is added before Trigger is stored, so a thread that waits for it could still
        // find Trigger empty. The push-to-talk test waits for the Connect entry instead.
        VoiceCalls.Add(std::string("Hook ") + (useMouse ? "mouse " : "key ") + std::to_string(code));
        Trigger = std::move(onTrigger);
        return std::make_unique<THook>(VoiceCalls);
    }
    void SetRoomAudioChatClient(const std::shared_ptr<TZULGameRoom> &, TZULLaunchVoiceClient *c) override
    {
        Calls.Add(c ? "RoomVoiceClient set" : "RoomVoiceClient cleared");
    }
    void Handle_UserAudioChatJoinedChannelEvent(TZULUserAudioChatJoinedChannelEvent &e) override
    {
        Calls.Add("Joined " + e.Name());
    }
    void Handle_UserAudioChatLeftChannelEvent(TZULUserAudioChatLeftChannelEvent &e) override
    {
        Calls.Add("Left " + e.Name());
    }

    // Has no key or mouse behind it; tests call Trigger themselves. Its destructor logs, which
    // makes the moment the launch lets go of the hook checkable. Calls in here is the log passed
    // in, VoiceCalls, not the host's.
    struct THook : TZULLaunchPushToTalkHook {
        explicit THook(TEventLog &calls) : Calls(calls) {}
        ~THook() override { Calls.Add("HookFreed"); }
        TEventLog &Calls;
    };
    TZULLaunchVoiceSettings Voice;
    TEventLog VoiceCalls;
    TFakeLaunchVoiceClient *Client = nullptr;
    std::function<void(bool)> Trigger;
};

std::string Frame(uint16_t id, const std::function<void(TKEZBuffer &)> &payload = {})
{
    // The payload has to be written between Begin and Seal. The result is built from pointer and
    // size because a frame may contain zero bytes, at which a plain C string would end.
    TKEZBuffer b(kServerMaxFrameSize);
    BeginServerFrame(b, id, 1234);
    if (payload)
        payload(b);
    SealServerFrame(b);
    return std::string(reinterpret_cast<const char *>(b.Buffer()), b.Size());
}

class ClientLauncherVoiceTest : public ClientLauncherTest {
protected:
    void SetUp() override
    {
        ClientLauncherTest::SetUp();
        if (HasFatalFailure())
            return;
        // Settings and user path are taken from the host the base fixture made, so this must
        // happen before the assignment to host destroys it. Later changes to settings go to the
        // new host.
        auto voiceHost = std::make_unique<TVoiceHost>(*web, host->Settings);
        voiceHost->UserPath = host->UserPath;
        host = std::move(voiceHost);
        Voice = static_cast<TVoiceHost *>(host.get());
        host->Settings.DOSBoxNetworkDeviceName = "auto";
        CreateGUIEventQueue();
    }
    void TearDown() override
    {
        DestroyGUIEventQueue();
        ClientLauncherTest::TearDown();
    }
    std::shared_ptr<TZULGameRoom> Room()
    {
        // MaxNodes is the 4 that the hosting test expects in its log line about the maximum
        // connections.
        TKEZData data(R"({"ID":"room-1","GameID":5,"MaxNodes":4,"ServerID":"srv1","AudioChatCodecID":1})");
        return std::make_shared<TZULGameRoom>(data);
    }
    std::unique_ptr<TKEZData> MultiplayerDocument(uint16_t port)
    {
        auto doc = Document();
        // The voice admission key is derived from this ID, so the tests compare against
        // VoiceAdmissionKey("net-42").
        doc->SetStringValue("ID", "net-42");
        TKEZData &server = *doc->GetObjectValue("Server");
        server.SetStringValue("Host", "127.0.0.1");
        server.SetStringValue("LocalAddress", "127.0.0.1");
        server.SetIntValue("Port", port);
        server.SetIntValue("RelayType", 1);
        return doc;
    }
    // A server that grants the login and offers voice channel 77.
    void RunGrantingServer(TScriptedServer &server, const std::string &out)
    {
        // Without a client the script ends here, so the join in the test still returns and the
        // failure shows in the assertions.
        if (!server.WaitForClient())
            return;
        server.Send(Frame(smSendCredentials));
        // The script does not check what the client answers: it grants the login after a fixed
        // pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Send(Frame(smAccessGranted, [](TKEZBuffer &b) { WriteAccessGrantedMessage(b, 1, 0x0100007f, 5000, ""); }));
        // Holds the channel message back until files.txt appears in the folder FakeDOSBox
        // returned, for at most 200 x 25 ms = 5 s. After that it is sent either way.
        for (int i = 0; i < 200 && !std::filesystem::exists(out + "/files.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        server.Send(Frame(smAudioChatChannel, [](TKEZBuffer &b) { WriteAudioChatChannelMessage(b, 77, 9987); }));
        // Keeps the connection open until the launch closes it, at most 10 s; ending it sooner
        // would cut the session short.
        server.WaitClosed(10000);
    }
    TVoiceHost *Voice = nullptr;
};

TEST_F(ClientLauncherVoiceTest, MessageOfTheChannelStartsTheVoiceClientAndTheGameEndEndsIt)
{
    // Keeps the game running for a second, which leaves the channel message and the voice session
    // time to happen before the game's end.
    std::string out = FakeDOSBox("sleep 1");
    Voice->Voice.AudioChat = true;
    TScriptedServer server;
    // The server needs its own thread because Launch returns only with the launch's result. The
    // thread uses server and out by reference, so it is joined before they go out of scope.
    std::thread script([&] { RunGrantingServer(server, out); });
    TLaunchResult r = Launch(MultiplayerDocument(server.Port()), cmMultiplayer, nullptr, Room());
    script.join();
    EXPECT_EQ(r.Code, 0) << r.Msg;
    std::vector<std::string> calls = Voice->VoiceCalls.Events();
    // Checks presence only, in any order; the order that matters is checked at the end.
    for (const char *c : {"AGCTargetVolume 16000", "OpenCapture Default mic0", "OpenPlayback Default spk0",
                          "Connect 127.0.0.1:9987", "Move 77", "Play newplayer.wav", "Play playerleft.wav",
                          "CloseCapture", "ClosePlayback", "Disconnect Game ended."})
        EXPECT_NE(std::find(calls.begin(), calls.end(), c), calls.end()) << c;
    // Kai's departure makes the one sound. A second would mean that the move out of channel 99 was
    // taken for one out of ours.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Play playerleft.wav"), 1);
    // The voice server lets in the room's players by the key their launch
    // document gives them; a stranger knowing the port has none.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Key " + VoiceAdmissionKey("net-42")), calls.end());
    EXPECT_NE(VoiceAdmissionKey("net-42"), VoiceAdmissionKey("net-43"));
    EXPECT_TRUE(GameLogHas("Codec=[Name: Opus, Quality: 7]"));
    EXPECT_TRUE(Voice->Has("RoomVoiceClient set"));
    EXPECT_TRUE(Voice->Has("RoomVoiceClient cleared"));
    // Waits, since the leave event may reach the host later than the voice call that caused it.
    EXPECT_TRUE(Voice->Calls.WaitFor([](const std::vector<std::string> &v) {
        return std::find(v.begin(), v.end(), "Left Kai") != v.end();
    }));
    EXPECT_TRUE(Voice->Has("Joined Me"));
    EXPECT_TRUE(Voice->Has("Joined Kai"));
    EXPECT_FALSE(Voice->Has("Left Elsewhere"));
    // Without push-to-talk the microphone is on by voice activation.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "VAD on"), calls.end());
    // With the disconnect as the last entry, both devices were closed while the client was still
    // connected.
    EXPECT_EQ(calls.back(), "Disconnect Game ended.");
}

TEST_F(ClientLauncherVoiceTest, PushToTalkKeepsTheMicrophoneSilentUntilTheTrigger)
{
    std::string out = FakeDOSBox("sleep 1");
    Voice->Voice.AudioChat = true;
    Voice->Voice.PushToTalk = true;
    Voice->Voice.PushToTalkUseKey = true;
    Voice->Voice.PushToTalkKey = 65;
    TScriptedServer server;
    std::thread script([&] { RunGrantingServer(server, out); });
    // The trigger is pressed and released while the game runs.
    std::thread user([&] {
        // If the wait gives up, the thread ends without touching Trigger or Client, which may not
        // be set then.
        if (Voice->VoiceCalls.WaitFor([](const std::vector<std::string> &v) {
                return std::find(v.begin(), v.end(), "Connect 127.0.0.1:9987") != v.end();
            })) {
            Voice->Trigger(true);
            Voice->Trigger(false);
            // Push-to-talk switched off in the settings during the game.
            Voice->Voice.PushToTalk = false;
            // The setting is changed before this call so that a handler reading the settings again
            // finds push-to-talk off.
            Voice->Client->SetPushToTalkEnabled(false);
        }
    });
    TLaunchResult r = Launch(MultiplayerDocument(server.Port()), cmMultiplayer, nullptr, Room());
    script.join();
    user.join();
    EXPECT_EQ(r.Code, 0) << r.Msg;
    std::vector<std::string> calls = Voice->VoiceCalls.Events();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hook key 65"), 1);
    auto vadOff = std::find(calls.begin(), calls.end(), "VAD off");
    EXPECT_NE(vadOff, calls.end());
    // Silent first, on while the trigger is held, silent again.
    std::vector<std::string> input;
    for (const auto &c : calls)
        if (c.rfind("Input ", 0) == 0)
            input.push_back(c);
    // The entries come from the start with push-to-talk, Trigger(true), Trigger(false) and the
    // switch-off during the game, which hands the microphone back to voice activation.
    EXPECT_EQ(input, (std::vector<std::string>{"Input off", "Input on", "Input off", "Input on"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "HookFreed"), 1);
    // The hook has to go before the client disconnects, or a late trigger could reach a session
    // that has ended. A missing "HookFreed" fails too, as its position would then be the end of
    // the log.
    EXPECT_LT(std::find(calls.begin(), calls.end(), "HookFreed") - calls.begin(),
              std::find(calls.begin(), calls.end(), "Disconnect Game ended.") - calls.begin());
}

TEST_F(ClientLauncherVoiceTest, HostingUserRunsTheVoiceServerOnTheProfilesPort)
{
    FakeDOSBox();
    // ACCodec 1 and ACCodecQ 2 below refer to the two IDs in this list, not to the Values.
    WriteFile(Program + "codecs.json", R"({"AudioChatCodecs":[{"ID":1,"Name":"Opus","Value":4,"Qualities":[{"ID":2,"Value":7}]}]})");
    ASSERT_TRUE(web->getAudioChatCodecs(Program + "codecs.json"));
    TKEZData profile(R"({"ID":11,"Name":"Main","ACPort":9987})");
    web->SetSelectedProfile(std::make_shared<TZULUserProfile>(profile));
    // Port 0, as no scripted server takes part: IsServer makes this launch the host.
    auto doc = MultiplayerDocument(0);
    TKEZData &server = *doc->GetObjectValue("Server");
    server.SetBoolValue("IsServer", true);
    server.SetBoolValue("AllowAudioChat", true);
    server.SetIntValue("ACCodec", 1);
    server.SetIntValue("ACCodecQ", 2);
    TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, Room());
    EXPECT_EQ(r.Code, 0) << r.Msg;
    // The entry reads port, name, section and client limit. The port is the profile's ACPort and
    // also ends the name; the limit of 32 is separate from the 4 connections logged below.
    EXPECT_TRUE(Voice->VoiceCalls.CountOf("CreateVirtualServer 9987 ZULLocalAudioChatServer--9987 AudioChat 32") == 1)
        << Voice->VoiceCalls.Events().size();
    EXPECT_EQ(Voice->VoiceCalls.CountOf("AdmissionKey " + VoiceAdmissionKey("net-42")), 1);
    EXPECT_TRUE(GameLogHas("Audio chat server is initialized on port: 9987."));
    EXPECT_TRUE(GameLogHas("Audio chat server max connections: 4."));
}

} // namespace
} // namespace zul::test
