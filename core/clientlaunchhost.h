// The client object as the launcher's host: every operation a launch asks
// for goes to the client's own methods, settings and voice subsystem.
#pragma once

#include "core/client.h"
#include "launch/clientlauncher.h"

#include <memory>
#include <string>
#include <vector>

namespace zul {

// Adapts the client object to the interface a launch works against. The overrides with a body here
// run at once on the caller's thread and hand back the client's result unchanged; the others are
// defined out of line. The inline ones add no locking, caching or error handling, so the threading
// rules and exceptions of the client's methods reach the launcher as they are. As a class nested
// in TZULClient, it may also use the client's private members.
class TZULClient::TLaunchHost : public TZULLauncherHost {
public:
    // Binds the host to one client for its whole life, since a reference member cannot be
    // reseated.
    explicit TLaunchHost(TZULClient &client);
    ~TLaunchHost() override;

    // Hands out the live client through its base type, not a copy, so changes made through it act
    // on the client itself.
    TZULJOVClient &WebClient() override { return FClient; }
    TZULLauncherSettings LauncherSettings() override;
    TDOSBoxINIClient DOSBoxINIClient() override;
    std::string DOSBoxHash() override { return FClient.DOSBoxHash(); }
    std::string Version() override { return FClient.Version(); }

    // Nothing here pairs the two calls: a launch that increments must also decrement once on every
    // way out, or the client's count stays too high.
    void IncNumGamesRunning() override { FClient.IncNumGamesRunning(); }
    void DecNumGamesRunning() override { FClient.DecNumGamesRunning(); }
    void SetGameRunningEvent() override;
    void GameStarted(const std::shared_ptr<TZULGameRoom> &room) override;
    void SetCurrentProcessHandle(TProcessHandle handle) override { FClient.SetCurrentProcessHandle(handle); }
    TProcessHandle CurrentProcessHandle() override { return FClient.CurrentProcessHandle(); }
    bool OpenGameDriver(const std::string &driverName, const std::string &program,
                        const std::vector<std::string> &args, TZULClientLauncher &owner, const std::string &workDir,
                        bool captureConsole, const TZULLaunchConsoleLineEvent &lineHandler, bool hideWindow,
                        bool checkForSpawnedProcess) override;

    void GameLogEvent(const std::string &msg) override { FClient.GameLogEvent(msg); }
    // Called on the class rather than on FClient: the method is static, so the result cannot
    // depend on which client this host serves.
    std::string ChatNotice(const std::string &msg) override { return TZULClient::ChatNotice(msg); }
    void DisplayChatMessage(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg) override;
    void ServerWelcome(const std::shared_ptr<TZULGameRoom> &room, const std::string &text) override
    {
        FClient.ServerWelcome(room, text);
    }

    // Asks the client on every call, so a launch that polls it can notice a shutdown that began
    // midway.
    bool ShuttingDown() override { return FClient.ShuttingDown(); }

    std::string GetGameCustomPath(int gameID) override { return FClient.GetGameCustomPath(gameID); }
    bool GetGameCustomObjects(int gameID, bool forceDownload) override
    {
        return FClient.GetGameCustomObjects(gameID, forceDownload);
    }
    void DeleteCustomCache(const std::string &objectID, int gameID) override
    {
        FClient.DeleteCustomCache(objectID, gameID);
    }
    void DeleteCustomHash(const std::string &objectID, int gameID) override
    {
        FClient.DeleteCustomHash(objectID, gameID);
    }
    void DeleteCustomCopied(const std::string &objectID, int gameID) override
    {
        FClient.DeleteCustomCopied(objectID, gameID);
    }
    void UpdateCustomCache(const std::string &objectID, int gameID, const std::string &archive,
                           const std::vector<std::string> &extractedFiles) override
    {
        FClient.UpdateCustomCache(objectID, gameID, archive, extractedFiles);
    }
    bool CustomCopiedExists(const std::string &objectID, int gameID) override
    {
        return FClient.CustomCopiedExists(objectID, gameID);
    }
    bool ValidateCustomCopied(const std::string &objectID, int gameID, const std::string &gamePath) override
    {
        return FClient.ValidateCustomCopied(objectID, gameID, gamePath);
    }
    // The entry is a non-const reference, so the copy can write to the caller's own record.
    bool CopyCustomFiles(const std::string &objectID, const std::shared_ptr<TZULGame> &game,
                         const std::string &gamePath, TKEZData &entry) override;
    // Ownership passes to the caller, and the host keeps no pointer to the view.
    std::unique_ptr<TZULLaunchProgressView> CreateSyncProgressView() override
    {
        return FClient.CreateSyncProgressView();
    }

    TZULLaunchVoiceSettings VoiceSettings() override;
    std::unique_ptr<TZULLaunchVoiceClient> CreateVoiceClient(const std::string &clientName,
                                                             const std::string &resourcesFolder) override;
    std::unique_ptr<TZULLaunchVoiceServer> CreateVoiceServer(const std::string &settingsFile) override;
    std::unique_ptr<TZULLaunchPushToTalkHook> CreatePushToTalkHooker(bool useMouse, int code,
                                                                    std::function<void(bool)> onTrigger) override;
    // Takes a plain pointer, whereas CreateVoiceClient returns an owning one: passing it here
    // transfers no ownership through the type, so the owner must keep the voice client alive while
    // the room can still reach it.
    void SetRoomAudioChatClient(const std::shared_ptr<TZULGameRoom> &room, TZULLaunchVoiceClient *client) override;
    void Handle_UserAudioChatJoinedChannelEvent(TZULUserAudioChatJoinedChannelEvent &e) override;
    void Handle_UserAudioChatLeftChannelEvent(TZULUserAudioChatLeftChannelEvent &e) override;
    void Handle_UserAudioChatTalkChangeEvent(TZULUserAudioChatTalkChangeEvent &e) override;

private:
    // Not owned; the client must outlive this host, as nearly every call goes through it.
    TZULClient &FClient;
};

} // namespace zul
