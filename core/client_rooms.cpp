// Game rooms: entering with the password prompts, the launch rule, launching,
// leaving and refreshing, the main window's room list and room information,
// the room editor and the start-up "zul://" link.
#include "core/client.h"
#include "core/client_rooms_text.h"

#include "foundation/KEZUtils.h"
#include "platform/ini.h"
#include "service/zulconsts_relay.h"

#include <fmt/printf.h>

#include <algorithm>

#include <filesystem>

namespace zul {

// Takes a game room through its life in the client: password checks and entry, the launch test,
// launching, leaving, and its row and details in the main window. The room object is shared
// between the list item, the room window and these methods, and rows are found by that object's
// address and not by its ID, so callers must pass the same object on. Options, custom entries and
// users are read under a TKEZListLock. Several steps that touch windows are queued as GUI events,
// and handlers look up the main window again when they run. InitRooms and DoneRooms set up and
// release what the rest uses.
void TZULClient::InitRooms()
{
    // The web pages belong to the deployment, beside its service settings.
    TMemIniFile deployment(FProgramDir + "conf/deployment.ini");
    FWebLinks.Website = deployment.ReadString("WebLinks", "Website", "");
    FWebLinks.Help = deployment.ReadString("WebLinks", "Help", "");
    FWebLinks.DiscordJoin = deployment.ReadString("WebLinks", "DiscordJoin", "");
    FWebLinks.DiscordHelp = deployment.ReadString("WebLinks", "DiscordHelp", "");
    FWebLinks.Donation = deployment.ReadString("WebLinks", "Donation", "");
}

void TZULClient::DoneRooms()
{
    // The ping thread is told to stop and joined.
    FPingServersThread.reset();
    FFindPlayersForm.reset();
}

// ---------------------------------------------------------------------------
// Web links
// ---------------------------------------------------------------------------

bool TZULClient::OpenWebLink(const std::string &url)
{
    // An empty link returns false without reaching the shell, so a caller can tell that nothing
    // was opened.
    return !url.empty() && ShellOpen(url);
}

// ---------------------------------------------------------------------------
// Entering
// ---------------------------------------------------------------------------

bool TZULClient::PromptRoomPassword(const std::function<bool(const std::string &)> &validate)
{
    // Without a prompt the method answers as if the user had cancelled, and the caller gives up
    // the entry.
    std::unique_ptr<TZULPasswordPromptView> prompt = CreatePasswordPrompt();
    if (!prompt)
        return false;
    ApplyControlColors(prompt.get());
    // Asks until validate accepts the text or the user cancels; the number of tries is not
    // limited. The same prompt is used again, with a fresh empty text for each round.
    for (;;) {
        std::string text;
        if (!prompt->Execute(text))
            return false;
        if (validate(text))
            return true;
        // The reason shown is the one the failed validate call left in Status(), so no other
        // service call should come between the two.
        ShowMessageDlg(Status().description, mtError);
    }
}

// Returns true only once the service has accepted the entry. Before that it refreshes a protected
// room and asks for a password if none has been accepted yet; a cancelled prompt or a failed call
// ends the attempt.
bool TZULClient::EnterGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom)
{
    if (!gameroom)
        return false;
    const std::string id = gameroom->ID();
    // The room's own password comes first. A room that has both kinds takes this branch, and the
    // server password is not asked for here.
    if (gameroom->HasPassword()) {
        // getGameRoom takes the pointer by reference, so it is given a copy; the checks that
        // follow still read the caller's object.
        std::shared_ptr<TZULGameRoom> room = gameroom;
        if (!getGameRoom(id, room))
            return false;
        if (!gameroom->PasswordValid()) {
            if (!PromptRoomPassword([&](const std::string &text) { return validateGameRoomPassword(id, text); }))
                return false;
            // Recorded on the room only after the service accepted the text, so a later entry with
            // the same object need not ask while the flag holds.
            gameroom->SetPasswordValid(true);
        }
    } else if (gameroom->HasServerPassword()) {
        std::shared_ptr<TZULGameRoom> room = gameroom;
        if (!getGameRoom(id, room))
            return false;
        if (!gameroom->ServerPasswordValid()) {
            // This password belongs to the server, so it is checked against the server's ID and
            // not the room's.
            const std::string serverId = gameroom->ServerID();
            if (!PromptRoomPassword(
                    [&](const std::string &text) { return validateServerPassword(serverId, text); }))
                return false;
            gameroom->SetServerPasswordValid(true);
        }
    }

    TKEZData answer;
    if (!enterGameRoom(*gameroom, answer))
        return false;

    // Comes after the successful entry, so a refused or cancelled one leaves the state of the
    // invitation as it was.
    SetConsideringInvite(false);
    TKEZData *users = answer.GetObjectValue("ConnectedUsers");
    for (int i = 0; i < users->Count(); ++i) {
        TKEZData *user = users->GetItem(i);
        // The people already in the room come with the answer to the entry. Each is queued as an
        // event of its own for Handle_ConnectedGameRoomUserEvent, so their display is not done
        // inside this method.
        QueueGUIEvent(std::make_unique<TZULConnectedGameRoomUserEvent>(
            Guarded(EventHandler<TZULConnectedGameRoomUserEvent>(
                [this](TZULConnectedGameRoomUserEvent &e) { Handle_ConnectedGameRoomUserEvent(e); })),
            gameroom, user->GetStringValue("Name"), user->GetBoolValue("AudioChatEnabled"),
            user->GetBoolValue("Downloading")));
    }
    return true;
}

// Only answers whether a launch is allowed and changes nothing. LaunchGame does not call it, so
// the rule has to be asked for before launching.
bool TZULClient::CanLaunchGame(const TZULGameRoom &gameroom)
{
    // In an auto-launch room only the creator may start, with at least two users present and no
    // node in use. With two users and CurNodes 0 the creator passes; with one user, or one node
    // already in use, the answer is no. The node limit below is then not looked at.
    if (gameroom.AutoLaunch()) {
        const bool creator = SameTextAscii(gameroom.Creator(), Account().DisplayName());
        if (!creator || gameroom.NumUsers() < 2 || gameroom.CurNodes() != 0)
            return false;
    } else if (gameroom.MustWaitForMaxNodes()) {
        // A temporary limit replaces the normal one while it is active. With MaxNodes 8 and an
        // active temporary limit of 4, three nodes in use still allow a launch and four do not.
        const int limit = gameroom.TempNodesActive() ? gameroom.TempMaxNodes() : gameroom.MaxNodes();
        if (gameroom.CurNodes() >= limit)
            return false;
    }
    if (gameroom.GameRunning())
        return false;
    // A room that is not online can still be launched by its non-dedicated owner.
    if (!gameroom.IsOnline() && !gameroom.IsNonDedicatedOwner())
        return false;
    // LaunchGame sets this flag before it starts anything, so a second launch of the same room is
    // refused while the flag stands.
    return !gameroom.Launched();
}

// ---------------------------------------------------------------------------
// Options in the room's chat
// ---------------------------------------------------------------------------

void TZULClient::DisplayGameRoomOptions(TZULGameRoomWindowView &form)
{
    // The copied pointer keeps the room alive to the end of the method, even if the form is given
    // another room meanwhile.
    const std::shared_ptr<TZULGameRoom> room = form.GameRoom;
    if (!room)
        return;
    // The text is gathered under the lock and written to the chat after the lock is released, so
    // that the form's code does not run while the room's lists are locked.
    std::vector<std::string> lines;
    {
        TKEZListLock lock(*room);
        TKEZData &options = room->Options();
        if (options.Count() > 0) {
            lines.push_back("---==[ Game Options ]==---");
            for (int i = 0; i < options.Count(); ++i) {
                TKEZData *item = options.GetItem(i);
                // Options without a value are left out, but the heading is already in place, so a
                // room whose options are all empty shows a heading and a closing line.
                if (!RoomOptionHasValue(*item))
                    continue;
                // Names are padded to 14 characters so that the colons line up; "Map" gets 11
                // spaces.
                lines.push_back(fmt::sprintf("%s: %s", PadRight(item->GetStringValue("Name"), 14, ' '),
                                             RoomOptionValueText(*item)));
            }
            lines.push_back("-----------====-----------");
        }
        TKEZData &custom = room->Custom();
        if (custom.Count() > 0) {
            lines.push_back("---==[ Custom ]==---");
            for (int i = 0; i < custom.Count(); ++i)
                lines.push_back(custom.GetItem(i)->GetStringValue("name"));
            lines.push_back("-------====-------");
        }
    }
    for (const std::string &line : lines)
        form.AddChatLine(line);
}

// ---------------------------------------------------------------------------
// Launching, leaving, refreshing
// ---------------------------------------------------------------------------

bool TZULClient::LaunchGame(const std::shared_ptr<TZULGameRoom> &gameroom,
                            const std::shared_ptr<TZULUserGame> &userGame,
                            const TZULClientLauncherCompleteEvent &onCompleteHandler, bool debugMode)
{
    if (!gameroom)
        return false;
    // Only one game may run at a time, whichever room it belongs to.
    if (NumGamesRunning() > 0) {
        ShowMessageDlg("You already have a game running.", mtError);
        return false;
    }
    // Done after the check above, so that a refused launch does not touch the state of the game
    // that is running.
    ResetGameRunning();

    // Set before the launch begins, so that CanLaunchGame already refuses while it is under way. A
    // failed start takes the flag back, otherwise the room could not be launched again; after a
    // successful start it stays set here.
    gameroom->SetLaunched(true);
    const bool ok = launchGame(gameroom, userGame, onCompleteHandler, this, debugMode);
    if (!ok)
        gameroom->SetLaunched(false);
    return ok;
}

bool TZULClient::LeaveGameRoom(const std::string &id)
{
    // Without a login no request is sent, and the room counts as left so that the caller can carry
    // on closing it.
    if (!LoggedIn())
        return true;
    return leaveGameRoom(id);
}

void TZULClient::QueueLeaveGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom)
{
    // The main window is looked up when the event runs and not when it is queued, because it may
    // be gone by then.
    QueueGUIEvent(std::make_unique<TZULGameRoomLeaveEvent>(
        Guarded(EventHandler<TZULGameRoomLeaveEvent>([this](TZULGameRoomLeaveEvent &e) {
            if (TZULMainView *main = MainWindow())
                main->LeaveGameRoom(e.GameRoom());
        })),
        gameroom));
}

bool TZULClient::RefreshGameRooms()
{
    return getGameRooms();
}

// ---------------------------------------------------------------------------
// Room list and room information
// ---------------------------------------------------------------------------

TZULListItem *TZULClient::GetGameRoomListItem(const TZULGameRoom &gameroom)
{
    TZULMainView *main = MainWindow();
    TZULListView *list = main ? main->GameRoomList() : nullptr;
    if (!list)
        return nullptr;
    // Matches the address of the room object, so a second object with the same ID is not found.
    // The item returned still belongs to the list and must not be used after it has been deleted
    // there.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (list->Items[static_cast<size_t>(i)]->Data.get() == &gameroom)
            return list->Items[static_cast<size_t>(i)].get();
    return nullptr;
}

void TZULClient::RemoveGameRoomListItem(const TZULGameRoom &gameroom)
{
    TZULMainView *main = MainWindow();
    TZULListView *list = main ? main->GameRoomList() : nullptr;
    if (!list)
        return;
    // Leaves the loop right after the deletion, so the shifted indexes are never used.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (list->Items[static_cast<size_t>(i)]->Data.get() == &gameroom) {
            list->Delete(i);
            list->ListChanged();
            return;
        }
}

void TZULClient::UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &gameroom, TZULListItem *item, bool isNew)
{
    if (!gameroom)
        return;
    // A caller without the item passes null and it is looked up. If the room has no row, the
    // method ends here, and the caption of its window is not refreshed either.
    if (!item)
        item = GetGameRoomListItem(*gameroom);
    if (!item)
        return;
    const TZULGameRoom &room = *gameroom;
    item->Caption = room.Name();
    item->ImageIndex = room.IsPrivate() ? 0 : -1;
    // This link is what GetGameRoomListItem searches for, so a new item cannot be found before it
    // is set. An existing link is kept.
    if (!item->Data)
        item->Data = gameroom;

    // The service marks an unknown count with a negative number: it shows
    // as no players rather than as "-1".
    const int users = std::max(0, room.NumUsers());
    const int maxNodes = std::max(0, room.MaxNodes());
    // The temporary limit is added in brackets when there is one: 3 users, 8 nodes and a limit of
    // 4 give "3 / 8 (4)". A user count of -1 without a temporary limit gives "0 / 8".
    std::string players = room.TempMaxNodes() > 0
                              ? fmt::sprintf("%d / %d (%d)", users, maxNodes, room.TempMaxNodes())
                              : fmt::sprintf("%d / %d", users, maxNodes);
    std::string ping;
    // P2P is tested first, so such a room shows "P2P" even if it is also dedicated. For a
    // dedicated room a negative ping means there is no value to show and leaves the column blank,
    // while 0 is shown as "0".
    if (room.IsP2P())
        ping = "P2P";
    else if (room.IsDedicated())
        ping = room.Ping() < 0 ? std::string() : std::to_string(room.Ping());
    else
        ping = "Self";
    bool hasCustom;
    {
        TKEZListLock lock(room);
        hasCustom = room.Custom().Count() > 0;
    }
    // The values go into the sub-items by position, so a change of order here has to be matched by
    // the list's columns.
    const std::vector<std::string> columns = {room.GameName(), YesNo(hasCustom),          players,
                                              YesNo(room.IsPermanent()), YesNo(room.AllowsAudioChat()), ping};
    // A new item gets the values appended. An existing item that is too short is only lengthened
    // here, and the loop below fills it; without that the loop would write past its end.
    if (isNew || item->SubItems.size() < columns.size()) {
        if (isNew)
            item->SubItems.insert(item->SubItems.end(), columns.begin(), columns.end());
        else
            item->SubItems.resize(columns.size());
    }
    if (!isNew)
        for (size_t i = 0; i < columns.size(); ++i)
            item->SubItems[i] = columns[i];

    // The cast gives null when the room has no window or one of another type, and the captions are
    // then skipped. The tab caption is set only if it differs.
    if (room.Entered())
        if (auto *form = dynamic_cast<TZULGameRoomWindowView *>(room.RoomForm())) {
            const std::string caption = fmt::sprintf("%s [%s]", room.Name(), room.GameName());
            if (form->TabCaption() != caption)
                form->SetTabCaption(caption);
            form->SetMenuItemCaption(form->TabCaption());
        }

    TZULMainView *main = MainWindow();
    if (TZULListView *list = main ? main->GameRoomList() : nullptr)
        list->ItemChanged(*item);
}

void TZULClient::UpdateGameRoomInfo(const TZULGameRoom &gameroom, TGameRoomInfoType infoType)
{
    TZULMainView *main = MainWindow();
    TZULListView *list = main ? main->GameRoomList() : nullptr;
    TZULListItem *selected = list ? list->SelectedItem() : nullptr;
    // The details panel belongs to the selected row, so an update for another room must not
    // overwrite it.
    if (!selected || selected->Data.get() != &gameroom)
        return;

    int optionCount, customCount;
    {
        // The counts are copied in a short locked block, so that the lock is not held while the
        // view's buttons are set.
        TKEZListLock lock(gameroom);
        optionCount = gameroom.Options().Count();
        customCount = gameroom.Custom().Count();
    }
    // Set before the panel is tested, so the buttons follow the room's contents even while the
    // panel is hidden.
    main->SetRoomInfoButtons(true, optionCount > 0, customCount > 0, gameroom.NumUsers() > 0);
    TZULListView *info = main->RoomInfo();
    if (!info || !main->RoomInfoPanelVisible())
        return;

    // From here on the method must not return before EndUpdate, or the list would be left in the
    // middle of its update.
    info->BeginUpdate();
    info->Clear();
    if (infoType == ritPlayers) {
        info->Columns = {"Player", "Status"};
        info->UseImages = true;
    } else {
        info->Columns = {"Item", "Value"};
        info->UseImages = false;
    }
    switch (infoType) {
    case ritInfo: {
        AddInfoListItem(*info, "Room Owner", gameroom.Creator());
        AddInfoListItem(*info, "Location", gameroom.CountryName());
        AddInfoListItem(*info, "OS", gameroom.OSName());
        AddInfoListItem(*info, "AC Codec",
                        gameroom.AllowsAudioChat()
                            ? AudioCodecText(AudioChatCodecs(), gameroom.AudioChatCodecID(),
                                             gameroom.AudioChatCodecQualityID())
                            : std::string("None"));
        AddInfoListItem(*info, "Dedicated", YesNo(gameroom.IsDedicated()));
        // The server may be unknown; its two rows are then left out instead of shown empty.
        if (std::shared_ptr<clienttypes::TZULServer> server = gameroom.Server()) {
            AddInfoListItem(*info, "Server", server->Name());
            AddInfoListItem(*info, "SysOp", server->SysOp());
        }
        // Access, host and port rows are kept back for P2P rooms. Friend access shows "Yes" if
        // either of the two flags is set.
        if (!gameroom.IsP2P()) {
            AddInfoListItem(*info, "Private", YesNo(gameroom.IsPrivate()));
            AddInfoListItem(*info, "Friend Private Access",
                            YesNo(gameroom.FriendPrivateAccess() || gameroom.AllowFriends()));
            AddInfoListItem(*info, "Host", gameroom.Host());
            AddInfoListItem(*info, "Port", fmt::sprintf("%d (TCP)", gameroom.Port()));
            AddInfoListItem(*info, "Relay Port",
                            fmt::sprintf("%d (%s)", gameroom.RelayPort(), RelayTypeProtocolName(gameroom.RelayType())));
        }
        AddInfoListItem(*info, "Network", RelayTypeDOSBoxName(gameroom.RelayType()));
        break;
    }
    case ritOptions: {
        // Held until the end of the case, because the item pointers read in the loop belong to the
        // room's list.
        TKEZListLock lock(gameroom);
        TKEZData &options = gameroom.Options();
        for (int i = 0; i < options.Count(); ++i) {
            TKEZData *item = options.GetItem(i);
            if (RoomOptionHasValue(*item))
                AddInfoListItem(*info, item->GetStringValue("Name"), RoomOptionValueText(*item));
        }
        break;
    }
    case ritMods: {
        TKEZListLock lock(gameroom);
        TKEZData &custom = gameroom.Custom();
        // Numbered from 1 for the reader, so index 0 shows as "#1".
        for (int i = 0; i < custom.Count(); ++i)
            AddInfoListItem(*info, fmt::sprintf("#%d", i + 1), custom.GetItem(i)->GetStringValue("name"));
        break;
    }
    case ritPlayers: {
        TKEZListLock lock(gameroom);
        TKEZData &users = gameroom.Users();
        for (int i = 0; i < users.Count(); ++i) {
            TKEZData *user = users.GetItem(i);
            TZULListItem *row = AddInfoListItem(*info, user->GetStringValue("DisplayName"),
                                                user->GetBoolValue("Connected") ? "Playing" : "");
            // Idle users get image 2 and the others image 1, whether or not they are playing.
            row->ImageIndex = user->GetBoolValue("IsIdle") ? 2 : 1;
        }
        break;
    }
    }
    info->EndUpdate();
    info->ListChanged();
}

void TZULClient::PingGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom)
{
    if (!gameroom)
        return;
    // If the server is not known the room keeps its previous ping.
    std::shared_ptr<clienttypes::TZULServer> server = getServerObj(gameroom->ServerID());
    if (!server)
        return;
    // The order matters: the server is pinged, its time is copied to the room, and only then is
    // the row rebuilt from the room's value.
    PingServer(*server, nullptr, false);
    gameroom->SetPing(server->PingTime());
    UpdateGameRoomItem(gameroom, nullptr, false);
}

// ---------------------------------------------------------------------------
// Creating and editing
// ---------------------------------------------------------------------------

void TZULClient::ShowCreateGameRoom(const std::shared_ptr<TZULGame> &game,
                                    const std::vector<std::shared_ptr<TZULGame>> &games,
                                    const std::shared_ptr<clienttypes::TZULServer> &server)
{
    std::unique_ptr<TZULGameRoomEditorView> editor = CreateGameRoomEditor();
    if (!editor)
        return;
    ApplyControlColors(editor.get());
    TZULMainView *main = MainWindow();
    editor->SetDataMode(dmAdd);
    editor->SetGames(games);
    editor->SetSelectedGame(game);
    editor->SetServerFilter(main ? main->CurrentServerFilter() : 0);
    if (server)
        editor->SetCurrentServerID(server->ID());
    // A cancelled editor ends here, and no room is entered or listed.
    if (!editor->Execute())
        return;
    // Queued instead of entered directly, so that the room is not opened from inside this method
    // while the editor still exists.
    if (std::shared_ptr<TZULGameRoom> room = editor->GameRoom())
        QueueGUIEvent(std::make_unique<TKEZGUIObjectEvent>(
            Guarded([this](TKEZGUIEvent &e) { Handle_CreatedGameRoomEvent(e); }), room));
}

void TZULClient::Handle_CreatedGameRoomEvent(TKEZGUIEvent &event)
{
    // An event of another type, or one without a room, gives a null room and is ignored by the
    // test below.
    auto *e = dynamic_cast<TKEZGUIObjectEvent *>(&event);
    std::shared_ptr<TZULGameRoom> room = e ? e->Obj<TZULGameRoom>() : nullptr;
    TZULMainView *main = MainWindow();
    if (!room || !main)
        return;
    main->EnterGameRoom(room, false);
    main->AddGameRoomToList(room);
}

void TZULClient::ShowEditGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom)
{
    if (!gameroom)
        return;
    std::unique_ptr<TZULGameRoomEditorView> editor = CreateGameRoomEditor();
    if (!editor)
        return;
    ApplyControlColors(editor.get());
    TZULMainView *main = MainWindow();
    editor->SetDataMode(dmEdit);
    // The choice of games comes from the main window's filter; without that window the editor
    // starts with an empty list.
    editor->SetGames(main ? main->GameFilterGames() : std::vector<std::shared_ptr<TZULGame>>());
    editor->SetGameRoom(gameroom);
    editor->SetServerFilter(main ? main->CurrentServerFilter() : 0);
    if (!editor->Execute())
        return;
    // The room object was edited in place, so its row is refreshed before the question below,
    // whatever the answer will be.
    if (main)
        main->UpdateGameRoomItem(gameroom);
    if (gameroom->CanEnter() && !gameroom->Entered() && YesNoBox("Would you like to enter this room?") && main)
        main->EnterGameRoom(gameroom, false);
}

// ---------------------------------------------------------------------------
// The start-up link
// ---------------------------------------------------------------------------

void TZULClient::ProcessProtocolMessage()
{
    // Does nothing without a pending link, so it can be called at any point where one might be
    // waiting.
    if (!FProtocolUsed || !FProtocolMsg)
        return;
    // Cleared before the link is handled, so that a further call made while a room opens or a
    // message is showing does not handle it a second time.
    FProtocolUsed = false;
    // The first parameter is the room's ID and an optional second one asks for a launch. With an
    // ID and "launch" the room is entered with launch set to true; with the ID alone it is only
    // entered.
    if (FProtocolMsg->Command() == "gameroom" && FProtocolMsg->ParamCount() >= 1) {
        const std::string id = FProtocolMsg->Params()[0];
        std::shared_ptr<TZULGameRoom> room = getGameRoomObject(id);
        // A room the client already knows is used as it is, and the service is asked only for
        // others. After a failed call the pointer is emptied, so that whatever was filled in is
        // not entered and the message appears.
        if (!room && !getGameRoom(id, room))
            room.reset();
        const bool launch = FProtocolMsg->ParamCount() >= 2 && SameTextAscii(FProtocolMsg->Params()[1], "launch");
        if (room) {
            if (TZULMainView *main = MainWindow())
                main->EnterGameRoom(room, launch);
        } else {
            ShowMessageDlg("Game room no longer exists.", mtInformation);
        }
    }
    // The message is emptied after any command, including one that is not handled here, so that an
    // old link does not stay behind.
    FProtocolMsg->Update("");
}

} // namespace zul
