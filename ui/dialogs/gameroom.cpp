/*
 * Lays out the game room window and connects its buttons, player list popup and chat line to the
 * client. The client object does the launching, leaving, kicking and link settings; this code
 * decides when each is allowed and shows the result. Most handlers begin by fetching the room and
 * do nothing without one, so the window can exist before SetGameRoom is called. Choices that
 * belong to other parts of the program, such as the selected profile or invites, are reached
 * through handler members that may be unset. Colours are applied again when the window is shown,
 * restyled or given new option rows.
 */
#include "ui/dialogs/gameroom.h"

#include "ui/colors.h"
#include "ui/dialogs/chatinput.h"
#include "ui/dialogs/chatpane.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/listviewwidget.h"
#include "ui/dialogs/optionwidget.h"
#include "voice/ts3client.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>


namespace zul {

namespace {

QToolButton *MakeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                        bool enabled = true)
{
    QToolButton *button = MakeRoomButton(parent, name, caption, hint);
    // Never narrower than its caption: the chat beside it gives way.
    button->setMinimumWidth(button->sizeHint().width());
    button->setEnabled(enabled);
    return button;
}

} // namespace

TGameRoomForm::TGameRoomForm(TZULClient &client, QWidget *parent)
    : QWidget(parent), FClient(client), FOptionWidgets(std::make_unique<TGameRoomOptionWidgets>())
{
    setObjectName("GameRoomForm");
    resize(727, 420);
    // Comes before the buttons are made: MakeButton fixes a minimum width from the size hint of
    // that moment, and a later font change would not widen it.
    const QFont chatFont = SetRoomWindowFonts(*this);

    auto *left = new QVBoxLayout;
    auto *topBar = new QHBoxLayout;
    btnEditGameRoom = MakeButton(this, "btnEditGameRoom", "Edit Room", "Edit this game room", false);
    btnEditGame = MakeButton(this, "btnEditGame", "Edit Game", "Edit game configuration", false);
    btnConfigGame = MakeButton(this, "btnConfigGame", "Setup", "Run game's setup program", false);
    btnAnnounceGameRoom = MakeButton(this, "btnAnnounceGameRoom", "Announce", "Announce game room to players with this game", false);
    btnCopyURL = MakeButton(this, "btnCopyURL", "Copy Link", "Copy game room enter URL");
    btnCopyLaunchURL = MakeButton(this, "btnCopyLaunchURL", "Copy Launch Link", "Copy game room enter and launch URL");
    FDebugMode = new QCheckBox("Debug", this);
    FDebugMode->setObjectName("DebugMode");
    for (QToolButton *b : {btnEditGameRoom, btnEditGame, btnConfigGame, btnAnnounceGameRoom, btnCopyURL, btnCopyLaunchURL})
        topBar->addWidget(b);
    topBar->addWidget(FDebugMode);
    topBar->addStretch();
    left->addLayout(topBar);

    FChatPane = AddChatPane(*this, *left, chatFont);

    auto *right = new QVBoxLayout;
    auto *rightBar = new QHBoxLayout;
    btnFindPlayers = MakeButton(this, "btnFindPlayers", "Find Players", "Find players");
    btnACConfig = MakeButton(this, "btnACConfig", "Audio Chat", "Audio chat settings", false);
    btnLeaveGameRoom = MakeButton(this, "btnLeaveGameRoom", "Leave", "Leave game room");
    for (QToolButton *b : {btnFindPlayers, btnACConfig, btnLeaveGameRoom})
        rightBar->addWidget(b);
    right->addLayout(rightBar);
    FUserListView = new TChatUserListWidget(this);
    FUserListView->setFixedWidth(185);
    SetListRowColors(FUserListView, &FClient.Config());
    right->addWidget(FUserListView, 1);
    FOptionsPanel = new QWidget(this);
    FOptionsPanel->setObjectName("OptionsPanel");
    FOptionsPanel->setMinimumHeight(64);
    right->addWidget(FOptionsPanel);
    LaunchButtonPanel = new QWidget(this);
    LaunchButtonPanel->setObjectName("LaunchButtonPanel");
    LaunchButtonPanel->setFixedSize(187, 48);
    btnLaunch = new QToolButton(LaunchButtonPanel);
    btnLaunch->setObjectName("btnLaunch");
    btnLaunch->setText("Launch");
    btnLaunch->setGeometry(1, 1, 185, 46);
    btnLaunch->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnLaunch->setCursor(Qt::PointingHandCursor);
    btnLaunch->setEnabled(false);
    // Lets eventFilter see the button's mouse events, which move it for the pressed look.
    btnLaunch->installEventFilter(this);
    right->addWidget(LaunchButtonPanel);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    pmUsers = new QMenu(this);
    pmUsers->setObjectName("pmUsers");
    // Most entries start disabled; UpdateUsersPopup sets them for the selected player when the
    // menu is asked for.
    auto addItem = [this](const char *name, const QString &caption, bool enabled) {
        QAction *a = pmUsers->addAction(caption);
        a->setObjectName(name);
        a->setEnabled(enabled);
        return a;
    };
    pmiSendFriendRequest = addItem("pmiSendFriendRequest", "Send &Friend Request", false);
    pmiInvitetoCurrentChatRoom = addItem("pmiInvitetoCurrentChatRoom", "Invite to Current &Chat Room", false);
    const TInviteMenus invites = AddInviteMenus(*pmUsers);
    pmiInvitetoGameRoom = invites.GameRooms;
    pmiInvitetoChatRoom = invites.ChatRooms;
    pmiStartPrivateChatSession = addItem("pmiStartPrivateChatSession", "Start &Private Chat Session", false);
    pmiKickUser = addItem("pmiKickUser", "&Kick", false);
    pmUsers->addSeparator();
    pmiFindPlayers = addItem("pmiFindPlayers", "Find Players", true);
    pmUsers->addSeparator();
    pmiMute = addItem("pmiMute", "&Mute", true);

    // The returned lambda refers to the handler member itself and tests it when the entry is
    // chosen. Handlers are normally still empty while this constructor runs, so a copy taken now
    // would stay empty.
    auto withList = [this](const std::function<void(TChatUserListWidget *)> &op) {
        return [this, &op] {
            if (op)
                op(FUserListView);
        };
    };
    connect(pmiSendFriendRequest, &QAction::triggered, this, withList(OnSendFriendInvite));
    connect(pmiInvitetoCurrentChatRoom, &QAction::triggered, this, withList(OnSendChatRoomInvite));
    connect(pmiStartPrivateChatSession, &QAction::triggered, this, withList(OnStartPrivateChatSession));
    connect(pmiKickUser, &QAction::triggered, this, [this] { KickSelectedUser(); });
    connect(pmiMute, &QAction::triggered, this, [this] { MuteSelectedUser(); });
    // Shared by the menu entry and the button, so both search for players of this room's game.
    auto findPlayers = [this] {
        if (GameRoom())
            FClient.ShowFindPlayers(GameRoom()->GameID());
    };
    connect(pmiFindPlayers, &QAction::triggered, this, findPlayers);
    connect(btnFindPlayers, &QToolButton::clicked, this, findPlayers);
    PopupOnContextMenu(FUserListView, pmUsers, [this] { UpdateUsersPopup(); });
    connect(btnLaunch, &QToolButton::clicked, this, [this] { LaunchGame(); });
    connect(btnLeaveGameRoom, &QToolButton::clicked, this, [this] {
        if (GameRoom())
            FClient.QueueLeaveGameRoom(GameRoom());
    });
    connect(btnEditGameRoom, &QToolButton::clicked, this, [this] {
        if (GameRoom())
            FClient.ShowEditGameRoom(GameRoom());
    });
    connect(btnEditGame, &QToolButton::clicked, this, [this] {
        if (std::shared_ptr<TZULUserGame> userGame = SelectedUserGame())
            FClient.EditUserGame(userGame);
    });
    connect(btnConfigGame, &QToolButton::clicked, this, [this] { ConfigGame(); });
    connect(btnAnnounceGameRoom, &QToolButton::clicked, this, [this] { AnnounceGameRoom(); });
    connect(btnACConfig, &QToolButton::clicked, this, [this] { AudioChatConfig(); });
    connect(btnCopyURL, &QToolButton::clicked, this, [this] { CopyRoomLink(false); });
    connect(btnCopyLaunchURL, &QToolButton::clicked, this, [this] { CopyRoomLink(true); });
    connect(FChatPane.Input, &QLineEdit::returnPressed, this, [this] { ChatInputKeyPress(); });

    // The option area knows nothing of widgets: it reports changes here to have its rows built
    // anew, and asks for text widths, measured in the panel's font.
    OptionsPanel.OnChanged = [this](TGameRoomOptionArea &) { RebuildOptions(); };
    OptionsPanel.TextWidth = [this](const std::string &text) {
        return FOptionsPanel->fontMetrics().horizontalAdvance(QString::fromStdString(text));
    };

    // FormCreate
    FClient.ApplyControlColors(static_cast<TZULGameRoomWindowView *>(this));
    FClient.SetupChatInputControl(FChatPane.Input);
}

TGameRoomForm::~TGameRoomForm()
{
    // FormDestroy
    if (std::shared_ptr<TZULGameRoom> room = GameRoom())
        room->OnSetAudioChatClient = nullptr;
    // The option callbacks point at this window as well. They go before the option widgets are
    // cleared, so that nothing done while clearing can start a rebuild.
    OptionsPanel.OnChanged = nullptr;
    OptionsPanel.TextWidth = nullptr;
    FOptionWidgets->Clear();
}

void TGameRoomForm::AddChatLine(const std::string &line)
{
    ShowChatLine(FChatPane, line);
}

void TGameRoomForm::SetRoomStatus(int imageIndex, const std::string &hint)
{
    ShowRoomStatus(FChatPane, imageIndex, hint);
}

bool TGameRoomForm::DebugMode() const
{
    return FDebugMode->isChecked();
}

void TGameRoomForm::SetDebugMode(bool on)
{
    FDebugMode->setChecked(on);
}

bool TGameRoomForm::LaunchEnabled() const
{
    return btnLaunch->isEnabled();
}

void TGameRoomForm::SetLaunchEnabled(bool enabled)
{
    btnLaunch->setEnabled(enabled);
}

void TGameRoomForm::PressLaunch()
{
    // click() acts like a real click and does nothing while the button is disabled.
    btnLaunch->click();
}

int TGameRoomForm::TempMaxPlayersCount() const
{
    // -1 means the room has no such option at all, as opposed to 0 for a list without entries.
    return TempMaxPlayers ? static_cast<int>(TempMaxPlayers->Items.size()) : -1;
}

bool TGameRoomForm::TempMaxPlayersEnabled() const
{
    return TempMaxPlayers && TempMaxPlayers->Enabled;
}

void TGameRoomForm::SelectTempMaxPlayers(int index)
{
    if (!TempMaxPlayers)
        return;
    const int count = static_cast<int>(TempMaxPlayers->Items.size());
    // A negative index picks the last entry and one past the end is held to it. With 7 entries, -1
    // and 9 both give 6, and 3 stays 3. An empty list gives -1, which is no selection.
    TempMaxPlayers->ItemIndex = index < 0 ? count - 1 : std::min(index, count - 1);
    TempMaxPlayers->Changed();
}

void TGameRoomForm::SetTabCaption(const std::string &caption)
{
    // The caption is kept even when there is no tab sheet to show it.
    FTabCaption = caption;
    if (Sheet)
        Sheet->setWindowTitle(QString::fromStdString(caption));
}

void TGameRoomForm::SetMenuItemCaption(const std::string &caption)
{
    if (MenuItem)
        MenuItem->setText(QString::fromStdString(caption));
}

// Returns false when the nick is not in the list, so the caller can tell that nothing was changed.
bool TGameRoomForm::SetUserStateImage(const std::string &nick, int image)
{
    TChatUserListWidgetItem *item = FUserListView->Find(nick);
    if (!item)
        return false;
    item->SetImageIndex(image);
    return true;
}

void TGameRoomForm::SetGameRoom(const std::shared_ptr<TZULGameRoom> &room)
{
    // Qualified because this class has its own GameRoom(), which hides the base member of that
    // name.
    TZULGameRoomWindowView::GameRoom = room;
    if (!room)
        return;
    room->OnSetAudioChatClient = [this](TZULGameRoom &, TTS3Client *client) { GameRoomSetAudioChatClient(client); };
    // The room's creator stands out in the player list.
    FUserListView->SetBoldCaption([weak = std::weak_ptr<TZULGameRoom>(room)](const std::string &caption) {
        std::shared_ptr<TZULGameRoom> r = weak.lock();
        return r && QString::fromStdString(caption).compare(QString::fromStdString(r->Creator()), Qt::CaseInsensitive) == 0;
    });
    EnableGameRoomButtons();
    btnLaunch->setToolTip(QString::fromStdString("Launch " + room->GameName() + "!"));
    // Rights and the waiting rule are read once, at this point. If they change later, these two
    // buttons follow only when they are set again.
    btnAnnounceGameRoom->setEnabled(room->CanEdit());
    btnCopyLaunchURL->setEnabled(!room->MustWaitForMaxNodes());
}

std::shared_ptr<TZULUserGame> TGameRoomForm::SelectedUserGame() const
{
    // Gives null if no profile handler is set, no profile is selected or there is no room.
    // Otherwise the profile is asked for its copy of the room's game.
    std::shared_ptr<TZULUserProfile> profile = OnSelectedProfile ? OnSelectedProfile() : nullptr;
    return profile && GameRoom() ? profile->GetGameByGameID(GameRoom()->GameID()) : nullptr;
}

// Editing the room depends on the user's rights, editing the game on the selected profile having
// it, and Setup also on that game having a setup program. The answer depends on the selected
// profile, so it goes stale when another one is chosen.
void TGameRoomForm::EnableGameRoomButtons()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    if (!room)
        return;
    btnEditGameRoom->setEnabled(room->CanEdit());
    std::shared_ptr<TZULUserGame> userGame = SelectedUserGame();
    btnEditGame->setEnabled(userGame != nullptr);
    btnConfigGame->setEnabled(userGame && userGame->Game() && userGame->Game()->HasSetupExe());
}

// Switches the three buttons together with the profile choice, without looking at rights or at the
// game; EnableGameRoomButtons holds those conditions. Starting the game or its setup program uses
// this to lock them.
void TGameRoomForm::SetGameButtonsEnabled(bool enabled)
{
    if (OnSetUserProfilesEnabled)
        OnSetUserProfilesEnabled(enabled);
    btnEditGameRoom->setEnabled(enabled);
    btnEditGame->setEnabled(enabled);
    btnConfigGame->setEnabled(enabled);
}

// Refuses with a message while the room is not ready or a game is running, then settles the player
// count, locks the controls and asks the client to launch. On failure it unlocks Launch as far as
// the room allows and tells the user why. The local shared pointer keeps the room alive while
// message boxes are open.
void TGameRoomForm::LaunchGame()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    if (!room)
        return;
    if (!RoomReady()) {
        FClient.ShowMessageDlg("Game room is not ready yet.", mtInformation);
        return;
    }
    if (room->GameRunning()) {
        FClient.ShowMessageDlg("Game is already running.", mtInformation);
        return;
    }
    // A room that waits for its player maximum starts with those present.
    const int players = FUserListView->Count();
    // Two-player rooms and a player who is alone are left out. In a room for 8 with 5 present and
    // no temporary maximum, the maximum is set to 5; if 6 are present at a later launch, it goes
    // from 5 to 6. With all 8 present and none set, nothing is sent.
    if (room->MustWaitForMaxNodes() && room->MaxNodes() > 2 && players > 1) {
        if ((!room->TempNodesActive() && players < room->MaxNodes()) ||
            (room->TempNodesActive() && room->TempMaxNodes() != players))
            FClient.updateGameRoomTempMaxNodes(room->ID(), players);
    }
    // Done before the button is disabled, because eventFilter does not move a disabled button
    // back.
    if (FClient.Config().EnableRuntimeThemes && FLaunchButtonPressed)
        SetLaunchPressed(false);
    std::shared_ptr<TZULUserGame> userGame = SelectedUserGame();
    btnLaunch->setEnabled(false);
    // "Game launched!" is said once the game's process runs (the launch
    // may still fail before that).
    if (FClient.LaunchGame(room, userGame, OnGameRoomLauncherComplete, DebugMode())) {
        SetGameButtonsEnabled(false);
        return;
    }
    // The room's state is looked at again, as the failed attempt may have shown that it is gone or
    // can no longer be launched.
    btnLaunch->setEnabled(!room->NotAvailable() && FClient.CanLaunchGame(*room));
    if (room->ClientNeedsUpdate() &&
        ConfirmBox("Your client needs to be updated before you can continue.\nWould you like to check for updates now?"))
        FClient.DoUpdateCheck(false);
    // Only the first reason that applies is shown. An unavailable or expired room is also left,
    // while a full one stays open so the user can try again.
    if (room->NotAvailable()) {
        FClient.ShowMessageDlg("Game room is no longer available.", mtInformation);
        FClient.QueueLeaveGameRoom(room);
    } else if (room->IsExpired()) {
        FClient.ShowMessageDlg("Game room has expired.", mtInformation);
        FClient.QueueLeaveGameRoom(room);
    } else if (room->IsFull()) {
        FClient.ShowMessageDlg("Game room is full.", mtInformation);
    }
}

// The controls are locked only if the setup program was started; otherwise they stay usable and
// the client's status text says what went wrong.
void TGameRoomForm::ConfigGame()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    if (!room)
        return;
    if (FClient.RunGameSetup(SelectedUserGame(), OnGameRoomSetupLauncherComplete, room, DebugMode(), false))
        SetGameButtonsEnabled(false);
    else
        FClient.ShowMessageDlg(FClient.Status().description, mtError);
}

void TGameRoomForm::AnnounceGameRoom()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    if (!room || !room->CanEdit())
        return;
    // Disabled for the length of the call so that a second click cannot announce again. The right
    // to edit was checked above, so switching it back on gives nobody a button they should not
    // have.
    btnAnnounceGameRoom->setEnabled(false);
    FClient.announceGameRoom(*room);
    btnAnnounceGameRoom->setEnabled(true);
}

void TGameRoomForm::GameRoomSetAudioChatClient(TTS3Client *client)
{
    // Audio settings make sense only while the room has an audio client, so the button follows the
    // client's coming and going.
    btnACConfig->setEnabled(client != nullptr);
}

void TGameRoomForm::AudioChatConfig()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    TTS3Client *client = room ? room->AudioChatClient() : nullptr;
    if (!client || !OnShowAudioChatSettings)
        return;
    // The settings handler works on the client directly, so the old state is noted first. The
    // service hears of it only if the settings were accepted and the switch really changed.
    const bool wasEnabled = client->Enabled();
    if (OnShowAudioChatSettings(*client) && client->Enabled() != wasEnabled)
        FClient.updateGameRoomAudioChat(room->ID(), client->Enabled());
}

void TGameRoomForm::CopyRoomLink(bool launch)
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    if (!room)
        return;
    // The deployment's web site; without one, the service's own address.
    std::string site = FClient.WebLinks().Website;
    if (site.empty())
        site = FClient.BuildSettings().Site;
    // All trailing slashes go, so that the path below is joined with exactly one.
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    // For a room with ID 42 the path is /grlink/42, or /grlink/42/launch for the link that also
    // starts the game.
    std::string link = site + "/grlink/" + room->ID() + (launch ? "/launch" : "");
    // Yes wraps the link in Markdown as a bold word, ENTER or LAUNCH, that leads to it; No copies
    // the bare link.
    if (ConfirmBox("Format for Discord?"))
        link = std::string(launch ? "**[LAUNCH](" : "**[ENTER](") + link + ")**";
    QApplication::clipboard()->setText(QString::fromStdString(link));
}

void TGameRoomForm::KickSelectedUser()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    TChatUserListWidgetItem *item = FUserListView->Selected();
    if (!room || !item)
        return;
    // Copied before the question is asked: events go on while the box is open, so the player may
    // leave and the row may be deleted.
    const std::string caption = item->Caption();
    if (ConfirmBox("Are you sure you want to kick " + caption + "?"))
        FClient.kickUserFromGameRoom(room->ID(), caption);
}

// Follows the selected row to its chat user and on to the room user, and gives null as soon as one
// of the two is missing.
TZULGameRoomUser *TGameRoomForm::SelectedGameRoomUser() const
{
    TChatUserListWidgetItem *item = FUserListView->Selected();
    return item && item->ChatUser() ? item->ChatUser()->GameRoomUser() : nullptr;
}

void TGameRoomForm::MuteSelectedUser()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    TZULGameRoomUser *user = SelectedGameRoomUser();
    TTS3Client *client = room ? room->AudioChatClient() : nullptr;
    if (!user || !client)
        return;
    TChatUserListWidgetItem *item = FUserListView->Selected();
    // The image and the flag change only after the audio client has accepted the request, so a
    // failed call leaves the row showing the real state.
    if (user->IsMuted()) {
        if (client->UnmuteClient(user->AudioChatClientID())) {
            item->SetImageIndex(uiAudioChatOn);
            user->SetIsMuted(false);
        }
    } else if (client->MuteClient(user->AudioChatClientID())) {
        item->SetImageIndex(6);
        user->SetIsMuted(true);
    }
}

void TGameRoomForm::UpdateUsersPopup()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    // An unset handler counts as no, which leaves its entry disabled.
    auto check = [this](const std::function<bool(TChatUserListWidget *, bool)> &op) {
        return op && op(FUserListView, false);
    };
    pmiSendFriendRequest->setEnabled(check(OnCheckSelectedUserForFriendInvite));
    pmiInvitetoCurrentChatRoom->setEnabled(check(OnCheckSelectedUserForChatRoomInvite));
    pmiStartPrivateChatSession->setEnabled(check(OnCheckSelectedUserForPrivateChat));
    // Kicking needs the right to edit the room in addition to a suitable selection.
    pmiKickUser->setEnabled(room && room->CanEdit() && OnCheckSelectedUserForKick &&
                            OnCheckSelectedUserForKick(FUserListView));
    if (OnSetupInviteSubItems)
        OnSetupInviteSubItems(pmiInvitetoGameRoom, pmiInvitetoChatRoom, FUserListView, false);
    TZULGameRoomUser *user = SelectedGameRoomUser();
    if (user)
        pmiMute->setText(user->IsMuted() ? "&Unmute" : "&Mute");
    TTS3Client *client = room ? room->AudioChatClient() : nullptr;
    // Muting needs a player with an audio ID other than 0 and a connected audio client, and the
    // player must not be the user himself, whose ID equals the client's.
    pmiMute->setEnabled(user && user->AudioChatClientID() != 0 && client && client->Connected() &&
                        user->AudioChatClientID() != client->ID());
}

void TGameRoomForm::ChatInputKeyPress()
{
    std::shared_ptr<TZULGameRoom> room = GameRoom();
    const QString typed = FChatPane.Input->text().trimmed();
    // The hint shown in the input field counts as no text, in whatever case it is typed. When the
    // line is refused, the input is not cleared, so the text can be sent once the chat is
    // connected and the room is ready.
    if (typed.isEmpty() || typed.compare(QLatin1String(kChatInputHint), Qt::CaseInsensitive) == 0 || !room ||
        !FClient.ChatClient().Connected() || !RoomReady())
        return;
    const std::string text = typed.toStdString();
    TKEZIRCCli &irc = FClient.ChatClient();
    // The user's own line is put into the chat here, separately from sending it to the channel.
    FClient.DisplayChatMessage(this, "<" + irc.Nickname() + "> " + text, false, cmNormal);
    irc.SendChannelMessage(room->ID(), text);
    FChatPane.Input->clear();
}

void TGameRoomForm::SetLaunchPressed(bool pressed)
{
    // Asking for the state it already has must not move the button. Each press shifts it by one
    // pixel and each release takes that back, (1, 1) to (2, 2) and back again, so a repeated call
    // would let it drift.
    if (pressed == FLaunchButtonPressed)
        return;
    const int step = pressed ? 1 : -1;
    btnLaunch->move(btnLaunch->x() + step, btnLaunch->y() + step);
    FLaunchButtonPressed = pressed;
}

// Moves the button only when runtime themes are on. Leaving the button counts as a release, as the
// mouse may come up elsewhere. Events are passed on, so the button still handles its own clicks.
bool TGameRoomForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == btnLaunch && FClient.Config().EnableRuntimeThemes) {
        if (event->type() == QEvent::MouseButtonPress && !FLaunchButtonPressed)
            SetLaunchPressed(true);
        else if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) &&
                 btnLaunch->isEnabled() && FLaunchButtonPressed)
            SetLaunchPressed(false);
    }
    return QWidget::eventFilter(watched, event);
}

bool TGameRoomForm::ConfirmBox(const std::string &text)
{
    // Closing the box without choosing Yes counts as no.
    return QMessageBox::question(this, QString(), QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TGameRoomForm::RebuildOptions()
{
    FOptionWidgets->Rebuild(OptionsPanel, FOptionsPanel);
    // The panel grows with its rows but keeps the 64 pixels it was built with: a height of 40
    // gives 64, one of 120 gives 120.
    FOptionsPanel->setMinimumHeight(std::max(64, OptionsPanel.Height));
    // Rows made after the window was coloured take the theme too.
    FColouring = true;
    FClient.ApplyControlColors(static_cast<TZULGameRoomWindowView *>(this));
    FColouring = false;
}

void TGameRoomForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FClient.ApplyControlColors(static_cast<TZULGameRoomWindowView *>(this));
}

void TGameRoomForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The same flag guards this handler against itself: without it, a style change caused by
    // applying the colours would apply them again without end.
    if (event->type() == QEvent::StyleChange && !FColouring) {
        FColouring = true;
        FClient.ApplyControlColors(static_cast<TZULGameRoomWindowView *>(this));
        FColouring = false;
    }
}

} // namespace zul
