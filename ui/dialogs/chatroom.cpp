/*
 * Shows one chat channel with its text, input line, player list and friends page, and passes the
 * user's actions to the client or to callbacks set by the owner. The owner assigns the channel
 * with SetChatChannel before the window is first shown, because the first showEvent joins it. The
 * channel's key is looked up in the client's channel list when needed, while FChannelName keeps
 * the key that was joined for the auto-join requests. FLoading and FChangingAutoJoin separate
 * changes made by code from clicks on the auto-join box.
 */
#include "ui/dialogs/chatroom.h"

#include "ui/colors.h"
#include "ui/dialogs/chatinput.h"
#include "ui/dialogs/chatpane.h"
#include "ui/dialogs/dialogutils.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zul {

TChatRoomForm::TChatRoomForm(TZULClient &client, QWidget *parent) : QWidget(parent), FClient(client)
{
    setObjectName("ChatRoomForm");
    resize(635, 300);
    const QFont chatFont = SetRoomWindowFonts(*this);

    auto *left = new QVBoxLayout;
    auto *topBar = new QHBoxLayout;
    cbAutoJoin = new QCheckBox("Auto-Join", this);
    cbAutoJoin->setObjectName("cbAutoJoin");
    btnEdit = MakeRoomButton(this, "btnEdit", "Edit", "Edit this game room");
    btnEdit->setEnabled(false);
    topBar->addWidget(cbAutoJoin);
    topBar->addWidget(btnEdit);
    topBar->addStretch();
    left->addLayout(topBar);

    FChatPane = AddChatPane(*this, *left, chatFont);

    auto *right = new QVBoxLayout;
    auto *userBar = new QHBoxLayout;
    btnRoomUsers = MakeRoomButton(this, "btnRoomUsers", "Players", "View players in current chat room");
    btnFriends = MakeRoomButton(this, "btnFriends", "Friends", "View your friends and their online statuses");
    btnHelpChatroom = MakeRoomButton(this, "btnHelpChatroom", "Help", "Get help from the Help chat room");
    btnLeaveChatRoom = MakeRoomButton(this, "btnLeaveChatRoom", "Leave", "Leave chat room");
    for (QToolButton *b : {btnRoomUsers, btnFriends, btnHelpChatroom, btnLeaveChatRoom})
        userBar->addWidget(b);
    right->addLayout(userBar);

    UsersControl = new QStackedWidget(this);
    UsersControl->setObjectName("UsersControl");
    UsersSheet = new QWidget(UsersControl);
    UsersSheet->setObjectName("UsersSheet");
    UsersSheet->setWindowTitle("Players");
    auto *usersLayout = new QVBoxLayout(UsersSheet);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    FUserListView = new TChatUserListWidget(UsersSheet);
    usersLayout->addWidget(FUserListView);
    FriendsSheet = new QWidget(UsersControl);
    FriendsSheet->setObjectName("FriendsSheet");
    FriendsSheet->setWindowTitle("Friends");
    // The layout attaches itself to FriendsSheet, which owns it, so no pointer is kept. It is left
    // empty here.
    new QVBoxLayout(FriendsSheet);
    UsersControl->addWidget(UsersSheet);
    UsersControl->addWidget(FriendsSheet);
    right->addWidget(UsersControl, 1);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    pmUsers = new QMenu(this);
    pmUsers->setObjectName("pmUsers");
    pmiSendFriendRequest = pmUsers->addAction("Send &Friend Request");
    pmiSendFriendRequest->setObjectName("pmiSendFriendRequest");
    pmiInviteToCurrentGameRoom = pmUsers->addAction("Invite to Current &Game Room");
    pmiInviteToCurrentGameRoom->setObjectName("pmiInviteToCurrentGameRoom");
    pmiInviteToCurrentGameRoom->setEnabled(false);
    const TInviteMenus invites = AddInviteMenus(*pmUsers);
    pmiInvitetoGameRoom = invites.GameRooms;
    pmiInvitetoChatRoom = invites.ChatRooms;
    pmiStartPrivateChatSession = pmUsers->addAction("Start &Private Chat Session");
    pmiStartPrivateChatSession->setObjectName("pmiStartPrivateChatSession");
    pmiStartPrivateChatSession->setEnabled(false);

    connect(btnRoomUsers, &QToolButton::clicked, this, [this] { UsersControl->setCurrentWidget(UsersSheet); });
    connect(btnFriends, &QToolButton::clicked, this, [this] { UsersControl->setCurrentWidget(FriendsSheet); });
    // The callback is tested at each click, so the owner may set it after construction; while it
    // is empty the button does nothing.
    connect(btnHelpChatroom, &QToolButton::clicked, this, [this] {
        if (OnEnterChatHelp)
            OnEnterChatHelp();
    });
    connect(btnEdit, &QToolButton::clicked, this, [this] {
        if (OnEditCurrentUserChatRoom)
            OnEditCurrentUserChatRoom();
    });
    // The window does not close itself here: it hands its channel to the client, and without a
    // channel the click has no effect.
    connect(btnLeaveChatRoom, &QToolButton::clicked, this, [this] {
        if (FChatChannel)
            FClient.QueueLeaveChatRoom(FChatChannel);
    });
    // clicked, unlike toggled, is not emitted by setChecked, so corrections made in code do not
    // come back as requests.
    connect(cbAutoJoin, &QCheckBox::clicked, this, [this] { AutoJoinClick(); });
    connect(FChatPane.Input, &QLineEdit::returnPressed, this, [this] { ChatInputKeyPress(); });
    PopupOnContextMenu(FUserListView, pmUsers, [this] { UpdateUsersPopup(); });
    connect(pmiSendFriendRequest, &QAction::triggered, this, [this] {
        if (OnSendFriendInvite)
            OnSendFriendInvite(FUserListView);
    });
    connect(pmiInviteToCurrentGameRoom, &QAction::triggered, this, [this] {
        if (OnSendGameRoomInvite)
            OnSendGameRoomInvite(FUserListView);
    });
    connect(pmiStartPrivateChatSession, &QAction::triggered, this, [this] {
        if (OnStartPrivateChatSession)
            OnStartPrivateChatSession(FUserListView);
    });

    // FormCreate
    FClient.ApplyControlColors(this);
    UsersControl->setCurrentWidget(UsersSheet);
    // Has to follow AddChatPane, which creates the input line.
    FClient.SetupChatInputControl(FChatPane.Input);
}

TChatRoomForm::~TChatRoomForm() = default;

void TChatRoomForm::AddChatLine(const std::string &line)
{
    ShowChatLine(FChatPane, line);
}

void TChatRoomForm::SetRoomStatus(int imageIndex, const std::string &hint)
{
    ShowRoomStatus(FChatPane, imageIndex, hint);
}

// Sets up the buttons that depend on the kind of room. The channel must already be in the client's
// list, or ChannelKey finds no key for it.
void TChatRoomForm::SetChatChannel(const std::shared_ptr<TChatChannel> &channel)
{
    FChatChannel = channel;
    const std::string key = ChannelKey();
    btnHelpChatroom->setEnabled(key != "zul-help");
    const bool userRoom = TZULClient::ChannelIsUserChatRoom(key);
    // "Edit" appears for rooms made by users and is enabled only when the room is among the
    // signed-in user's own. With no user it stays visible but disabled.
    btnEdit->setVisible(userRoom);
    if (userRoom) {
        TZULUser *user = FClient.User();
        btnEdit->setEnabled(user && user->ChatRooms().GetByChannelName(key) != nullptr);
    }
}

// Searches by the channel object and returns the string it is listed under, which can differ from
// its display name. The result is empty when the channel is not in the list, for instance after
// its removal.
std::string TChatRoomForm::ChannelKey() const
{
    TChatChannels &channels = FClient.ChatChannels();
    for (int i = 0; i < channels.Count(); ++i)
        if (channels.Objects(i) == FChatChannel)
            return channels.Strings(i);
    return {};
}

// Joins the assigned channel and brings the auto-join box in line with the user's stored rooms. A
// private session has no channel to join and cannot be auto-joined, so its box is hidden instead.
void TChatRoomForm::JoinChannel(bool isAutoJoin)
{
    FChangingAutoJoin = isAutoJoin;
    if (FChatChannel && FChatChannel->IsPrivateSession()) {
        cbAutoJoin->setVisible(false);
    } else if (FChatChannel) {
        // Kept because AutoJoinClick adds and deletes the room under this name.
        FChannelName = ChannelKey();
        FClient.ChatClient().JoinChannel(FChannelName, Key);
        TZULUser *user = FClient.User();
        SetAutoJoinChecked(user && user->AutoJoinChatRooms().Exists(FChannelName));
    }
    // The key serves a single join; a later one needs it set again.
    Key.clear();
    FChangingAutoJoin = false;
}

void TChatRoomForm::SetAutoJoinChecked(bool checked)
{
    // Setting the box from code never counts as the user's click.
    const bool was = FChangingAutoJoin;
    // The previous value is restored instead of plain false: within JoinChannel(true) the flag is
    // already set and must stay so until that method ends.
    FChangingAutoJoin = true;
    cbAutoJoin->setChecked(checked);
    FChangingAutoJoin = was;
}

// The box has already changed when the click arrives, so the code acts on its new state and flips
// it back if the request fails or the limit is reached.
void TChatRoomForm::AutoJoinClick()
{
    if (FLoading || FChangingAutoJoin)
        return;
    // Further clicks are ignored until the request and its message are finished. Both ways through
    // the code below reach the reset at the end.
    FChangingAutoJoin = true;
    TZULUser *user = FClient.User();
    if (cbAutoJoin->isChecked()) {
        // Checked before the client is asked: with a limit of 5, the fifth room is still requested
        // at a count of 4, and a sixth is refused at 5.
        if (user && user->AutoJoinChatRooms().Count() < user->AutoJoinChatRooms().Limit()) {
            if (!FClient.addAutoJoinChatRoom(FChannelName, FChatChannel ? FChatChannel->Name() : "", FChatChannel)) {
                cbAutoJoin->setChecked(false);
                FClient.ShowMessageDlg(FClient.Status().description, mtError);
            }
        } else {
            cbAutoJoin->setChecked(false);
            FClient.ShowMessageDlg("Auto-join chat room limit reached.", mtInformation);
        }
    } else if (!FClient.deleteAutoJoinChatRoom(FChannelName)) {
        cbAutoJoin->setChecked(true);
        FClient.ShowMessageDlg(FClient.Status().description, mtError);
    }
    FChangingAutoJoin = false;
}

// Sends the typed line on Return. Whenever it cannot be sent, the method returns before the edit
// is cleared, so the text stays for another try.
void TChatRoomForm::ChatInputKeyPress()
{
    const QString typed = FChatPane.Input->text().trimmed();
    // The grey hint can be the edit's actual text, so a line equal to it in any case counts as
    // nothing typed.
    if (typed.isEmpty() || typed.compare(QLatin1String(kChatInputHint), Qt::CaseInsensitive) == 0 || !FChatChannel ||
        !FClient.ChatClient().Connected() || !FRoomReady)
        return;
    const std::string text = typed.toStdString();
    TKEZIRCCli &irc = FClient.ChatClient();
    // An IRC server does not send a message back to its sender, so the user's own line is
    // displayed from here.
    FClient.DisplayChatMessage(this, "<" + irc.Nickname() + "> " + text, false, cmNormal);
    const std::string key = ChannelKey();
    // In a private session the key is the other user's name; otherwise it names the channel.
    if (FChatChannel->IsPrivateSession())
        irc.SendUserMessage(key, text);
    else
        irc.SendChannelMessage(key, text);
    FChatPane.Input->clear();
}

QMenu *TChatRoomForm::UsersPopup()
{
    return pmUsers;
}

void TChatRoomForm::UpdateUsersPopup()
{
    // An entry is enabled only if its check callback is set and approves the selection. The test
    // for a set callback must come first, since calling an empty std::function throws.
    pmiSendFriendRequest->setEnabled(OnCheckSelectedUserForFriendInvite &&
                                     OnCheckSelectedUserForFriendInvite(FUserListView, false));
    pmiInviteToCurrentGameRoom->setEnabled(OnCheckSelectedUserForGameRoomInvite &&
                                           OnCheckSelectedUserForGameRoomInvite(FUserListView, false));
    pmiStartPrivateChatSession->setEnabled(OnCheckSelectedUserForPrivateChat &&
                                           OnCheckSelectedUserForPrivateChat(FUserListView, false));
    if (OnSetupInviteSubItems)
        OnSetupInviteSubItems(pmiInvitetoGameRoom, pmiInvitetoChatRoom, FUserListView, false);
}

// Joins the channel at the first showing and never again for this window, so the channel, Key and
// callbacks have to be in place by then.
void TChatRoomForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A docked window is shown again at every switch of its tab; the
    // channel is joined at the first.
    if (FShown)
        return;
    FShown = true;
    FClient.ApplyControlColors(this);
    // Keeps AutoJoinClick from sending requests while the join sets up the box.
    FLoading = true;
    FChangingAutoJoin = false;
    JoinChannel(false);
    // While the client shuts down, the window does not take the keyboard focus.
    if (!FClient.ShuttingDown())
        FChatPane.Input->setFocus();
    FLoading = false;
}

void TChatRoomForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Applying colours may change the style and raise this event again from within the call;
    // FColouring ends that recursion after one pass.
    if (event->type() == QEvent::StyleChange && !FColouring) {
        FColouring = true;
        FClient.ApplyControlColors(this);
        FColouring = false;
    }
}

} // namespace zul
