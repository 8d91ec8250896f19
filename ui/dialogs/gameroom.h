// The window of one entered game room: its chat and players, its game
// options and its buttons (Launch, leave, edit the room or the game, the
// game's setup program, announce, the room links, find players, voice
// settings). The main window docks it into the room's tab; the client core
// writes the chat lines, the player list, the ready state and the Launch
// button's enabled state.
#pragma once

#include "core/client.h"
#include "core/clientviews.h"
#include "ui/dialogs/chatpane.h"
#include "ui/dialogs/chatuserlist.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QMenu;
class QToolButton;

namespace zul {

class TGameRoomOptionWidgets;
class TTS3Client;

class TGameRoomForm : public QWidget,
                      public TZULChatWindowView,
                      public TZULGameRoomWindowView,
                      public TGameRoomVoiceView {
public:
    explicit TGameRoomForm(TZULClient &client, QWidget *parent = nullptr);
    ~TGameRoomForm() override;

    // --- What the client core drives (chat and rooms) --------------------------
    TZULChatWindowKind WindowKind() const override { return cwGameRoom; }
    void ClearUserList() override { FUserListView->Clear(); }
    void AddChatLine(const std::string &line) override;
    TZULChatUserListView *UserList() override { return FUserListView; }
    void SetRoomReady(bool ready) override { TZULGameRoomWindowView::RoomReady = ready; }
    void SetRoomStatus(int imageIndex, const std::string &hint) override;
    std::shared_ptr<TZULGameRoom> GameRoom() const override { return TZULGameRoomWindowView::GameRoom; }
    bool DebugMode() const override;
    bool LaunchEnabled() const override;
    void SetLaunchEnabled(bool enabled) override;
    bool AutoLaunch() const override { return TZULGameRoomWindowView::AutoLaunch; }
    void PressLaunch() override;
    int TempMaxPlayersCount() const override;
    bool TempMaxPlayersEnabled() const override;
    void SelectTempMaxPlayers(int index) override;
    std::string TabCaption() const override { return FTabCaption; }
    void SetTabCaption(const std::string &caption) override;
    void SetMenuItemCaption(const std::string &caption) override;
    bool SetUserStateImage(const std::string &nick, int image) override;

    // --- What the main window drives -------------------------------------------
    // Set once: hooks the room's voice client event and sets up the buttons.
    void SetGameRoom(const std::shared_ptr<TZULGameRoom> &room);
    bool RoomReady() const { return TZULGameRoomWindowView::RoomReady; }
    void SetAutoLaunch(bool on) { TZULGameRoomWindowView::AutoLaunch = on; }
    void SetDebugMode(bool on);
    void EnableGameRoomButtons();
    // Launches the room's game, or says why not.
    void LaunchGame();

    std::string RoomID;
    QWidget *Sheet = nullptr;
    QAction *MenuItem = nullptr;

    // The main window's parts: the selected game profile, its profile box,
    // the completion methods of a room launch and a setup run, and the
    // operations of the player popup. Unassigned checks leave items off.
    std::function<std::shared_ptr<TZULUserProfile>()> OnSelectedProfile;
    std::function<void(bool enabled)> OnSetUserProfilesEnabled;
    TZULClientLauncherCompleteEvent OnGameRoomLauncherComplete;
    TZULClientLauncherCompleteEvent OnGameRoomSetupLauncherComplete;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForFriendInvite;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForChatRoomInvite;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForPrivateChat;
    std::function<bool(TChatUserListWidget *list)> OnCheckSelectedUserForKick;
    std::function<void(QMenu *gameRooms, QMenu *chatRooms, TChatUserListWidget *list, bool mustBeOnline)>
        OnSetupInviteSubItems;
    std::function<void(TChatUserListWidget *list)> OnSendFriendInvite;
    // The current chat room's invitation.
    std::function<void(TChatUserListWidget *list)> OnSendChatRoomInvite;
    std::function<void(TChatUserListWidget *list)> OnStartPrivateChatSession;
    // The voice settings dialog for the room's voice client; true for OK.
    std::function<bool(TTS3Client &client)> OnShowAudioChatSettings;

    // The player popup, brought up to date as when it opens.
    QMenu *UsersPopup() const { return pmUsers; }
    void UpdateUsersPopup();
    // The room links, as the copy buttons put them on the clipboard.
    void CopyRoomLink(bool launch);
    void KickSelectedUser();
    void MuteSelectedUser();

protected:
    // A question with Yes and No; true for Yes.
    virtual bool ConfirmBox(const std::string &text);
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ChatInputKeyPress();
    void GameRoomSetAudioChatClient(TTS3Client *client);
    std::shared_ptr<TZULUserGame> SelectedUserGame() const;
    void SetGameButtonsEnabled(bool enabled);
    void ConfigGame();
    void AudioChatConfig();
    void AnnounceGameRoom();
    void SetLaunchPressed(bool pressed);
    void RebuildOptions();
    TZULGameRoomUser *SelectedGameRoomUser() const;

    TZULClient &FClient;
    bool FLaunchButtonPressed = false;
    bool FColouring = false;
    std::string FTabCaption;

    QToolButton *btnEditGameRoom;
    QToolButton *btnEditGame;
    QToolButton *btnConfigGame;
    QToolButton *btnAnnounceGameRoom;
    QToolButton *btnCopyURL;
    QToolButton *btnCopyLaunchURL;
    QCheckBox *FDebugMode;
    TChatPane FChatPane;
    QToolButton *btnFindPlayers;
    QToolButton *btnACConfig;
    QToolButton *btnLeaveGameRoom;
    TChatUserListWidget *FUserListView;
    QWidget *FOptionsPanel;
    // Before the option controls they follow: cleared in the destructor.
    std::unique_ptr<TGameRoomOptionWidgets> FOptionWidgets;
    QWidget *LaunchButtonPanel;
    QToolButton *btnLaunch;
    QMenu *pmUsers;
    QAction *pmiSendFriendRequest;
    QAction *pmiInvitetoCurrentChatRoom;
    QMenu *pmiInvitetoGameRoom;
    QMenu *pmiInvitetoChatRoom;
    QAction *pmiStartPrivateChatSession;
    QAction *pmiKickUser;
    QAction *pmiFindPlayers;
    QAction *pmiMute;
};

} // namespace zul
