// The window of one entered chat channel: a lobby chat room, a user chat
// room or a private session. The main window docks it into the channel's
// tab; the window joins the channel when first shown, sends what the user
// types and keeps the channel's auto-join mark on the service. The client
// core writes the chat lines, the player list and the ready state.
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
class QStackedWidget;
class QToolButton;

namespace zul {

class TChatRoomForm : public QWidget, public TZULView, public TZULChatWindowView {
public:
    explicit TChatRoomForm(TZULClient &client, QWidget *parent = nullptr);
    ~TChatRoomForm() override;

    // --- What the client core drives -----------------------------------------
    TZULChatWindowKind WindowKind() const override { return cwChatRoom; }
    void AddChatLine(const std::string &line) override;
    TZULChatUserListView *UserList() override { return FUserListView; }
    void SetRoomReady(bool ready) override { FRoomReady = ready; }
    void SetRoomStatus(int imageIndex, const std::string &hint) override;

    // --- What the main window drives -------------------------------------------
    const std::shared_ptr<TChatChannel> &ChatChannel() const { return FChatChannel; }
    void SetChatChannel(const std::shared_ptr<TChatChannel> &channel);
    bool RoomReady() const { return FRoomReady; }
    // Joins the channel (not for a private session) and shows its auto-join
    // mark. isAutoJoin: the call comes from the main window, so setting the
    // mark does not reach the service.
    void JoinChannel(bool isAutoJoin);
    // The IRC channel name (without "#"), set by JoinChannel.
    const std::string &ChannelName() const { return FChannelName; }

    // The main-window tab and menu item that show the window.
    QWidget *Sheet = nullptr;
    QAction *MenuItem = nullptr;
    // The channel key to join with; cleared after the join.
    std::string Key;

    // The main window's operations behind the buttons and the player popup;
    // a popup item stays disabled while its check is not assigned.
    std::function<void()> OnEnterChatHelp;
    std::function<void()> OnEditCurrentUserChatRoom;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForFriendInvite;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForGameRoomInvite;
    std::function<bool(TChatUserListWidget *list, bool mustBeOnline)> OnCheckSelectedUserForPrivateChat;
    std::function<void(QMenu *gameRooms, QMenu *chatRooms, TChatUserListWidget *list, bool mustBeOnline)>
        OnSetupInviteSubItems;
    std::function<void(TChatUserListWidget *list)> OnSendFriendInvite;
    // The current game room's invitation.
    std::function<void(TChatUserListWidget *list)> OnSendGameRoomInvite;
    std::function<void(TChatUserListWidget *list)> OnStartPrivateChatSession;

    // The "Friends" page, where the main window docks its friends list.
    QWidget *FriendsPage() const { return FriendsSheet; }
    // The player popup, brought up to date as when it opens.
    QMenu *UsersPopup();
    void UpdateUsersPopup();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ChatInputKeyPress();
    void AutoJoinClick();
    void SetAutoJoinChecked(bool checked);
    std::string ChannelKey() const;

    TZULClient &FClient;
    std::string FChannelName;
    std::shared_ptr<TChatChannel> FChatChannel;
    bool FRoomReady = false;
    bool FLoading = false;
    bool FChangingAutoJoin = false;
    bool FShown = false;
    bool FColouring = false;

    QCheckBox *cbAutoJoin;
    QToolButton *btnEdit;
    TChatPane FChatPane;
    QToolButton *btnRoomUsers;
    QToolButton *btnFriends;
    QToolButton *btnHelpChatroom;
    QToolButton *btnLeaveChatRoom;
    QStackedWidget *UsersControl;
    QWidget *UsersSheet;
    QWidget *FriendsSheet;
    TChatUserListWidget *FUserListView;
    QMenu *pmUsers;
    QAction *pmiSendFriendRequest;
    QAction *pmiInviteToCurrentGameRoom;
    QMenu *pmiInvitetoGameRoom;
    QMenu *pmiInvitetoChatRoom;
    QAction *pmiStartPrivateChatSession;
};

} // namespace zul
