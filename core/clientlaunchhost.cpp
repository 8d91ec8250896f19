/*
 * Lets a launcher reach the client that owns it without knowing the client itself: each call is
 * turned into a call on FClient or into a plain settings record built from it. Settings are copied
 * out when asked for, so a launch works with the values of that moment. Room messages go the other
 * way, queued to the GUI thread because they touch the room's window. Voice objects are created
 * here and handed over to the caller, while voice events are passed straight on to the client.
 */
#include "core/clientlaunchhost.h"

#include "core/clientconfig.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZProcessWatcher.h"
#include "launch/dosboxprocess.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_users.h"
#include "voice/launchvoice_impl.h"

#include <stdexcept>

namespace zul {

namespace {

// What the statistics driver's start reads of the launch that runs it.
class TLauncherDriverLaunch : public TZULClient::TZULGameDriverLaunch {
public:
    // Keeps only a reference, so the launcher has to outlive this adapter; each answer is asked of
    // the launcher at the time of the call rather than stored.
    explicit TLauncherDriverLaunch(TZULClientLauncher &launch) : FLaunch(launch) {}
    bool IsDOSBoxProcess() const override { return FLaunch.IsDOSBoxProcess(); }
    TZULClientLauncherMode Mode() const override { return FLaunch.Mode(); }
    bool GameIsCoOp() const override { return FLaunch.IsCoOp(); }
    std::string NetworkID() const override { return FLaunch.DocumentID(); }
    void Log(const std::string &msg, bool displayInChat) override { FLaunch.Log(msg, displayInChat); }

private:
    TZULClientLauncher &FLaunch;
};

// The part of the client folder before ".zulclient/".
std::string ProfileFolder(const std::string &clientPath)
{
    // The match includes the trailing slash and the slash before the name is kept:
    // "/home/u/.zulclient/" gives "/home/u/", while "/home/u/.zulclient" is returned unchanged.
    const std::string tail = ".zulclient/";
    if (clientPath.size() >= tail.size() && clientPath.compare(clientPath.size() - tail.size(), tail.size(), tail) == 0)
        return clientPath.substr(0, clientPath.size() - tail.size());
    return clientPath;
}

} // namespace

TZULClient::TLaunchHost::TLaunchHost(TZULClient &client) : FClient(client) {}

TZULClient::TLaunchHost::~TLaunchHost() = default;

TZULLauncherSettings TZULClient::TLaunchHost::LauncherSettings()
{
    // cfg is the client's live settings object, so edits not yet saved to the file are included,
    // and later edits do not reach the returned copy.
    TZULClientConfig &cfg = FClient.Config();
    const TZULBuildSettings &build = FClient.BuildSettings();
    TZULLauncherSettings s;
    s.ProfileDir = ProfileFolder(FClient.ZULClientPath());
    s.ProgramDir = FClient.FProgramDir;
    s.LogPath = FClient.LogPath();
    s.DOSBoxProgram = FClient.FindDOSBoxProgram();
    s.DOSBoxNetworkDeviceName = cfg.DOSBoxNetworkDeviceName;
    s.DaemonToolsInstallPath = cfg.DaemonToolsInstallPath;
    s.DisableStatTracking = cfg.DisableStatTracking;
    s.CleanupMods = cfg.CleanupMods;
    s.AudioChat = cfg.AudioChat;
    s.UseP2PPort = cfg.UseP2PPort;
    s.P2PPort = cfg.P2PPort();
    s.SyncServerHost = build.SyncServerHost;
    s.SyncServerPort = static_cast<uint16_t>(build.SyncServerPort);
    s.Site = build.Site;
    // Filled by position: the application key comes first and the private key second, and swapping
    // them would still compile.
    s.ClientKeys = {build.AppKey, build.PrivateKey};
    return s;
}

TDOSBoxINIClient TZULClient::TLaunchHost::DOSBoxINIClient()
{
    TDOSBoxINIClient c;
    c.UserPath = FClient.UserPath();
    // The loaded profile object wins; the separately kept ID is used only while no profile object
    // exists.
    c.SelectedProfileID = FClient.SelectedProfile() ? FClient.SelectedProfile()->ID() : FClient.SelectedProfileID();
    c.Options = FClient.DOSBoxSettingsOptions();
    c.RunGameSetupWindowed = FClient.Config().RunGameSetupWindowed;
    c.ProgramPath = FClient.FProgramDir;
    return c;
}

void TZULClient::TLaunchHost::SetGameRunningEvent()
{
    // The client may have no such event, in which case nothing is signalled.
    if (TKEZEvent *event = FClient.GameRunning())
        event->SetEvent();
}

bool TZULClient::TLaunchHost::OpenGameDriver(const std::string &driverName, const std::string &program,
                                             const std::vector<std::string> &args, TZULClientLauncher &owner,
                                             const std::string &workDir, bool captureConsole,
                                             const TZULLaunchConsoleLineEvent &lineHandler, bool hideWindow,
                                             bool checkForSpawnedProcess)
{
    // Checked before anything is started, so an unknown driver name ends in an exception carrying
    // that name rather than in a false result.
    if (!FClient.GameDrivers().GetDriver(driverName))
        throw std::runtime_error("no game stat driver named \"" + driverName + "\"");
    TLauncherDriverLaunch launch(owner);
    // Adapts the driver's untyped callback to the launcher's typed one. The static cast is valid
    // only if obj was passed as a TKEZProcessInspector pointer; the dynamic cast then yields null
    // for a process that is not a TDOSProcess, so a line handler must accept null.
    TConsoleOutputHandlerEx output = [&lineHandler](const std::string &line, void *obj) {
        if (lineHandler)
            lineHandler(line, dynamic_cast<TDOSProcess *>(static_cast<TKEZProcessInspector *>(obj)));
    };
    return FClient.OpenGameDriver(driverName, program, args, &launch, workDir, captureConsole, output, hideWindow,
                                  checkForSpawnedProcess);
}

void TZULClient::TLaunchHost::GameStarted(const std::shared_ptr<TZULGameRoom> &room)
{
    if (!room)
        return;
    TZULClient *client = &FClient;
    // Captures the client pointer and a shared reference to the room, not this host: the room
    // object stays alive until the queued procedure has run, even if the launch lets go of it
    // first.
    QueueGUIProc(FClient.GuardedProc([client, room] {
        if (auto *w = dynamic_cast<TZULChatWindowView *>(room->RoomForm()))
            client->DisplayChatMessage(w, TZULClient::ChatNotice("Game launched!"), true, cmNormal);
        // Sent whether or not the window exists, so the others in the channel get the notice even
        // when nothing can be shown locally.
        client->ChatClient().SendChannelNotice(room->ID(), "Game launched!");
    }));
}

void TZULClient::TLaunchHost::DisplayChatMessage(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg)
{
    if (!room)
        return;
    // The text is captured by value, since the caller's string may be gone when the GUI thread
    // gets to it. Unlike GameStarted, this only shows the message locally and sends nothing to the
    // channel.
    TZULClient *client = &FClient;
    QueueGUIProc(FClient.GuardedProc([client, room, msg] {
        // The room's window may be closed by now.
        if (auto *w = dynamic_cast<TZULChatWindowView *>(room->RoomForm()))
            client->DisplayChatMessage(w, msg, false, cmNormal);
    }));
}

bool TZULClient::TLaunchHost::CopyCustomFiles(const std::string &objectID, const std::shared_ptr<TZULGame> &game,
                                              const std::string &gamePath, TKEZData &entry)
{
    // Without a game the result is false and the client is not called, which also keeps the
    // dereference valid.
    return game && FClient.CopyCustomFiles(objectID, *game, gamePath, entry);
}

TZULLaunchVoiceSettings TZULClient::TLaunchHost::VoiceSettings()
{
    // Copies the in-memory voice settings for the launch's own voice client; a setting added to
    // the configuration reaches that client only if it is copied here too.
    TZULClientConfig &cfg = FClient.Config();
    TZULLaunchVoiceSettings v;
    v.AudioChat = cfg.AudioChat;
    v.CaptureMode = cfg.CaptureMode();
    v.CaptureDevice = cfg.CaptureDevice();
    v.PlaybackMode = cfg.PlaybackMode();
    v.PlaybackDevice = cfg.PlaybackDevice();
    v.NoiseSuppression = cfg.NoiseSuppression();
    v.EchoCanceling = cfg.EchoCanceling();
    v.AutomaticGainControl = cfg.AutomaticGainControl();
    v.VoiceVolumeModifier = cfg.VoiceVolumeModifier();
    v.WaveVolumeReductionFactor = cfg.WaveVolumeReductionFactor();
    v.AGCTargetVolume = cfg.AGCTargetVolume();
    v.AGCMaxGain = cfg.AGCMaxGain();
    v.VoiceActivationDetection = cfg.VoiceActivationDetection();
    v.VoiceActivationLevel = cfg.VoiceActivationLevel();
    v.VoiceActivationExtraBufferSize = cfg.VoiceActivationExtraBufferSize();
    v.PushToTalk = cfg.PushToTalk();
    v.PushToTalkUseMouse = cfg.PushToTalkUseMouse;
    v.PushToTalkMouse = cfg.PushToTalkMouse;
    v.PushToTalkUseKey = cfg.PushToTalkUseKey;
    v.PushToTalkKey = cfg.PushToTalkKey;
    return v;
}

std::unique_ptr<TZULLaunchVoiceClient> TZULClient::TLaunchHost::CreateVoiceClient(const std::string &clientName,
                                                                                 const std::string &resourcesFolder)
{
    return std::make_unique<TTS3LaunchVoiceClient>(clientName, resourcesFolder);
}

std::unique_ptr<TZULLaunchVoiceServer> TZULClient::TLaunchHost::CreateVoiceServer(const std::string &settingsFile)
{
    // The callback owns a copy of the file name because the server can call it after this method
    // has returned. It changes just the KeyPair key of the section the server names, and its
    // result tells the server whether the file was written.
    return std::make_unique<TTS3LaunchVoiceServer>(
        settingsFile, [settingsFile](const std::string &section, const std::string &keyPair) {
            return UpdateSettingsFile(settingsFile,
                                      [&](TMemIniFile &ini) { ini.WriteString(section, "KeyPair", keyPair); });
        });
}

std::unique_ptr<TZULLaunchPushToTalkHook>
TZULClient::TLaunchHost::CreatePushToTalkHooker(bool useMouse, int code, std::function<void(bool)> onTrigger)
{
    return CreateLaunchPushToTalkHook(useMouse, code, std::move(onTrigger));
}

void TZULClient::TLaunchHost::SetRoomAudioChatClient(const std::shared_ptr<TZULGameRoom> &room,
                                                     TZULLaunchVoiceClient *client)
{
    // A launch without a room has nowhere to attach the client, so the call does nothing. The room
    // receives the client that LaunchVoiceTS3Client gets from the launch's wrapper, not the
    // wrapper itself.
    if (room)
        room->SetAudioChatClient(LaunchVoiceTS3Client(client));
}

void TZULClient::TLaunchHost::Handle_UserAudioChatJoinedChannelEvent(TZULUserAudioChatJoinedChannelEvent &e)
{
    // The event is passed by reference, here and in the two handlers below, so anything the client
    // changes in it is visible to the caller.
    FClient.Handle_UserAudioChatJoinedChannelEvent(e);
}

void TZULClient::TLaunchHost::Handle_UserAudioChatLeftChannelEvent(TZULUserAudioChatLeftChannelEvent &e)
{
    FClient.Handle_UserAudioChatLeftChannelEvent(e);
}

void TZULClient::TLaunchHost::Handle_UserAudioChatTalkChangeEvent(TZULUserAudioChatTalkChangeEvent &e)
{
    FClient.Handle_UserAudioChatTalkChangeEvent(e);
}

} // namespace zul
