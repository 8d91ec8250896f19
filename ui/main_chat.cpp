// The lobby's chat side: the lobby chat input, the box of available chat
// rooms, the chat room tabs with their menu items, the fixed service
// channels, and the "User Rooms" page with the user chat room list.
#include "ui/main.h"

#include "core/chatnames.h"
#include "foundation/KEZUtils.h"
#include "ui/colors.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/friends.h"
#include "ui/dialogs/userchatroom.h"
#include "ui/qtstrings.h"
#include "ui/repaintthrottle.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/printf.h>

#include <algorithm>
#include <array>

namespace zul {

namespace {

// Both service channels are looked up by these names through GetChannel, so the strings have to
// match the keys the channel list uses.
const char *const kHelpChannel = "zul-help";
const char *const kSysOpsChannel = "zul-sysops";
// The shortest time between two paintings of the busy lobby views.
constexpr int kBusyRepaintMs = 40;


// The user chat room a row of the list stands for.
std::shared_ptr<TZULUserChatRoom> RowRoom(const QTreeWidgetItem *row)
{
    if (!row)
        return nullptr;
    const std::any data = row->data(0, Qt::UserRole).value<std::any>();
    const auto *room = std::any_cast<std::shared_ptr<TZULUserChatRoom>>(&data);
    return room ? *room : nullptr;
}

QIcon LockedRoomIcon()
{
    return TChatUserListWidget::ImageIcon(0);
}

} // namespace

// A row of the user chat room list as the client core writes it.
class TMainForm::TUserChatRoomItemView : public TZULListItemView {
public:
    QTreeWidgetItem *Row = nullptr;
    void SetCaption(const std::string &caption) override
    {
        if (Row)
            Row->setText(0, Q(caption));
    }
    void SetImageIndex(int index) override
    {
        if (!Row)
            return;
        // Index 0 stands for a locked room and gets the icon; another index clears the icon, so a
        // room that becomes open loses its old mark. The raw index is also kept in the row's data.
        Row->setIcon(0, index == 0 ? LockedRoomIcon() : QIcon());
        Row->setData(0, kPlayerImageRole, index);
    }
    void SetSubItems(const std::vector<std::string> &subItems) override
    {
        if (!Row)
            return;
        // Column 0 is the caption, so sub item i goes to column i + 1: subItems[0] is the topic in
        // column 1 and subItems[2] the owner in column 3. Extra entries are ignored, and a short
        // list leaves the later columns as they were.
        for (size_t i = 0; i < subItems.size() && i < 3; ++i)
            Row->setText(static_cast<int>(i) + 1, Q(subItems[i]));
    }
};

// ---------------------------------------------------------------------------
// Layout and wiring
// ---------------------------------------------------------------------------

void TMainForm::BuildChatSide()
{
    // Made first because filling and clearing the room list both go through this view without a
    // null check.
    FUserChatRoomItemView = std::make_shared<TUserChatRoomItemView>();
    // The lobby sheet joins the window after it is built: look in it.
    QWidget *lobby = ChatControl->window();
    auto find = [lobby](const char *name) { return NamedChild<QWidget>(lobby, QString::fromLatin1(name)); };
    FLobbyUsers = dynamic_cast<TChatUserListWidget *>(UserListView);
    // A crowded lobby changes its chat and its players many times a
    // second: they are painted at most every kBusyRepaintMs, and the chat
    // page paints its own background so that their painting stays inside
    // it.
    if (QWidget *global = find("GlobalChat"))
        global->setAutoFillBackground(true);
    // The count of players keeps its size while it changes, so that the
    // window is not laid out anew for each join.
    const QFontMetrics countMetrics = UserCountPanel->fontMetrics();
    // The width is measured from a text as long as the widest count expected, with 8 pixels to
    // spare, and the height is one text line plus 2. A change of font after this point would not
    // be followed.
    UserCountPanel->setFixedSize(countMetrics.horizontalAdvance(QStringLiteral("999,999 Online")) + 8,
                                 countMetrics.height() + 2);
    UserCountPanel->setAutoFillBackground(true);
    auto *chatPaint = new TRepaintThrottle(ChatMemo, kBusyRepaintMs);
    connect(ChatMemo, &QPlainTextEdit::textChanged, chatPaint, [chatPaint] { chatPaint->Changed(); });
    auto *playersPaint = new TRepaintThrottle(UserListView, kBusyRepaintMs);
    // Inserted, removed and changed rows share one handler, so a burst of joins and leaves feeds
    // the same throttle.
    const auto playersChanged = [playersPaint] { playersPaint->Changed(); };
    QAbstractItemModel *players = UserListView->model();
    connect(players, &QAbstractItemModel::rowsInserted, playersPaint, playersChanged);
    connect(players, &QAbstractItemModel::rowsRemoved, playersPaint, playersChanged);
    connect(players, &QAbstractItemModel::dataChanged, playersPaint, playersChanged);
    LobbyUsersControl = qobject_cast<QTabWidget *>(find("UsersControl"));

    ChatInput->setMaxLength(200);
    connect(ChatInput, &QLineEdit::returnPressed, this, [this] { ChatInputEnter(); });
    // The activated signal comes from a choice made by the user, not from setCurrentIndex, so
    // resetting the box in code does not enter a room. The "[Chat Rooms]" entry at index 0 carries
    // no channel and falls out at the null test.
    connect(AvailableChatRoomsCombo, &QComboBox::activated, this, [this](int index) {
        std::shared_ptr<TChatChannel> channel = AvailableChatRoomAt(index);
        if (!channel)
            return;
        TZULUser *user = FClient.User();
        // Just the SysOps channel needs a key, and it comes from the logged-in user. Other rooms,
        // or a missing user, get an empty key.
        const std::string key =
            channel == SysOpsChatChannel && user ? user->SysOpsChannelKey() : std::string();
        EnterChatRoom(channel, true, false, key, "");
    });
    // This entry is the resting position of the box: the code that leaves or deletes rooms returns
    // to index 0, and the removal loop in DeleteSelectedUserChatRoom stops before it.
    AvailableChatRoomsCombo->addItem(tr("[Chat Rooms]"));
    AvailableChatRoomsCombo->setEnabled(false);
    if (auto *b = qobject_cast<QPushButton *>(find("btnLeaveAllChatRooms"))) {
        b->setToolTip(tr("Leave all chat rooms"));
        connect(b, &QPushButton::clicked, this, [this] { LeaveAllChatRooms(false); });
    }
    if (auto *b = qobject_cast<QPushButton *>(find("btnHelpChatroom"))) {
        b->setToolTip(tr("Get help from the Help chat room"));
        connect(b, &QPushButton::clicked, this, [this] { EnterChatHelp(); });
    }
    if (auto *b = qobject_cast<QPushButton *>(find("btnLobbyRoomUsers"))) {
        b->setToolTip(tr("View players in the current chat room"));
        connect(b, &QPushButton::clicked, this, [this] {
            if (LobbyUsersControl)
                LobbyUsersControl->setCurrentIndex(0);
        });
    }
    if (auto *b = qobject_cast<QPushButton *>(find("btnLobbyFriends"))) {
        b->setToolTip(tr("View your friends and their online statuses"));
        connect(b, &QPushButton::clicked, this, [this] {
            if (LobbyUsersControl)
                LobbyUsersControl->setCurrentIndex(1);
        });
    }
    RoomStatusImage->setToolTip(tr("Chat room is not ready"));

    // The friends window lives in the lobby's "Friends" sheet.
    FFriendsForm = new TFriendsForm(*this);
    FClient.ApplyControlColors(FFriendsForm);
    // The friends window is a single widget that moves between the lobby sheet and the open chat
    // room's friends page. It starts in the lobby.
    DockFriendsForm(find("LobbyFriendsSheet"));

    // The lobby's player popup.
    pmLobbyUsers = new QMenu(this);
    pmLobbyUsers->setObjectName(QStringLiteral("pmLobbyUsers"));
    pmiInvitetoChatRoom = pmLobbyUsers->addMenu(tr("Invite to Chat Room"));
    pmiInvitetoChatRoom->setObjectName(QStringLiteral("pmiInvitetoChatRoom"));
    QAction *friendRequest = pmLobbyUsers->addAction(tr("Send &Friend Request"));
    friendRequest->setObjectName(QStringLiteral("pmiLobbySendFriendRequest"));
    QAction *currentRoom = pmLobbyUsers->addAction(tr("Invite to Current &Game Room"));
    currentRoom->setObjectName(QStringLiteral("pmiLobbyInviteToCurrentGameRoom"));
    pmiInvitetoGameRoom = pmLobbyUsers->addMenu(tr("Invite to Game Room"));
    pmiInvitetoGameRoom->setObjectName(QStringLiteral("pmiInvitetoGameRoom"));
    QAction *privateChat = pmLobbyUsers->addAction(tr("Start &Private Chat Session"));
    privateChat->setObjectName(QStringLiteral("pmiLobbyStartPrivateChatSession"));
    connect(friendRequest, &QAction::triggered, this, [this] { SendFriendInvite(UserListView); });
    connect(currentRoom, &QAction::triggered, this, [this] { SendGameRoomInvite(UserListView); });
    connect(privateChat, &QAction::triggered, this, [this] { StartPrivateChatSession(UserListView); });
    UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The callback refreshes the popup's items for the player list before use, as what can be
    // offered depends on the current state.
    PopupOnContextMenu(UserListView, pmLobbyUsers, [this] { UpdateLobbyUsersPopup(); });

    // The "User Rooms" page.
    QWidget *page = find("UserChat");
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("UserChatControlPanel"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    // Builds a button of the page's bar. The object name matters as much as the caption:
    // UpdateChatRoomButtons, UserChatRoomsChange and RefreshUserChatRooms find the buttons by it.
    auto tool = [&](const char *name, const QString &hint) {
        auto *b = new QPushButton(hint, bar);
        b->setObjectName(name);
        b->setToolTip(hint);
        barLayout->addWidget(b);
        return b;
    };
    QPushButton *create = tool("btnCreateUserChatRoom", tr("Add a new chat room"));
    QPushButton *refresh = tool("btnRefreshUserChatRooms", tr("Refresh chat rooms"));
    QPushButton *remove = tool("btnDeleteUserChatRoom", tr("Delete selected chat room"));
    QPushButton *edit = tool("btnEditUserChatRoom", tr("Edit selected chat room"));
    auto *filterLabel = new QLabel(tr("Filter"), bar);
    filterLabel->setObjectName(QStringLiteral("UserChatRoomFilterLabel"));
    barLayout->addWidget(filterLabel);
    UserChatRoomFilter = new QComboBox(bar);
    UserChatRoomFilter->setObjectName(QStringLiteral("UserChatRoomFilter"));
    // The order of the entries is the filter's meaning: FillUserChatRoomList tests the index, 0
    // for all rooms, 1 for those that can be entered and 2 for the user's own. A new entry in
    // between would shift these numbers.
    UserChatRoomFilter->addItems({tr("All Rooms"), tr("Available Rooms"), tr("My Rooms")});
    // Set before the signal is connected further down, so restoring the stored filter does not
    // fill the list while the page is still being built.
    UserChatRoomFilter->setCurrentIndex(FCurrentChatRoomFilter);
    barLayout->addWidget(UserChatRoomFilter);
    barLayout->addStretch();
    layout->addWidget(bar);
    UserChatRooms = new QTreeWidget(page);
    UserChatRooms->setObjectName(QStringLiteral("UserChatRooms"));
    UserChatRooms->setColumnCount(4);
    UserChatRooms->setHeaderLabels({tr("Name"), tr("Topic"), tr("Friends Only"), tr("Owner")});
    // The widths belong to Name, Topic, Friends Only and Owner in that order; the array needs an
    // entry for each column the loop visits.
    for (int c = 0; c < 4; ++c)
        UserChatRooms->setColumnWidth(c, std::array{250, 275, 80, 120}[static_cast<size_t>(c)]);
    UserChatRooms->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    UserChatRooms->setRootIsDecorated(false);
    UserChatRooms->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserChatRooms->setSelectionMode(QAbstractItemView::SingleSelection);
    UserChatRooms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserChatRooms->setContextMenuPolicy(Qt::CustomContextMenu);
    // Clicks on the header are handled by UserChatRoomsColumnClick. The tree's own sorting stays
    // off, since the form keeps the sort column and direction itself and reorders the rows by
    // hand.
    UserChatRooms->header()->setSectionsClickable(true);
    layout->addWidget(UserChatRooms, 1);
    // The page stays disabled until SetUserChatRoomControls enables it.
    page->setEnabled(false);

    pmUserChatRooms = new QMenu(this);
    pmUserChatRooms->setObjectName(QStringLiteral("pmUserChatRooms"));
    // Adds a popup item under an object name, because UserChatRoomsChange enables and disables the
    // items by name. The command is moved into the connection, which keeps it alive as long as the
    // item.
    auto item = [this](const char *name, const QString &caption, std::function<void()> command) {
        QAction *a = pmUserChatRooms->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [command = std::move(command)] { command(); });
        return a;
    };
    item("pmiEnterUserChatRoom", tr("&Enter"), [this] { EnterSelectedUserChatRoom(); });
    item("pmiRefreshUserChatRooms", tr("&Refresh"), [this] { RefreshUserChatRooms(true); });
    item("pmiCreateUserChatRoom", tr("&Create"), [this] { CreateUserChatRoom(); });
    item("pmiEditUserChatRoom", tr("Ed&it"), [this] { EditUserChatRoom(FSelectedUserChatRoom); });
    item("pmiDeleteUserChatRoom", tr("&Delete"), [this] { DeleteSelectedUserChatRoom(); });

    connect(create, &QPushButton::clicked, this, [this] { CreateUserChatRoom(); });
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshUserChatRooms(true); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteSelectedUserChatRoom(); });
    connect(edit, &QPushButton::clicked, this, [this] { EditUserChatRoom(FSelectedUserChatRoom); });
    connect(UserChatRoomFilter, &QComboBox::currentIndexChanged, this,
            [this](int index) { UserChatRoomFilterChange(index); });
    connect(UserChatRooms->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { UserChatRoomsColumnClick(column); });
    connect(UserChatRooms, &QTreeWidget::itemSelectionChanged, this, [this] { UserChatRoomsChange(); });
    connect(UserChatRooms, &QTreeWidget::itemDoubleClicked, this, [this] { EnterSelectedUserChatRoom(); });
    PopupOnContextMenu(UserChatRooms, pmUserChatRooms);
    auto *del = new QShortcut(QKeySequence(Qt::Key_Delete), UserChatRooms);
    // The Delete key acts only while the list itself has the focus, so pressing it in the chat
    // input or another field does not ask to delete a room.
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { DeleteSelectedUserChatRoom(); });
    // Nothing is selected yet, so this call puts the edit, delete and enter commands into their
    // disabled state.
    UserChatRoomsChange();

    // Connected last, so that page changes made while building do not run the tab logic.
    connect(ChatControl, &QTabWidget::currentChanged, this, [this](int index) { ChatControlChange(index); });
}

// ---------------------------------------------------------------------------
// What the client core drives
// ---------------------------------------------------------------------------

TZULChatUserListView *TMainForm::UserList() { return FLobbyUsers; }

void TMainForm::SetRoomStatus(int imageIndex, const std::string &hint)
{
    ChangeIcon(RoomStatusImage, FImages, imageIndex);
    RoomStatusImage->setToolTip(Q(hint));
}

// Enabling the page is not the whole answer for the create button, which also depends on the
// login, the connection and the room limit. Therefore UpdateChatRoomButtons runs afterwards and
// sets its final state.
void TMainForm::SetUserChatRoomControls(bool enable)
{
    for (const char *name : {"UserChatControlPanel", "UserChat", "UserChatRoomFilter", "UserChatRoomFilterLabel"})
        if (QWidget *w = Control(name))
            w->setEnabled(enable);
    UpdateChatRoomButtons();
}

// Returns the shared row view aimed at this room's row, or nullptr when the current list does not
// show the room. The next call, or the next AddUserChatRoomItem, aims the same object elsewhere,
// so the result must be used at once and not kept.
TZULListItemView *TMainForm::UserChatRoomItem(const TZULUserChatRoom &room)
{
    QTreeWidgetItem *row = UserChatRoomRow(room.ID());
    if (!row)
        return nullptr;
    FUserChatRoomItemView->Row = row;
    return FUserChatRoomItemView.get();
}

void TMainForm::AddAvailableChatRoom(const std::shared_ptr<TChatChannel> &channel)
{
    // The channel is stored as a std::any around the same shared_ptr type that AvailableChatRoomAt
    // casts back to. The box thereby shares ownership of the channel until its entry is removed.
    if (channel)
        AvailableChatRoomsCombo->addItem(Q(channel->Name()), QVariant::fromValue(std::any(channel)));
}

void TMainForm::DisableGameRoomChat()
{
    // The first two pages of RoomControl are fixed, so the walk starts at index 2. A page that is
    // not a chat window fails the cast and is skipped.
    for (int i = 2; i < RoomControl->count(); ++i) {
        if (auto *w = dynamic_cast<TZULChatWindowView *>(RoomControl->widget(i))) {
            w->SetRoomReady(false);
            w->SetRoomStatus(0, "Game room is not ready");
        }
    }
}

// Takes the open game room windows back into their chat channels. A window without a game room is
// passed over.
void TMainForm::RejoinGameRoomChat()
{
    TChatChannels &channels = FClient.ChatChannels();
    for (int i = 2; i < RoomControl->count(); ++i) {
        auto *w = dynamic_cast<TZULChatWindowView *>(RoomControl->widget(i));
        std::shared_ptr<TZULGameRoom> room = w ? w->GameRoom() : nullptr;
        if (!room)
            continue;
        // The channel may have dropped out of the list. It is then added again with this window as
        // its view before joining, so that the join finds a channel under the room's id. An
        // existing channel is joined as it is.
        if (!channels.GetChannel(room->ID()))
            channels.AddChannel(room->ID(), w, "", false, "");
        FClient.ChatClient().JoinChannel(room->ID());
    }
}

// ---------------------------------------------------------------------------
// Chat tabs
// ---------------------------------------------------------------------------

std::vector<TChatRoomForm *> TMainForm::ChatRoomForms() const
{
    std::vector<TChatRoomForm *> forms;
    for (int i = 2; i < ChatControl->count(); ++i)
        if (auto *form = dynamic_cast<TChatRoomForm *>(ChatControl->widget(i)))
            forms.push_back(form);
    return forms;
}

// Matches by channel identity, not by name. The tabs themselves are the record of which rooms are
// open, so a null result means the channel has no tab, and callers treat it as not entered.
TChatRoomForm *TMainForm::ChatRoomFormOf(const std::shared_ptr<TChatChannel> &chatChannel) const
{
    if (!chatChannel)
        return nullptr;
    for (TChatRoomForm *form : ChatRoomForms())
        if (form->ChatChannel() == chatChannel)
            return form;
    return nullptr;
}

QMenu *TMainForm::EnteredChatRoomsMenu() const
{
    return NamedChild<QMenu>(this, QStringLiteral("miEnteredChatRooms"));
}

// The reverse of GetChannel: walks the channel list for the name under which this channel is
// filed. An empty string means the channel is null or not listed, and callers then send no leave
// message and look up no room.
std::string TMainForm::ChannelKeyOf(const std::shared_ptr<TChatChannel> &chatChannel) const
{
    TChatChannels &channels = FClient.ChatChannels();
    for (int i = 0; i < channels.Count(); ++i)
        if (channels.Objects(i) == chatChannel)
            return channels.Strings(i);
    return {};
}

// Changes the page without running ChatControlChange. The old flag value is put back instead of
// false, so a call nested inside another guarded change does not lift the outer guard too early.
void TMainForm::SetChatPage(int index)
{
    // A change made here runs its consequences itself.
    const bool was = FChatTabChanging;
    FChatTabChanging = true;
    ChatControl->setCurrentIndex(index);
    FChatTabChanging = was;
}

// Hooks the room window's requests up to the main form, which owns the invite, friend and help
// logic. It has to run before the tab is shown to the user, or the window's commands would have no
// target.
void TMainForm::WireChatRoomForm(TChatRoomForm &form)
{
    form.OnEnterChatHelp = [this] { EnterChatHelp(); };
    form.OnEditCurrentUserChatRoom = [this] { EditCurrentUserChatRoom(); };
    form.OnCheckSelectedUserForFriendInvite = [this](TChatUserListWidget *list, bool online) {
        return CheckSelectedUserForFriendInvite(list, online);
    };
    form.OnCheckSelectedUserForGameRoomInvite = [this](TChatUserListWidget *list, bool online) {
        return CheckSelectedUserForGameRoomInvite(list, online);
    };
    form.OnCheckSelectedUserForPrivateChat = [this](TChatUserListWidget *list, bool online) {
        return CheckSelectedUserForPrivateChat(list, online);
    };
    form.OnSetupInviteSubItems = [this](QMenu *gameRooms, QMenu *chatRooms, TChatUserListWidget *list, bool online) {
        SetupInviteSubItems(gameRooms, chatRooms, list, online);
    };
    form.OnSendFriendInvite = [this](TChatUserListWidget *list) { SendFriendInvite(list); };
    form.OnSendGameRoomInvite = [this](TChatUserListWidget *list) { SendGameRoomInvite(list); };
    form.OnStartPrivateChatSession = [this](TChatUserListWidget *list) { StartPrivateChatSession(list); };
}

// Opens a tab for the channel or reuses the one it has, so a channel does not get two tabs. With
// switchTo false the room is only added and announced; with isAutoJoin true it is joined without
// bringing its page to the front. A null channel does nothing, which lets callers pass a failed
// lookup straight in.
void TMainForm::EnterChatRoom(const std::shared_ptr<TChatChannel> &chatChannel, bool switchTo, bool isAutoJoin,
                              const std::string &key, const std::string &invitedBy)
{
    if (!chatChannel)
        return;
    SetStatusPanelMessage("Entering chat room...");
    if (TChatRoomForm *open = ChatRoomFormOf(chatChannel)) {
        ActivateChatRoomTab(open, switchTo, isAutoJoin);
    } else {
        auto *form = new TChatRoomForm(FClient);
        const QString caption = Q(chatChannel->Name());
        {
            // The new tab stays in the background until it is activated.
            const bool was = FChatTabChanging;
            // Adding or removing a tab can emit currentChanged, and ChatControlChange would then
            // activate a page before the form has its channel and menu item.
            FChatTabChanging = true;
            ChatControl->addTab(form, caption);
            FChatTabChanging = was;
        }
        if (QMenu *menu = EnteredChatRoomsMenu()) {
            // The group is made once, with the first room, and is exclusive so that checking one
            // room's item unchecks the previous one.
            if (!FChatRoomMenuGroup) {
                FChatRoomMenuGroup = new QActionGroup(menu);
                FChatRoomMenuGroup->setExclusive(true);
            }
            QAction *item = menu->addAction(caption);
            item->setCheckable(true);
            FChatRoomMenuGroup->addAction(item);
            // The guarded pointer turns null when the form is deleted, so a late trigger of the
            // menu item does not reach a freed window.
            QPointer<TChatRoomForm> target(form);
            connect(item, &QAction::triggered, this, [this, target] {
                if (target)
                    CheckChatRoomMenuItem(target);
            });
            form->MenuItem = item;
        }
        // Channel and form point at each other from here on. Both links are needed before
        // ActivateChatRoomTab, which reads the form's channel, and FreeChatRoomTab cuts the
        // channel's side again.
        chatChannel->SetForm(form);
        form->SetChatChannel(chatChannel);
        form->Sheet = form;
        form->Key = key;
        WireChatRoomForm(*form);
        if (!switchTo) {
            const std::string name = chatChannel->Name();
            // The notice names the inviter when there is one and is left out when switching, as
            // the user then sees the room at once.
            FClient.DisplayNotification(
                ntChatRoom, invitedBy.empty()
                                ? fmt::sprintf("%s chat room has been added, enter at your convenience.", name)
                                : fmt::sprintf("%s chat room has been added by %s, enter at your convenience.", name,
                                               invitedBy));
        }
        ActivateChatRoomTab(form, switchTo, isAutoJoin);
    }
    if (switchTo)
        MainTabs->setCurrentIndex(0);
    SetStatusPanelMessage("");
}

// Makes the form's channel the current one. A normal entry docks the friends window in the room
// and shows its page; an automatic join calls JoinChannel and leaves the visible page alone.
// Without switchTo just the buttons are refreshed.
void TMainForm::ActivateChatRoomTab(TChatRoomForm *form, bool switchTo, bool isAutoJoin)
{
    if (switchTo && form) {
        if (form->MenuItem)
            form->MenuItem->setChecked(true);
        FCurrentChatChannel = form->ChatChannel();
        if (!isAutoJoin) {
            // The friends window is moved before the page is shown, so the room appears with it
            // already in place.
            DockFriendsForm(form->FriendsPage());
            SetChatPage(ChatControl->indexOf(form));
        } else {
            form->JoinChannel(true);
        }
        MainTabs->setCurrentIndex(0);
    }
    UpdateChatRoomButtons();
}

// Shows one of the two fixed pages, 0 for the lobby or 1 for "User Rooms"; other values are
// ignored.
void TMainForm::ActivateChatLobbyTab(int page)
{
    if (page != 0 && page != 1)
        return;
    SetChatPage(page);
    UpdateChatRoomButtons();
    // The menu item is found through FCurrentChatChannel, so it has to be unchecked before that
    // field is cleared below.
    if (TChatRoomForm *form = ChatRoomFormOf(FCurrentChatChannel); form && form->MenuItem) {
        form->MenuItem->setChecked(false);
    }
    FCurrentChatChannel = nullptr;
    // Going to "User Rooms" leaves the friends window where it was, possibly inside a room tab.
    // That is why FreeChatRoomTab checks for it before deleting a tab.
    if (page == 0)
        DockFriendsForm(Control("LobbyFriendsSheet"));
}

void TMainForm::CheckChatRoomMenuItem(TChatRoomForm *form)
{
    if (!form)
        return;
    ActivateChatRoomTab(form, true, false);
}

// Runs for page changes made by the user. Those made through SetChatPage, or while tabs are added
// and freed, are filtered out by FChatTabChanging, since that code does the follow-up work itself.
// An index of -1 finds no widget and does nothing.
void TMainForm::ChatControlChange(int index)
{
    if (FChatTabChanging)
        return;
    if (index == 0)
        EnterChatLobby();
    else if (index == 1)
        ShowUserRoomsTab();
    else if (auto *form = dynamic_cast<TChatRoomForm *>(ChatControl->widget(index)))
        CheckChatRoomMenuItem(form);
}

bool TMainForm::OwnChatRoomsBelowLimit() const
{
    TZULUser *user = FClient.User();
    if (!user)
        return false;
    // The count is read under the list's lock. Being exactly at the limit counts as full: with a
    // limit of 3, two rooms allow another and three do not.
    TKEZListLock lock(user->ChatRooms());
    return user->ChatRooms().Count() < user->ChatRooms().Limit();
}

void TMainForm::UpdateChatRoomButtons()
{
    if (QWidget *w = Control("btnCreateUserChatRoom"))
        w->setEnabled(FClient.LoggedIn() && FClient.ChatClient().Connected() && OwnChatRoomsBelowLimit());
    // Two pages are fixed, so a count above 2 means at least one room tab is open.
    if (QWidget *w = Control("btnLeaveAllChatRooms"))
        w->setEnabled(ChatControl->count() > 2);
}

// Undoes what EnterChatRoom set up for a tab: the friends window is moved out, the channel's link
// cut, the menu item deleted and the page removed. It sends nothing to the service and leaves
// FCurrentChatChannel alone, so the caller handles both.
void TMainForm::FreeChatRoomTab(TChatRoomForm *form)
{
    if (!form)
        return;
    // The friends window is never freed with a chat tab.
    if (FFriendsForm && form->isAncestorOf(FFriendsForm))
        DockFriendsForm(Control("LobbyFriendsSheet"));
    // The link is cut only if the channel still points at this form; a channel that has since been
    // given another view keeps it.
    if (std::shared_ptr<TChatChannel> channel = form->ChatChannel(); channel && channel->Form() == form)
        channel->SetForm(nullptr);
    if (form->MenuItem) {
        delete form->MenuItem;
        form->MenuItem = nullptr;
    }
    const bool was = FChatTabChanging;
    FChatTabChanging = true;
    // Taking the page out of the tab widget does not destroy it, so the form is deleted separately
    // on the next line.
    ChatControl->removeTab(ChatControl->indexOf(form));
    delete form;
    FChatTabChanging = was;
}

// Closes the room tabs without leaving their channels on the server; LeaveAllChatRooms is the
// variant that also sends the leave messages.
void TMainForm::FreeChatRoomTabs()
{
    DockFriendsForm(Control("LobbyFriendsSheet"));
    for (TChatRoomForm *form : ChatRoomForms())
        FreeChatRoomTab(form);
    FCurrentChatChannel = nullptr;
    UpdateChatRoomButtons();
}

void TMainForm::EnterChatLobby() { ActivateChatLobbyTab(0); }

void TMainForm::EnterChatHelp()
{
    EnterChatRoom(FClient.ChatChannels().GetChannel(kHelpChannel), true, false, "", "");
}

void TMainForm::EnterSysOpsChat()
{
    TZULUser *user = FClient.User();
    EnterChatRoom(FClient.ChatChannels().GetChannel(kSysOpsChannel), true, false,
                  user ? user->SysOpsChannelKey() : std::string(), "");
}

void TMainForm::EnterUserRooms() { ActivateChatLobbyTab(1); }

// Unlike EnterUserRooms it first brings the main tab with the chat side to the front, so it also
// works when another main tab is showing.
void TMainForm::ShowUserRoomsTab()
{
    MainTabs->setCurrentIndex(0);
    ActivateChatLobbyTab(1);
}


// ---------------------------------------------------------------------------
// Leaving
// ---------------------------------------------------------------------------

std::shared_ptr<TChatChannel> TMainForm::AvailableChatRoomAt(int index) const
{
    if (index < 0 || index >= AvailableChatRoomsCombo->count())
        return nullptr;
    const std::any data = AvailableChatRoomsCombo->itemData(index).value<std::any>();
    const auto *channel = std::any_cast<std::shared_ptr<TChatChannel>>(&data);
    return channel ? *channel : nullptr;
}

void TMainForm::ResetAvailableChatRoomIfCurrent(const std::shared_ptr<TChatChannel> &chatChannel)
{
    std::shared_ptr<TChatChannel> shown = AvailableChatRoomAt(AvailableChatRoomsCombo->currentIndex());
    if (shown && shown == chatChannel)
        AvailableChatRoomsCombo->setCurrentIndex(0);
}

void TMainForm::LeaveChatRoom(const std::shared_ptr<TChatChannel> &chatChannel, bool notify)
{
    // The argument is a reference that may be bound to FCurrentChatChannel, as when
    // LeaveCurrentChatRoom calls, and that field is cleared below. The local copy keeps the
    // channel alive to the end of the method.
    std::shared_ptr<TChatChannel> channel = chatChannel;
    if (!channel) {
        // With no channel given, the room on the visible page is meant. On the lobby or "User
        // Rooms" page there is none, and nothing happens.
        if (ChatControl->currentIndex() < 2)
            return;
        if (auto *form = dynamic_cast<TChatRoomForm *>(ChatControl->currentWidget()))
            channel = form->ChatChannel();
    }
    TChatRoomForm *form = ChatRoomFormOf(channel);
    // A channel without a tab has been left already.
    if (!form)
        return;
    // Moved first because the friends window may sit in the tab that is about to be deleted.
    DockFriendsForm(Control("LobbyFriendsSheet"));
    // The key is the channel's name on the server. It is also used after the tab is gone, for the
    // leave message or the private session notice.
    const std::string key = ChannelKeyOf(channel);
    FreeChatRoomTab(form);
    ResetAvailableChatRoomIfCurrent(FCurrentChatChannel);
    {
        // The user list is emptied under its lock, so that a later entry does not start with the
        // players of the last visit.
        TKEZListLock lock(channel->Users());
        channel->Users().Clear();
    }
    // An ordinary room is left on the chat server, whatever notify says. A private session has no
    // such leave; there the other side is told, and only if notify is true.
    if (!channel->IsPrivateSession()) {
        if (!key.empty())
            FClient.ChatClient().LeaveChannel(key);
    } else if (notify) {
        FClient.SendPrivateChatSessionLeft(key);
    }
    // Leaving the current room goes back to the lobby. Leaving another one, such as a room that
    // vanished during a refresh, activates the current room again, which also docks the friends
    // window back from the lobby. If the current channel has no tab, the lobby is shown.
    if (FCurrentChatChannel == channel) {
        FCurrentChatChannel = nullptr;
        EnterChatLobby();
    } else if (TChatRoomForm *current = ChatRoomFormOf(FCurrentChatChannel)) {
        ActivateChatRoomTab(current, true, false);
    } else {
        EnterChatLobby();
    }
}

// Pages 0 and 1 are not rooms, so on those this does nothing. The notify flag is true here because
// the user leaves by choice.
void TMainForm::LeaveCurrentChatRoom()
{
    if (ChatControl->currentIndex() > 1)
        LeaveChatRoom(FCurrentChatChannel, true);
}

void TMainForm::LeaveAllChatRooms(bool disconnecting)
{
    DockFriendsForm(Control("LobbyFriendsSheet"));
    if (ChatControl->count() > 2) {
        std::vector<TChatRoomForm *> forms = ChatRoomForms();
        // Goes from the last tab to the first over the copied list, so freeing a tab does not
        // disturb the walk.
        for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
            // Channel and key are read before the tab is freed, since the form that leads to the
            // channel is deleted by that call.
            std::shared_ptr<TChatChannel> channel = (*it)->ChatChannel();
            const std::string key = ChannelKeyOf(channel);
            FreeChatRoomTab(*it);
            // When disconnecting there is no point in telling the server, and a channel without a
            // key cannot be named to it. The tab is freed in these cases as well.
            if (disconnecting || !channel || key.empty())
                continue;
            if (channel->IsPrivateSession())
                FClient.SendPrivateChatSessionLeft(key);
            else
                FClient.ChatClient().LeaveChannel(key);
        }
    }
    FCurrentChatChannel = nullptr;
    // Back to the "[Chat Rooms]" entry, or to no selection if the box is empty.
    AvailableChatRoomsCombo->setCurrentIndex(AvailableChatRoomsCombo->count() > 0 ? 0 : -1);
    EnterChatLobby();
}

// ---------------------------------------------------------------------------
// Private session windows (the client core lists the two users)
// ---------------------------------------------------------------------------

TZULChatWindowView *TMainForm::OpenPrivateSessionWindow(const std::string &nick,
                                                        const std::shared_ptr<TChatChannel> &channel, bool switchTo)
{
    (void)nick;
    EnterChatRoom(channel, switchTo, false, "", "");
    TChatRoomForm *form = ChatRoomFormOf(channel);
    if (form)
        form->ClearUserList();
    return form;
}

// Passes notify as false, so closing a session from here does not send a "left" message to the
// other user.
void TMainForm::ClosePrivateSessionWindow(const std::string &nick)
{
    LeaveChatRoom(FClient.ChatChannels().GetPrivateSession(nick), false);
}

// Looks in the user list of the channel's window, ignoring ASCII case, so "Bob" and "bob" are the
// same player. A channel without a window or list counts as not containing the player.
bool TMainForm::CheckUserInChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &chatChannel) const
{
    auto *w = chatChannel ? dynamic_cast<TZULChatWindowView *>(chatChannel->Form()) : nullptr;
    TZULChatUserListView *list = w ? w->UserList() : nullptr;
    if (!list)
        return false;
    for (int i = list->Count() - 1; i >= 0; --i)
        if (TZULChatUserListItem *item = list->Item(i); item && SameTextAscii(item->Caption(), nick))
            return true;
    return false;
}

// A session counts as open only while its channel has a view; the channel alone is not enough.
bool TMainForm::CheckUserInPrivateChatSession(const std::string &nick) const
{
    std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetPrivateSession(nick);
    return channel && channel->Form();
}

// ---------------------------------------------------------------------------
// The lobby chat input
// ---------------------------------------------------------------------------

void TMainForm::ChatInputEnter()
{
    const QString typed = ChatInput->text().trimmed();
    TKEZIRCCli &irc = FClient.ChatClient();
    // Nothing is sent for blank text, for the input's own hint text or without a connection. The
    // input is not cleared in these cases, so a line typed while offline stays there for another
    // try.
    if (typed.isEmpty() || typed.compare(QLatin1String(kChatInputHint), Qt::CaseInsensitive) == 0 ||
        !irc.Connected())
        return;
    const std::string text = typed.toStdString();
    // A chat server does not send a user's own message back, so the line is put into the lobby
    // chat here with the sender's nickname.
    FClient.DisplayChatMessage(this, fmt::sprintf("<%s> %s", irc.Nickname(), text), false, cmNormal);
    irc.SendChannelMessage(kLobbyChannel, text);
    ChatInput->clear();
}

// ---------------------------------------------------------------------------
// User chat rooms
// ---------------------------------------------------------------------------

QTreeWidgetItem *TMainForm::UserChatRoomRow(int64_t id) const
{
    for (int i = UserChatRooms->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *row = UserChatRooms->topLevelItem(i);
        if (std::shared_ptr<TZULUserChatRoom> room = RowRoom(row); room && room->ID() == id)
            return row;
    }
    return nullptr;
}

void TMainForm::RefreshUserChatRooms(bool goToUserChatRooms)
{
    SetStatusPanelMessage("Refreshing user chat rooms...");
    // The button is disabled during the refresh so that it cannot be started a second time, and it
    // is enabled again on success and failure alike. The old list stays in place when the refresh
    // fails.
    QWidget *refresh = Control("btnRefreshUserChatRooms");
    if (refresh)
        refresh->setEnabled(false);
    if (goToUserChatRooms && ChatControl->currentIndex() != 1)
        ShowUserRoomsTab();
    if (FClient.RefreshUserChatRooms())
        FillUserChatRoomList();
    else
        ErrorBox(FClient.Status().description);
    if (refresh)
        refresh->setEnabled(true);
    SetStatusPanelMessage("");
}

// Rebuilds the list from the client's rooms, going by the filter, and drops rooms the last refresh
// did not report. Sorting starts again at the name column, ascending, so a sort chosen by the user
// does not survive a refill.
void TMainForm::FillUserChatRoomList()
{
    ClearUserChatRoomList();
    FCurrentChatRoomColumnIndex = 0;
    FCurrentChatRoomSortDir = sdAsc;
    UserChatRooms->setUpdatesEnabled(false);
    if (FCurrentChatRoomFilter != 2) {
        TZULUserChatRooms &rooms = FClient.UserChatRooms();
        std::vector<std::shared_ptr<TZULUserChatRoom>> all;
        {
            // The rooms are copied under the lock and handled after it is released. LeaveChatRoom
            // below can do a lot of work, and removing rooms would disturb a walk over the live
            // list.
            TKEZListLock lock(rooms);
            all.assign(rooms.begin(), rooms.end());
        }
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const std::shared_ptr<TZULUserChatRoom> &room = *it;
            if (room->Refreshed()) {
                // Filter 0 takes each refreshed room, filter 1 just those with CanEnter. For
                // example, a friends-only room the user may not enter is listed under 0 and
                // skipped under 1.
                if (FCurrentChatRoomFilter == 0 || room->CanEnter())
                    AddUserChatRoomItem(room);
                continue;
            }
            // Gone from the service: left when entered, and dropped.
            std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(room->IRCChannelName());
            if (channel && (room->Entered() || ChatRoomFormOf(channel)))
                LeaveChatRoom(channel, false);
            // The lock is taken again for the removal alone. The copied list still holds the room,
            // so the object outlives its removal.
            TKEZListLock lock(rooms);
            rooms.Remove(room.get());
        }
    }
    // The user's own rooms come from a separate list and are added whatever the filter is; under
    // filter 2 they are the whole list.
    if (TZULUser *user = FClient.User()) {
        std::vector<std::shared_ptr<TZULUserChatRoom>> own;
        {
            TKEZListLock lock(user->ChatRooms());
            own.assign(user->ChatRooms().begin(), user->ChatRooms().end());
        }
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            AddUserChatRoomItem(*it);
    }
    SortUserChatRooms();
    UserChatRooms->setUpdatesEnabled(true);
    // Brings the selected room and the commands in line with the new rows.
    UserChatRoomsChange();
}

void TMainForm::AddUserChatRoomItem(const std::shared_ptr<TZULUserChatRoom> &room)
{
    if (!room)
        return;
    // Constructing the item with the tree as parent appends it at once. The client core then
    // writes the texts and the icon through the shared view, so the view must be aimed at the row
    // before the call.
    auto *row = new QTreeWidgetItem(UserChatRooms);
    row->setData(0, Qt::UserRole, QVariant::fromValue(std::any(room)));
    row->setTextAlignment(2, Qt::AlignCenter);
    FUserChatRoomItemView->Row = row;
    FClient.UpdateUserChatRoomItem(*room, FUserChatRoomItemView.get(), true);
}

void TMainForm::ClearUserChatRoomList()
{
    // Signals are held back while the rows are deleted; the explicit UserChatRoomsChange below
    // then clears the selected room once. The shared view's Row is reset because the item it
    // pointed at no longer exists.
    QSignalBlocker block(UserChatRooms);
    UserChatRooms->clear();
    FUserChatRoomItemView->Row = nullptr;
    UserChatRoomsChange();
}

// Takes the rows out, sorts the pointers and puts them back. Taking an item out does not delete
// it, so the rows keep their data and the remembered current item stays valid.
void TMainForm::SortUserChatRooms()
{
    const int column = FCurrentChatRoomColumnIndex;
    const bool descending = FCurrentChatRoomSortDir == sdDesc;
    // Removing rows changes the selection, which would clear FSelectedUserChatRoom halfway
    // through. With signals blocked the field keeps its room, and setCurrentItem selects the same
    // row again afterwards.
    QSignalBlocker block(UserChatRooms);
    QTreeWidgetItem *current = UserChatRooms->currentItem();
    QList<QTreeWidgetItem *> rows;
    while (UserChatRooms->topLevelItemCount() > 0)
        rows.push_back(UserChatRooms->takeTopLevelItem(0));
    // Compares lowercased text in the chosen column. The order is strict in both directions and
    // the sort is stable, so equal rows keep their former order: sorting by name and then by owner
    // leaves each owner's rooms in name order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        const int c = a->text(column).toLower().compare(b->text(column).toLower());
        return descending ? c > 0 : c < 0;
    });
    UserChatRooms->addTopLevelItems(rows);
    if (current)
        UserChatRooms->setCurrentItem(current);
}

void TMainForm::UserChatRoomsColumnClick(int column)
{
    // Updates the stored column and direction from the click; the sort then reads both from the
    // fields.
    ListColumnClicked(column, FCurrentChatRoomColumnIndex, FCurrentChatRoomSortDir);
    SortUserChatRooms();
}

void TMainForm::UserChatRoomFilterChange(int index)
{
    // Choosing the same entry again does not refill the list. A new filter works on the rooms
    // already held and does not ask the service.
    if (index < 0 || index == FCurrentChatRoomFilter)
        return;
    FCurrentChatRoomFilter = index;
    FillUserChatRoomList();
}

// The one place that derives FSelectedUserChatRoom from the list and sets the commands to match.
// Code that changes rows with signals blocked has to call it by hand.
void TMainForm::UserChatRoomsChange()
{
    std::shared_ptr<TZULUserChatRoom> room;
    if (FClient.LoggedIn() && FClient.ChatClient().Connected()) {
        QTreeWidgetItem *row = UserChatRooms->currentItem();
        // The tree can have a current row that is not selected, and such a row does not count.
        // Offline no room is selected at all, which disables the commands.
        if (row && row->isSelected())
            room = RowRoom(row);
    }
    FSelectedUserChatRoom = room;
    const bool yours = room && room->IsYours();
    const bool canEnter = room && room->CanEnter();
    for (const char *name : {"btnDeleteUserChatRoom", "btnEditUserChatRoom"})
        if (QWidget *w = Control(name))
            w->setEnabled(yours);
    for (const char *name : {"pmiDeleteUserChatRoom", "pmiEditUserChatRoom"})
        if (QAction *a = Action(name))
            a->setEnabled(yours);
    if (QAction *a = Action("pmiEnterUserChatRoom"))
        a->setEnabled(canEnter);
}

bool TMainForm::ExecuteUserChatRoomDialog(TUserChatRoomForm &form) { return form.exec() == QDialog::Accepted; }

void TMainForm::CreateUserChatRoom()
{
    TUserChatRoomForm dialog(FClient, this);
    FClient.ApplyControlColors(&dialog);
    dialog.setWindowTitle(tr("Create Chat Room"));
    dialog.DataMode = dmAdd;
    // Besides being accepted, the dialog must have handed back a room in UserChatRoom; everything
    // below depends on it.
    if (!ExecuteUserChatRoomDialog(dialog) || !dialog.UserChatRoom)
        return;
    std::shared_ptr<TZULUserChatRoom> room = dialog.UserChatRoom;
    const std::string name = MakeIRCChannelName(room->ID());
    std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(name);
    // The channel is filed under a name made from the room's id, while its display name is "User
    // :: " plus the room's name. An existing channel under that name is reused.
    if (!channel)
        channel = FClient.ChatChannels().AddChannel(name, nullptr, fmt::sprintf("User :: %s", room->Name()), false,
                                                    room->Topic());
    room->SetChatChannel(channel);
    TZULUser *user = FClient.User();
    // New rooms go after the fixed entries at the top of the box, at index 3 for a SysOp and 2 for
    // others. The position is capped at the entry count: with one entry in the box the room goes
    // to index 1.
    const int at = std::min(user && user->IsSysOp() ? 3 : 2, AvailableChatRoomsCombo->count());
    AvailableChatRoomsCombo->insertItem(at, Q(channel->Name()), QVariant::fromValue(std::any(channel)));
    EnterChatRoom(channel, true, false, "", "");
    AddUserChatRoomItem(room);
    // The user now has one more room, so the create button may have to be disabled if the limit is
    // reached.
    UpdateChatRoomButtons();
}

void TMainForm::EditUserChatRoom(const std::shared_ptr<TZULUserChatRoom> &room)
{
    // Only the owner's rooms can be edited. This is tested here as well as through the buttons,
    // because the request can also come from a room window.
    if (!room || !room->IsYours())
        return;
    TUserChatRoomForm dialog(FClient, this);
    FClient.ApplyControlColors(&dialog);
    dialog.setWindowTitle(tr("Edit Chat Room"));
    dialog.DataMode = dmEdit;
    dialog.UserChatRoom = room;
    dialog.NameEdit->setText(Q(room->Name()));
    // The name is shown but locked; topic and the friends-only setting can be changed.
    dialog.NameEdit->setEnabled(false);
    dialog.TopicMemo->setPlainText(Q(room->Topic()));
    dialog.FriendsOnly->setChecked(room->FriendsOnly());
    if (!ExecuteUserChatRoomDialog(dialog))
        return;
    FClient.UpdateUserChatRoomItem(*room, nullptr, false);
}

void TMainForm::EditCurrentUserChatRoom()
{
    // The current channel's key leads to the user's own room of that name. For a room that belongs
    // to someone else the lookup finds nothing, and EditUserChatRoom ignores the null.
    const std::string key = ChannelKeyOf(FCurrentChatChannel);
    TZULUser *user = FClient.User();
    if (!user || key.empty())
        return;
    EditUserChatRoom(user->ChatRooms().GetByChannelName(key));
}

void TMainForm::DeleteSelectedUserChatRoom()
{
    // The local copy keeps the room alive after its row is deleted and UserChatRoomsChange has
    // replaced FSelectedUserChatRoom.
    std::shared_ptr<TZULUserChatRoom> room = FSelectedUserChatRoom;
    if (!room || !room->IsYours())
        return;
    if (!Confirm("Are you sure you want to delete this chat room?"))
        return;
    const std::string name = room->IRCChannelName();
    std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(name);
    TChatRoomForm *form = ChatRoomFormOf(channel);
    const bool entered = room->Entered() || form;
    // The service is asked first. If it refuses, its message is shown and tab, channel, box and
    // list remain as they were.
    if (!FClient.deleteUserChatRoom(room->ID())) {
        ErrorBox(FClient.Status().description);
        return;
    }
    DockFriendsForm(Control("LobbyFriendsSheet"));
    if (channel) {
        ResetAvailableChatRoomIfCurrent(channel);
        // Runs backwards because removing an entry shifts those after it, and stops before index 0
        // to keep the "[Chat Rooms]" entry.
        for (int i = AvailableChatRoomsCombo->count() - 1; i > 0; --i)
            if (AvailableChatRoomAt(i) == channel)
                AvailableChatRoomsCombo->removeItem(i);
    }
    if (entered && channel) {
        // The server is told first, then the tab is freed and the channel taken off the list.
        // FCurrentChatChannel is cleared in between, so that ShowUserRoomsTab does not go looking
        // for the deleted room's form.
        FClient.ChatClient().LeaveChannel(name);
        if (FCurrentChatChannel == channel)
            FCurrentChatChannel = nullptr;
        FreeChatRoomTab(ChatRoomFormOf(channel));
        FClient.ChatChannels().RemoveChannel(name);
        ShowUserRoomsTab();
    }
    if (QTreeWidgetItem *row = UserChatRoomRow(room->ID())) {
        // The shared view may still be aimed at this row from its last update, so it is released
        // before the row is deleted.
        if (FUserChatRoomItemView->Row == row)
            FUserChatRoomItemView->Row = nullptr;
        delete row;
    }
    UserChatRoomsChange();
    UpdateChatRoomButtons();
}

void TMainForm::EnterSelectedUserChatRoom()
{
    std::shared_ptr<TZULUserChatRoom> room = FSelectedUserChatRoom;
    if (!FClient.LoggedIn() || !room)
        return;
    int code = 0;
    // The service has the last word on entry, since the listed state may be old. The three codes
    // handled here have a message of their own; other failures end without one.
    if (!FClient.enterUserChatRoom(room->ID(), code)) {
        switch (code) {
        case 2032: FClient.DisplayNotification(ntChatRoom, "Invalid user chat room."); break;
        case 2035: FClient.DisplayNotification(ntChatRoom, "User chat room no longer exists."); break;
        case 2036: FClient.DisplayNotification(ntChatRoom, "You can no longer enter this user chat room."); break;
        default: break;
        }
        return;
    }
    if (!room->CanEnter())
        return;
    const std::string name = room->IRCChannelName();
    std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(name);
    // A known channel just gets the room's present topic; otherwise one is created the same way as
    // in CreateUserChatRoom.
    if (channel)
        channel->SetTopic(room->Topic());
    else
        channel = FClient.ChatChannels().AddChannel(name, nullptr, fmt::sprintf("User :: %s", room->Name()), false,
                                                    room->Topic());
    EnterChatRoom(channel, true, false, "", "");
}

// Answers true for channels that are not user chat rooms, so the ownership question only restricts
// real user rooms. For those, a missing user means false.
bool TMainForm::CheckUserChatRoomIsYourRoom(const std::shared_ptr<TChatChannel> &chatChannel) const
{
    const std::string key = ChannelKeyOf(chatChannel);
    if (!TZULClient::ChannelIsUserChatRoom(key))
        return true;
    TZULUser *user = FClient.User();
    return user && user->ChatRooms().GetByChannelName(key) != nullptr;
}

// ---------------------------------------------------------------------------
// Online, offline and the window's end
// ---------------------------------------------------------------------------

void TMainForm::ChatSetOnlineStatus(bool online)
{
    // A selection from before the change is dropped in both directions, as it belongs to the
    // former session.
    FSelectedUserChatRoom = nullptr;
    if (online) {
        FreeChatRoomTabs();
        LoadFriendList();
    } else {
        ClearFriendList();
        ClearUserChatRoomList();
        // Going offline passes true, so the tabs are closed without leave messages to a server
        // that is no longer there.
        LeaveAllChatRooms(true);
    }
    if (FLobbyUsers)
        FLobbyUsers->Clear();
    UpdateChatRoomButtons();
}

void TMainForm::DetachChatWindows()
{
    // The channels outlive the window: they must not keep pointing at it or
    // at its chat room windows. While the client shuts down its chat lets
    // go of every window itself (its channel list may be gone already).
    if (FClient.ShuttingDown())
        return;
    TChatChannels &channels = FClient.ChatChannels();
    // The forms are collected once before the loop, as the set of tabs does not change while the
    // channels are walked.
    const std::vector<TChatRoomForm *> forms = ChatRoomForms();
    for (int i = 0; i < channels.Count(); ++i) {
        std::shared_ptr<TChatChannel> channel = channels.Objects(i);
        if (!channel || !channel->Form())
            continue;
        TChatChannelView *form = channel->Form();
        // The forms are converted to TChatChannelView before comparing, so that both sides are
        // pointers of the type the channel stores. Channels shown by other views, such as game
        // room chat windows, keep their link.
        const bool mine = form == static_cast<TChatChannelView *>(this) ||
                          std::any_of(forms.begin(), forms.end(), [&](TChatRoomForm *f) {
                              return form == static_cast<TChatChannelView *>(f);
                          });
        if (mine)
            channel->SetForm(nullptr);
    }
}

} // namespace zul
