/*
 * Drives the dialog that creates or edits a game room, reading and writing the view's controls by
 * name. Choices run downwards: GamesChange fills the player counts, MaxPlayersChange fetches the
 * servers, ServerChange sets the flags, voice codecs and password box, and DataChange decides
 * whether OK is enabled. The FCurrent fields remember the last choice handled, which lets a
 * handler tell a real change from a repeated event. SetDataMode and SetGames have to run before
 * SetSelectedGame or SetGameRoom, which depend on the mode and search the filled game list. Ok
 * then sends the state to the client.
 */
#include "core/gameroomedit.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace zul {

namespace {

constexpr int kMaxP2PPlayers = 32;
constexpr int kMaxLocalVoicePlayers = 32;
// What a server run by the user offers for voice.
constexpr int kLocalServerMaxCodecID = 3;
constexpr int kLocalServerMaxCodecQualityID = 11;

const char *const kCodecControls[] = {"ACCodecLabel", "ACCodecs", "ACCodecQualityLabel", "ACCodecQualities",
                                      "ACBitRateLabel"};
const char *const kServerControls[] = {"IsP2P", "AllowAC", "ServerLabel", "Servers", "btnRefreshServers"};

// The object an entry of a combo or a list carries; empty when none.
template <class T>
T EntryObject(const TZULControlsView &f, const std::string &name, int index)
{
    TZULViewItems items = f.Items(name);
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return T{};
    const T *object = std::any_cast<T>(&items[static_cast<size_t>(index)].Object);
    return object ? *object : T{};
}

template <class T>
T ChosenObject(const TZULControlsView &f, const std::string &name)
{
    return EntryObject<T>(f, name, f.ItemIndex(name));
}

std::string RowID(const TZULViewItem &item)
{
    auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&item.Object);
    return record && *record ? (*record)->GetStringValue("id") : std::string();
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HasAddOns(const TZULGame &game) { return game.HasMods() || game.HasMaps(); }

// Add-ons that allow no multiplayer game never belong to a room.
bool RoomAddOn(const TKEZData &mod) { return mod.GetIntValue("game_type") != 4; }

// A view that keeps nothing: the add-on choice writes its caption here when
// it takes a game.
class TNoControls : public TZULControlsView {};

} // namespace

std::string DefaultGameRoomName(const std::string &setting, const std::string &displayName)
{
    if (!setting.empty())
        return setting;
    // "Chris" gives "Chris' Room" and "Anna" gives "Anna's Room". The empty name is tested first,
    // since back() on an empty string is undefined.
    const bool endsInS = !displayName.empty() && (displayName.back() == 's' || displayName.back() == 'S');
    return fmt::sprintf("%s'%s Room", displayName, endsInS ? "" : "s");
}

TZULGameRoomEdit::TZULGameRoomEdit(TZULClient &client, TZULControlsView &view)
    : FClient(client), FView(view), FSelection(client), FAlive(std::make_shared<int>(0))
{
    FSelection.Ask = [this](const std::string &q) { return Message(q, mtConfirmation); };
    // The dialog's start.
    FView.SetText("PageControl", "tsSetup");
    FView.SetVisible("tsOptions", false);
    FView.SetVisible("tsAddOns", false);
    FView.SetChecked("AllowAC", FClient.Config().DefaultAllowAudioChatOn);
    ClearAddOnDetails();
}

TZULGameRoomEdit::~TZULGameRoomEdit()
{
    // Released first, so that a ping completion still in the GUI queue finds its weak pointer
    // expired and does not call into the destroyed dialog.
    FAlive.reset();
    FClient.ClearGameRoomOptionControls(FOptionsArea);
}

bool TZULGameRoomEdit::Message(const std::string &msg, TZULMsgDlgType type)
{
    if (OnMessage)
        return OnMessage(msg, type);
    // Without a handler nobody can answer a question, so it counts as No: DeleteModBtnClick then
    // deletes nothing. Other messages go to the client's own box and return true.
    if (type == mtConfirmation)
        return false;
    FClient.ShowMessageDlg(msg, type);
    return true;
}

void TZULGameRoomEdit::Status(const std::string &text)
{
    if (OnStatus)
        OnStatus(text);
    else
        FView.SetText("StatusBar", text);
}

bool TZULGameRoomEdit::MustWait() const { return FCurrentGame && FCurrentGame->MustWaitForMaxNodes(); }

bool TZULGameRoomEdit::IsEditedRoomServer() const
{
    return FDataMode == dmEdit && FGameRoom && FCurrentServerID == FGameRoom->ServerID();
}

bool TZULGameRoomEdit::LocalServerChosen() const
{
    // The local entry is the one with an index but no server object: index 2 with an empty pointer
    // means the user's own server, index -1 means no choice.
    return FView.ItemIndex("Servers") >= 0 && !ChosenObject<std::shared_ptr<TZULAvailableServer>>(FView, "Servers");
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

void TZULGameRoomEdit::SetDataMode(TDataMode mode)
{
    FDataMode = mode;
    if (mode == dmAdd) {
        FView.SetCaption("Create Game Room");
        FView.SetText("RoomName", DefaultGameRoomName(FClient.Config().DefaultGameRoomName,
                                                      FClient.Account().DisplayName()));
        FView.SetChecked("GameRoomLobbyAnnounce", FClient.Config().GameRoomLobbyAnnounce);
        FView.SetChecked("GameRoomDiscordAnnounce", FClient.Config().GameRoomDiscordAnnounce);
    } else if (mode == dmEdit) {
        FView.SetCaption("Edit Game Room");
        // Only createGameRoom is given the two announce choices, so an edit has no use for these
        // boxes.
        FView.SetVisible("GameRoomLobbyAnnounce", false);
        FView.SetVisible("GameRoomDiscordAnnounce", false);
    }
    DataChange();
}

void TZULGameRoomEdit::SetGames(const std::vector<std::shared_ptr<TZULGame>> &games)
{
    TZULViewItems items;
    for (const std::shared_ptr<TZULGame> &game : games)
        if (game)
            items.push_back({game->Name(), {}, game});
    FView.SetItems("Games", std::move(items));
}

void TZULGameRoomEdit::SetSelectedGame(const std::shared_ptr<TZULGame> &game)
{
    if (FDataMode != dmAdd || !game)
        return;
    TZULViewItems items = FView.Items("Games");
    for (size_t i = 0; i < items.size(); ++i) {
        auto *g = std::any_cast<std::shared_ptr<TZULGame>>(&items[i].Object);
        if (g && *g && (*g)->ID() == game->ID()) {
            FView.SetItemIndex("Games", static_cast<int>(i));
            break;
        }
    }
    GamesChange();
}

void TZULGameRoomEdit::SetGameRoom(const std::shared_ptr<TZULGameRoom> &room)
{
    // Stored before GamesChange runs, which reads the room's options and add-ons through FGameRoom
    // in edit mode.
    FGameRoom = room;
    if (!room)
        return;
    FView.SetText("RoomName", room->Name());
    TZULViewItems games = FView.Items("Games");
    int index = -1;
    for (size_t i = 0; i < games.size() && index < 0; ++i) {
        auto *g = std::any_cast<std::shared_ptr<TZULGame>>(&games[i].Object);
        if (g && *g && (*g)->ID() == room->GameID())
            index = static_cast<int>(i);
    }
    FView.SetItemIndex("Games", index);
    GamesChange();
    FView.SetEnabled("Games", false);

    // Has to be set before MaxPlayersChange, because FillServers picks the row whose ID equals
    // FCurrentServerID.
    FCurrentServerID = room->ServerID();
    // The list starts at 2 players, so a room for 8 is at index 6. GamesChange has already filled
    // the list for this game.
    FView.SetItemIndex("MaxPlayers", room->MaxNodes() - 2);
    FView.SetChecked("MakePermanent", room->IsPermanent());
    FView.SetChecked("AllowFriends", room->FriendPrivateAccess());
    FCurrentAllowAC = room->AllowsAudioChat();
    FView.SetChecked("AllowAC", FCurrentAllowAC);
    FCurrentIsP2P = room->IsP2P();
    FView.SetChecked("IsP2P", FCurrentIsP2P);
    MaxPlayersChange();

    // Comes after the server choice, since UpdatePrivateBox empties the password for a server that
    // has its own. RoomAllowFriends follows last because PasswordChange unticks it while the
    // password is blank.
    FView.SetText("Password", std::string(TrimBlanks(room->Password())));
    PasswordChange();
    FView.SetChecked("RoomAllowFriends", room->AllowFriends());
}

// ---------------------------------------------------------------------------
// Game, player maximum and server
// ---------------------------------------------------------------------------

void TZULGameRoomEdit::DataChange()
{
    // A room needs a name that is more than blanks, a game, a player maximum and a place to run:
    // either a chosen server entry, the local one included, or P2P, which has no server.
    const bool ok = !TrimBlanks(FView.Text("RoomName")).empty() && FCurrentGame && FView.ItemIndex("MaxPlayers") >= 0 &&
                    (FView.ItemIndex("Servers") >= 0 || FView.Checked("IsP2P"));
    FView.SetEnabled("btnOk", ok);
}

void TZULGameRoomEdit::HideServerOptions()
{
    FView.SetVisible("ServerOptionsPanel", false);
    FView.SetText("ACBitRateLabel", "0 bps");
    // With no server remembered, the next ServerChange has no previous choice and ServerFlags
    // starts from its defaults.
    FCurrentAvailableServer.reset();
}

void TZULGameRoomEdit::GamesChange()
{
    std::shared_ptr<TZULGame> game = ChosenObject<std::shared_ptr<TZULGame>>(FView, "Games");
    if (!game) {
        FCurrentGame.reset();
        FView.SetItems("MaxPlayers", {});
        FView.SetEnabled("MaxPlayers", false);
        FView.SetEnabled("MaxPlayersLabel", false);
        FClient.ClearGameRoomOptionControls(FOptionsArea);
    } else if (!FCurrentGame || FCurrentGame->ID() != game->ID()) {
        // Games are compared by ID, so another object for the same game is no change, and the
        // player count, server and add-ons stay.
        FCurrentGame = game;
        FView.SetItems("MaxPlayers", {});
        // With the list empty and no index left, this takes the reset branch: FCurrentMaxPlayers
        // drops to 0, so choosing the same number for the new game counts as a change and fetches
        // that game's servers.
        MaxPlayersChange();
        FClient.ClearGameRoomOptionControls(FOptionsArea);
        HideServerOptions();

        // Fetched ahead of CreateGameOptionControls and LoadAddOnLists, which read the game's data
        // further down.
        if (game->HasOptions())
            FClient.getGameOptions(game->ID());
        if (HasAddOns(*game))
            FClient.GetGameCustomObjects(game->ID(), false);

        TZULViewItems counts;
        // A game for up to 4 players gets the entries 2, 3 and 4 at indexes 0 to 2; one with a
        // maximum below 2 gets none.
        for (int n = 2; n <= game->MaxNodes(); ++n)
            counts.push_back({std::to_string(n), {}, {}});
        FView.SetItems("MaxPlayers", std::move(counts));

        FClient.CreateGameOptionControls(&game->NeedData(),
                                         FDataMode == dmEdit && FGameRoom ? &FGameRoom->Options() : nullptr,
                                         FOptionsArea, false, nullptr);
        LoadAddOnLists(false, true);
        FView.SetVisible("tsOptions", game->HasOptions());
        FView.SetVisible("tsAddOns", HasAddOns(*game));

        if (FDataMode == dmAdd) {
            // A single entry leaves nothing to choose and is taken at once. When the game must
            // wait for its maximum and the setting is on, the highest count is taken: index 6 for
            // the entries 2 to 8. Otherwise the user has to choose. Edit mode skips this, as
            // SetGameRoom sets the room's own maximum.
            const int entries = static_cast<int>(FView.Items("MaxPlayers").size());
            if (entries == 1)
                FView.SetItemIndex("MaxPlayers", 0);
            else if (game->MustWaitForMaxNodes() && FClient.Config().MaxPlayersForWaitingGames)
                FView.SetItemIndex("MaxPlayers", entries - 1);
            else
                FView.SetItemIndex("MaxPlayers", -1);
            MaxPlayersChange();
        }
    }
    if (game) {
        FView.SetEnabled("MaxPlayers", true);
        FView.SetEnabled("MaxPlayersLabel", true);
    }
    ClearAddOnDetails();
    DataChange();
}

void TZULGameRoomEdit::MaxPlayersChange()
{
    const int index = FView.ItemIndex("MaxPlayers");
    if (index < 0) {
        // The entries start at 2, so a number chosen later differs from 0 and gets past the repeat
        // check below.
        FCurrentMaxPlayers = 0;
        for (const char *name : kServerControls)
            FView.SetVisible(name, false);
        HideServerOptions();
        DataChange();
        return;
    }
    for (const char *name : kServerControls)
        FView.SetVisible(name, true);
    // index + 2 is the number the list holds at that index, since it counts up from 2: index 6
    // stands for 8 players.
    const int n = OptionTextToInt(FView.Items("MaxPlayers")[static_cast<size_t>(index)].Text, index + 2);
    // For 40 players the box is disabled and unticked. This comes before isP2P is read, so the
    // same call goes on to fetch servers.
    FView.SetEnabled("IsP2P", n <= kMaxP2PPlayers);
    if (FView.Checked("IsP2P") && n > kMaxP2PPlayers)
        FView.SetChecked("IsP2P", false);

    const bool allowAC = FView.Checked("AllowAC");
    const bool isP2P = FView.Checked("IsP2P");
    // Choosing the same number with the same boxes again costs no server query. A refresh sets
    // FRefreshingServers to get past this check, since there the choice is unchanged but the list
    // must be rebuilt.
    if (n == FCurrentMaxPlayers && allowAC == FCurrentAllowAC && isP2P == FCurrentIsP2P && !FRefreshingServers) {
        DataChange();
        return;
    }
    FCurrentMaxPlayers = n;
    FCurrentAllowAC = allowAC;
    FCurrentIsP2P = isP2P;
    ApplyP2PState();
    if (isP2P) {
        FCurrentAvailableServer.reset();
        DataChange();
        return;
    }

    // The room's server ID goes along only with its stored player maximum: a room for 8 sends the
    // ID while 8 is chosen and an empty string after a switch to 10.
    const std::string keepId =
        FDataMode == dmEdit && FGameRoom && n == FGameRoom->MaxNodes() ? FGameRoom->ServerID() : std::string();
    if (!FCurrentGame || !FClient.getAvailableServers(FCurrentGame->ID(), n, keepId)) {
        DataChange();
        return;
    }
    FillServers();
    // Empty means neither a fitting server nor the local entry. Setting the remembered maximum to
    // 0 makes a second try with the same number query again.
    if (FView.Items("Servers").empty()) {
        FCurrentMaxPlayers = 0;
        FView.SetItemIndex("MaxPlayers", -1);
        Message("No servers available at this time.", mtError);
        // Without a player maximum OK must be off.
        DataChange();
        return;
    }
    ServerChange();
    DataChange();
}

void TZULGameRoomEdit::FillServers()
{
    TZULViewItems items;
    int chosen = -1;
    const bool voiceOnly = FView.Checked("AllowAC");
    {
        TKEZListLock lock(FClient.AvailableServers());
        for (const std::shared_ptr<TZULAvailableServer> &server : FClient.AvailableServers()) {
            // With AllowAC ticked, servers without voice are left out, which is why
            // MaxPlayersChange treats a change of that box as a reason to rebuild.
            if (!server || (voiceOnly && !server->AllowAudioChat()))
                continue;
            const TZULCountry *country = FClient.Countries().GetItemByCode(server->CountryCode());
            std::shared_ptr<clienttypes::TZULServer> cached = FClient.getServerObj(server->ID());
            const std::string ping = cached ? std::to_string(cached->PingTime()) : std::string("No Ping");
            // items.size() is the row about to be added, counted after the skips: if the first
            // server is left out and the second matches, chosen is 0.
            if (chosen < 0 && server->ID() == FCurrentServerID)
                chosen = static_cast<int>(items.size());
            // A row reads "Alpha - [Germany / 42]", or "Alpha - [ / No Ping]" when the country is
            // unknown and the server has no cached object.
            items.push_back({fmt::sprintf("%s - [%s / %s]", server->Name(), country ? country->Name() : "", ping), {},
                             server});
        }
    }
    if (FClient.LocalServerEnabled()) {
        // An edited room that is neither dedicated nor P2P is taken as run by the user, so this
        // entry is preselected unless a listed server already matched.
        if (chosen < 0 && FDataMode == dmEdit && FGameRoom && !FGameRoom->IsDedicated() && !FGameRoom->IsP2P())
            chosen = static_cast<int>(items.size());
        items.push_back({"I will be the server", {}, {}});
    }
    FView.SetItems("Servers", std::move(items));
    FView.SetItemIndex("Servers", chosen);
}

void TZULGameRoomEdit::ApplyP2PState()
{
    const bool p2p = FView.Checked("IsP2P");
    for (const char *name : {"ServerLabel", "btnRefreshServers", "Servers", "AllowAC"})
        FView.SetEnabled(name, !p2p);
    // Leaving P2P only gives the controls back here; the flags and codecs are set by ServerChange
    // once the list has been filled.
    if (!p2p)
        return;
    const bool mw = MustWait();
    FView.SetItemIndex("Servers", -1);
    FCurrentAvailableServer.reset();
    FView.SetChecked("AllowAC", false);
    FView.SetVisible("ServerOptionsPanel", true);
    for (const char *name : {"MakePermanent", "AllowFriends"}) {
        FView.SetEnabled(name, false);
        FView.SetChecked(name, false);
    }
    FView.SetEnabled("AutoLaunch", mw);
    // For a game that must wait, a new P2P room starts with AutoLaunch ticked and an edited room
    // brings its own value. AllowMaxNodesChange is open only while AutoLaunch is off, so the box
    // just set is read back next.
    FView.SetChecked("AutoLaunch", mw && (!FGameRoom || FGameRoom->AutoLaunch()));
    const bool maxNodes = mw && !FView.Checked("AutoLaunch");
    FView.SetEnabled("AllowMaxNodesChange", maxNodes);
    FView.SetChecked("AllowMaxNodesChange", maxNodes && FGameRoom && FGameRoom->AllowMaxNodesChange());
    for (const char *name : kCodecControls)
        FView.SetVisible(name, false);
}

void TZULGameRoomEdit::IsP2PClick()
{
    // The P2P path of MaxPlayersChange returns before ServerChange, so the password box has to be
    // updated here.
    MaxPlayersChange();
    UpdatePrivateBox();
}

// AutoLaunch and AllowMaxNodesChange after a server choice; listed: a
// server of the list (else the user's own).
void TZULGameRoomEdit::ServerFlags(const std::shared_ptr<TZULAvailableServer> &previous, bool listed)
{
    const bool mw = MustWait();
    const bool e = IsEditedRoomServer();
    // MakePermanent and FCurrentServerID must be settled before this call, as ServerChange does. A
    // tick on MakePermanent counts only for a server of the list.
    const bool permanent = listed && FView.Checked("MakePermanent");
    FView.SetEnabled("AutoLaunch", !permanent && mw);
    // Three sources in order: the edited room's stored value on its own server, the present tick
    // when the user moves on from another listed server, and otherwise on. A new room for a
    // waiting game thus starts with AutoLaunch ticked, and AllowMaxNodesChange below stays off
    // until it is unticked.
    bool autoLaunch;
    if (e)
        autoLaunch = FGameRoom->AutoLaunch();
    else if (previous)
        autoLaunch = mw && FView.Checked("AutoLaunch");
    else
        autoLaunch = mw;
    FView.SetChecked("AutoLaunch", autoLaunch);

    const bool enabled = !permanent && mw && !FView.Checked("AutoLaunch");
    FView.SetEnabled("AllowMaxNodesChange", enabled);
    bool maxNodes;
    if (e)
        maxNodes = enabled && FGameRoom->AllowMaxNodesChange();
    else if (previous)
        maxNodes = enabled && mw && FView.Checked("AllowMaxNodesChange");
    else
        maxNodes = enabled && mw;
    FView.SetChecked("AllowMaxNodesChange", maxNodes);
}

void TZULGameRoomEdit::FillCodecs(int maxCodecId)
{
    const int before = FView.ItemIndex("ACCodecs");
    TZULViewItems items;
    int chosen = -1;
    {
        TKEZListLock lock(FClient.AudioChatCodecs());
        for (TZULAudioChatCodec *codec : FClient.AudioChatCodecs()) {
            if (!codec)
                continue;
            if (FDataMode == dmEdit && FGameRoom && (IsEditedRoomServer() || LocalServerChosen()) &&
                codec->ID() == FGameRoom->AudioChatCodecID())
                chosen = static_cast<int>(items.size());
            items.push_back({codec->Name(), {}, codec});
            // The codec with maxCodecId is added and then ends the list, so the limit goes by
            // position in AudioChatCodecs; if no codec has that ID, the whole list is offered.
            if (codec->ID() == maxCodecId)
                break;
        }
    }
    const int count = static_cast<int>(items.size());
    FView.SetItems("ACCodecs", std::move(items));
    // An edited room's stored codec comes first, then the earlier position, then the last entry:
    // with an earlier index of 3 and only 2 codecs now, index 1 is taken. An empty list gives -1.
    if (chosen < 0)
        chosen = before >= 0 && before < count ? before : count - 1;
    FView.SetItemIndex("ACCodecs", chosen);
    ACCodecsChange();
}

void TZULGameRoomEdit::ServerChange()
{
    // Kept before FCurrentAvailableServer changes: it tells a newly chosen server from a repeated
    // event, and ServerFlags uses it to decide whether the user's ticks carry over.
    const std::shared_ptr<TZULAvailableServer> previous = FCurrentAvailableServer;
    const int index = FView.ItemIndex("Servers");
    const std::shared_ptr<TZULAvailableServer> server = ChosenObject<std::shared_ptr<TZULAvailableServer>>(FView, "Servers");
    if (index < 0) {
        FCurrentAvailableServer.reset();
        FView.SetVisible("ServerOptionsPanel", false);
    } else if (server && server != previous) {
        FCurrentAvailableServer = server;
        // Has to precede IsEditedRoomServer, which compares this ID with the room's.
        FCurrentServerID = server->ID();
        FView.SetEnabled("MakePermanent", server->IsOwner());
        // The box is offered for an owned server with a password and no friend access of its own.
        // When one of these fails, the tick is removed below, so a disabled box does not stay
        // ticked.
        const bool friendsBox = server->IsOwner() && server->HasPassword() && !server->FriendPrivateAccess();
        FView.SetEnabled("AllowFriends", friendsBox);
        if (!server->IsOwner()) {
            FView.SetChecked("MakePermanent", false);
            FView.SetChecked("AllowFriends", false);
        } else if (!server->HasPassword() || server->FriendPrivateAccess()) {
            FView.SetChecked("AllowFriends", false);
        } else if (IsEditedRoomServer()) {
            FView.SetChecked("AllowFriends", FGameRoom->FriendPrivateAccess());
            FView.SetChecked("MakePermanent", FGameRoom->IsPermanent());
        }
        ServerFlags(previous, true);
        if (server->AllowAudioChat())
            FillCodecs(server->MaxCodecID());
        FView.SetVisible("ServerOptionsPanel", true);
    } else if (!server) {
        FCurrentAvailableServer.reset();
        for (const char *name : {"MakePermanent", "AllowFriends"}) {
            FView.SetEnabled(name, false);
            FView.SetChecked(name, false);
        }
        ServerFlags(previous, false);
        FView.SetVisible("ServerOptionsPanel", true);
        if (FCurrentAllowAC) {
            // Voice on the user's own server stops at 32 players. With 40 the message appears and
            // the choice is taken back; the nested call then meets index -1, hides the panel and
            // goes no deeper.
            if (FCurrentMaxPlayers > kMaxLocalVoicePlayers) {
                Message(fmt::sprintf("Local server using audio chat must be setup for %d or less players.",
                                     kMaxLocalVoicePlayers),
                        mtInformation);
                FView.SetItemIndex("Servers", -1);
                ServerChange();
                return;
            }
            FillCodecs(kLocalServerMaxCodecID);
        }
    }
    const bool voice = FView.ItemIndex("Servers") >= 0 && FView.Checked("AllowAC");
    for (const char *name : kCodecControls)
        FView.SetVisible(name, voice);
    UpdatePrivateBox();
    DataChange();
}

void TZULGameRoomEdit::ACCodecsChange()
{
    auto *codec = ChosenObject<TZULAudioChatCodec *>(FView, "ACCodecs");
    if (!codec || codec == FCurrentAC)
        return;
    FCurrentAC = codec;
    const int before = FView.ItemIndex("ACCodecQualities");
    FCurrentACQuality = nullptr;
    int maxQuality = 0;
    // 0 stands for no limit and applies while no server is chosen; a listed server brings its own
    // maximum, the local one the constant.
    if (FView.ItemIndex("Servers") >= 0)
        maxQuality = FCurrentAvailableServer ? FCurrentAvailableServer->MaxCodecQualityID() : kLocalServerMaxCodecQualityID;
    // The room's stored quality counts only on the room's own server or on the local entry;
    // elsewhere the earlier position or the last quality is used.
    const bool roomChoice = FDataMode == dmEdit && FGameRoom && (IsEditedRoomServer() || LocalServerChosen());
    TZULViewItems items;
    int chosen = -1;
    {
        TKEZListLock lock(codec->Qualities());
        for (TZULAudioChatCodecQuality *quality : codec->Qualities()) {
            if (!quality)
                continue;
            if (roomChoice && quality->ID() == FGameRoom->AudioChatCodecQualityID())
                chosen = static_cast<int>(items.size());
            items.push_back({std::to_string(quality->Value()), {}, quality});
            if (maxQuality != 0 && quality->ID() == maxQuality)
                break;
        }
    }
    const int count = static_cast<int>(items.size());
    FView.SetItems("ACCodecQualities", std::move(items));
    if (chosen < 0)
        chosen = before >= 0 && before < count ? before : count - 1;
    FView.SetItemIndex("ACCodecQualities", chosen);
    ACCodecQualitiesChange();
}

void TZULGameRoomEdit::ACCodecQualitiesChange()
{
    FCurrentACQuality = ChosenObject<TZULAudioChatCodecQuality *>(FView, "ACCodecQualities");
    FView.SetText("ACBitRateLabel", FormatCount(FCurrentACQuality ? FCurrentACQuality->Bitrate() : 0) + " bps");
}

void TZULGameRoomEdit::MakePermanentClick()
{
    // A permanent room locks both flags, with AutoLaunch off and AllowMaxNodesChange on for a
    // waiting game. Unticking unlocks them but leaves AutoLaunch off, so the user has to turn it
    // on again. For other games both boxes end up disabled and unticked.
    const bool mw = MustWait();
    if (FView.Checked("MakePermanent")) {
        FView.SetEnabled("AllowMaxNodesChange", false);
        FView.SetChecked("AllowMaxNodesChange", mw);
        FView.SetEnabled("AutoLaunch", false);
        FView.SetChecked("AutoLaunch", false);
    } else {
        FView.SetEnabled("AllowMaxNodesChange", mw);
        FView.SetChecked("AllowMaxNodesChange", mw);
        FView.SetEnabled("AutoLaunch", mw);
        FView.SetChecked("AutoLaunch", false);
    }
}

void TZULGameRoomEdit::AutoLaunchClick()
{
    // The two flags exclude each other here. Unticking AutoLaunch ticks AllowMaxNodesChange for a
    // waiting game, though the box stays locked while MakePermanent is ticked.
    const bool mw = MustWait();
    if (FView.Checked("AutoLaunch")) {
        FView.SetEnabled("AllowMaxNodesChange", false);
        FView.SetChecked("AllowMaxNodesChange", false);
    } else {
        FView.SetEnabled("AllowMaxNodesChange", mw && !FView.Checked("MakePermanent"));
        FView.SetChecked("AllowMaxNodesChange", mw);
    }
}

void TZULGameRoomEdit::UpdatePrivateBox()
{
    // A room password is possible for P2P, for the user's own server and for a listed server
    // without a password. In the other cases, no server chosen included, the text is emptied so
    // that Ok does not send a leftover from a disabled box.
    bool open = FView.Checked("IsP2P") || LocalServerChosen();
    if (!open && FView.ItemIndex("Servers") >= 0)
        open = FCurrentAvailableServer && !FCurrentAvailableServer->HasPassword();
    for (const char *name : {"PrivateBox", "PasswordLabel", "Password"})
        FView.SetEnabled(name, open);
    if (open) {
        FView.SetEnabled("RoomAllowFriends", !TrimBlanks(FView.Text("Password")).empty());
    } else {
        FView.SetText("Password", "");
        PasswordChange();
        FView.SetEnabled("RoomAllowFriends", false);
    }
}

void TZULGameRoomEdit::PasswordChange()
{
    // Blanks alone count as no password, so they too untick and disable RoomAllowFriends.
    const bool hasPassword = !TrimBlanks(FView.Text("Password")).empty();
    if (!hasPassword && FView.Checked("RoomAllowFriends"))
        FView.SetChecked("RoomAllowFriends", false);
    FView.SetEnabled("RoomAllowFriends", hasPassword);
    DataChange();
}

void TZULGameRoomEdit::RefreshServersClick()
{
    FView.SetEnabled("btnRefreshServers", false);
    FRefreshingServers = true;
    Status("Refreshing servers...");
    FClient.ReloadServers(nullptr, true, true, static_cast<TZULClient::TServerFilter>(FServerFilter));
    Status("Pinging servers...");
    if (FClient.PingingServers()) {
        // A ping run of the main window is under way and takes no second
        // completion: the list is rebuilt from what is known now.
        HandlePingAllComplete();
        return;
    }
    // The completion can outlive the dialog, so it carries a weak pointer to FAlive. It does no
    // work itself but queues a GUI event, and that event tests the pointer when it runs, by which
    // time the dialog may be gone.
    std::weak_ptr<int> alive = FAlive;
    FClient.PingServers(
        FClient.Servers(),
        [this, alive](TZULPingServersThread &) {
            QueueGUIEvent(std::make_unique<TKEZGUIEvent>([this, alive](TKEZGUIEvent &) {
                if (alive.lock())
                    HandlePingAllComplete();
            }));
        },
        nullptr, false);
}

void TZULGameRoomEdit::HandlePingAllComplete()
{
    Status("Getting available servers...");
    // Runs while FRefreshingServers is still set; cleared earlier, the flag would no longer carry
    // the call past the repeat check.
    MaxPlayersChange();
    FRefreshingServers = false;
    FView.SetEnabled("btnRefreshServers", true);
    Status("");
}

// ---------------------------------------------------------------------------
// OK
// ---------------------------------------------------------------------------

bool TZULGameRoomEdit::Ok()
{
    if (!FCurrentGame)
        return false;
    std::unique_ptr<TKEZData> custom;
    TZULViewItems selected = FView.Items("SelectedMods");
    // custom stays null when the add-on tab is hidden or nothing is selected. Otherwise the
    // entries keep the list's order, with idx counting from 1: two add-ons get 1 and 2.
    if (FView.Visible("tsAddOns") && !selected.empty()) {
        custom = std::make_unique<TKEZData>();
        int idx = 0;
        for (const TZULViewItem &item : selected) {
            TKEZData *entry = custom->Add();
            entry->SetStringValue("id", RowID(item));
            entry->SetStringValue("name", item.Text);
            entry->SetIntValue("idx", ++idx);
        }
    }
    const std::string name = FView.Text("RoomName");
    const bool permanent = FView.Checked("MakePermanent");
    const bool friends = FView.Checked("AllowFriends");
    const bool maxNodesChange = FView.Checked("AllowMaxNodesChange");
    const bool autoLaunch = FView.Checked("AutoLaunch");
    const bool allowAC = FView.Checked("AllowAC");
    const bool p2p = FView.Checked("IsP2P");
    const std::string password = FView.Text("Password");
    const bool roomFriends = FView.Checked("RoomAllowFriends");
    bool ok;
    // The server pointer is null both for P2P and for the user's own server; p2p tells the two
    // apart. The raw pointers are lent for the call, and custom lives to the end of this method.
    if (FDataMode == dmEdit)
        ok = FClient.updateGameRoom(name, FCurrentMaxPlayers, FCurrentAvailableServer.get(), "", permanent, friends,
                                    maxNodesChange, autoLaunch, allowAC, FCurrentAC, FCurrentACQuality, FGameRoom,
                                    custom.get(), p2p, password, roomFriends);
    else
        ok = FClient.createGameRoom(name, *FCurrentGame, FCurrentMaxPlayers, FCurrentAvailableServer.get(), "",
                                    permanent, friends, maxNodesChange, autoLaunch, allowAC, FCurrentAC,
                                    FCurrentACQuality, FGameRoom, custom.get(), FView.Checked("GameRoomLobbyAnnounce"),
                                    FView.Checked("GameRoomDiscordAnnounce"), p2p, password, roomFriends);
    if (!ok)
        Message(FClient.Status().description, mtError);
    return ok;
}

// ---------------------------------------------------------------------------
// Add-ons
// ---------------------------------------------------------------------------

std::vector<std::string> TZULGameRoomEdit::SelectedIDs() const
{
    std::vector<std::string> ids;
    for (const TZULViewItem &item : FView.Items("SelectedMods"))
        ids.push_back(RowID(item));
    return ids;
}

void TZULGameRoomEdit::LoadAddOnLists(bool keepSelection, bool clearSelection)
{
    if (!FCurrentGame || !HasAddOns(*FCurrentGame))
        return;
    std::vector<std::string> ids;
    const bool fromRoom = FDataMode == dmEdit && !keepSelection && FGameRoom;
    if (fromRoom) {
        TKEZData &custom = FGameRoom->Custom();
        for (int i = 0; i < custom.Count(); ++i)
            if (TKEZData *entry = custom.GetItem(i))
                ids.push_back(entry->GetStringValue("id"));
    }
    // A non-null list replaces the choice, and an empty one clears it; null keeps what is selected
    // and only rebuilds AvailableMods. The replacement is also forced when FSelection still
    // belongs to another game.
    if (fromRoom || clearSelection || FSelection.Game() != FCurrentGame)
        FillAddOnLists(&ids);
    else
        FillAddOnLists(nullptr);
}

void TZULGameRoomEdit::FillAddOnLists(const std::vector<std::string> *selection)
{
    // FCurrentGame must be set; the callers check it before they get here.
    TZULGame &game = *FCurrentGame;
    if (selection) {
        // The choice and its count against the game's limits start again.
        TKEZData record;
        TKEZData *custom = record.GetObjectValue("Custom");
        custom->Add(true);
        FView.SetItems("SelectedMods", {});
        for (const std::string &id : *selection) {
            TKEZData *mod = game.GetCustomObjectByID(id);
            // IDs whose record is gone, or whose add-on does not belong to a room, drop out of the
            // choice here.
            if (!mod || !RoomAddOn(*mod))
                continue;
            custom->Add()->SetStringValue("id", id);
            FClient.AddCustomObjectToList(*mod, FView, "SelectedMods", game, -1);
        }
        TNoControls none;
        FSelection.SetUserGame(none, std::make_shared<TZULUserGame>(record, FCurrentGame));
    }
    std::set<std::string> chosen;
    for (const std::string &id : SelectedIDs())
        chosen.insert(id);

    const int owner = FView.ItemIndex("ModsFilter"), mp = FView.ItemIndex("ModsMultiplayerTypeFilter"),
              sp = FView.ItemIndex("ModsSinglePlayerFilter"), dl = FView.ItemIndex("ModsDownloadedFilter"),
              mode = FView.ItemIndex("ModsModeFilter"), category = FView.ItemIndex("CategoryFilter");
    const std::string search = Lower(std::string(TrimBlanks(FView.Text("SearchFilter"))));
    FView.SetItems("AvailableMods", {});
    TKEZData *mods = game.NeedData().GetObjectValue("Custom");
    for (int i = 0; mods && i < mods->Count(); ++i) {
        TKEZData *mod = mods->GetItem(i);
        if (!mod || !RoomAddOn(*mod))
            continue;
        const std::string id = mod->GetStringValue("id");
        if (chosen.count(id))
            continue;
        // Index 0 or -1 means no filter. The yes-or-no filters use 1 for no and 2 for yes: index 2
        // in ModsDownloadedFilter keeps add-ons with a cached copy, index 1 those without. The
        // owner filter acts only at 1, and a search text needs at least two bytes. One true test
        // is enough to leave the add-on out.
        if ((owner == 1 && !mod->GetBoolValue("is_owner")) || (mp > 0 && mp != mod->GetIntValue("game_type")) ||
            (sp > 0 && sp != (mod->GetBoolValue("allow_singleplayer") ? 2 : 1)) ||
            (dl > 0 && dl != (FClient.CustomCacheExists(id, game.ID()) ? 2 : 1)) ||
            (mode > 0 && mode != mod->GetIntValue("mode")) ||
            (category > 0 && category != mod->GetIntValue("category")) ||
            (search.size() >= 2 && Lower(mod->GetStringValue("name")).find(search) == std::string::npos))
            continue;
        FClient.AddCustomObjectToList(*mod, FView, "AvailableMods", game, -1);
    }
    SortAvailableMods();
    FSelection.UpdateSelectedLabel(FView);
}

void TZULGameRoomEdit::SortAvailableMods()
{
    TZULViewItems items = FView.Items("AvailableMods");
    const int column = FListColumnIndex;
    auto key = [this, column](const TZULViewItem &item) {
        // Column 0 sorts by the record's name, with the row text as fallback; column 3 reads
        // SubItems[2], and a missing cell counts as empty. Keys compare as text, so "10" comes
        // before "9".
        if (column == 0) {
            TKEZData *mod = FCurrentGame ? FCurrentGame->GetCustomObjectByID(RowID(item)) : nullptr;
            return Lower(mod ? mod->GetStringValue("name") : item.Text);
        }
        const size_t sub = static_cast<size_t>(column - 1);
        return Lower(sub < item.SubItems.size() ? item.SubItems[sub] : std::string());
    };
    // Descending order swaps the operands instead of negating the result, because stable_sort
    // needs a strict ordering in which equal keys are not less than each other.
    std::stable_sort(items.begin(), items.end(), [&](const TZULViewItem &a, const TZULViewItem &b) {
        return FListSortAscending ? key(a) < key(b) : key(b) < key(a);
    });
    // The view still holds the list in its old order here, so the index has to be turned into an
    // ID before SetItems; the row is found again by that ID.
    const std::string current = FView.ItemIndex("AvailableMods") >= 0
                                    ? RowID(FView.Items("AvailableMods")[static_cast<size_t>(FView.ItemIndex("AvailableMods"))])
                                    : std::string();
    FView.SetItems("AvailableMods", std::move(items));
    if (!current.empty())
        SelectModByID(current, true);
}

void TZULGameRoomEdit::AvailableModsColumnClick(int column)
{
    if (column == FListColumnIndex) {
        FListSortAscending = !FListSortAscending;
    } else {
        FListColumnIndex = column;
        FListSortAscending = true;
    }
    SortAvailableMods();
}

void TZULGameRoomEdit::AvailableModsDblClick(int row)
{
    std::string msg;
    // A refusal with an empty msg stays silent; only a reason given by AddMod is shown.
    if (FSelection.AddMod(FView, row, msg))
        return;
    if (!msg.empty())
        Message(msg, mtInformation);
}

void TZULGameRoomEdit::SelectedModsDblClick(int row)
{
    if (row < 0)
        return;
    FSelection.RemoveMod(FView, row);
    SortAvailableMods();
}

void TZULGameRoomEdit::ModsSelectItem(const std::string &list, int row)
{
    if (row < 0) {
        ClearAddOnDetails();
        return;
    }
    // Only one list keeps a selection. EditModBtnClick relies on that when it takes an index in
    // AvailableMods as the sign of where the add-on was chosen.
    const std::string other = list == "AvailableMods" ? "SelectedMods" : "AvailableMods";
    if (FView.ItemIndex(other) >= 0)
        FView.SetItemIndex(other, -1);
    TZULViewItems items = FView.Items(list);
    if (static_cast<size_t>(row) < items.size())
        ShowAddOnDetails(RowID(items[static_cast<size_t>(row)]));
}

TKEZData *TZULGameRoomEdit::SelectedGameMod() const
{
    // Looked up by ID at each use instead of keeping a pointer, because a refresh can replace the
    // records. Null when no game or ID is set or the record is gone.
    return FCurrentGame && !FSelectedGameModID.empty() ? FCurrentGame->GetCustomObjectByID(FSelectedGameModID)
                                                       : nullptr;
}

void TZULGameRoomEdit::ShowAddOnDetails(const std::string &id)
{
    FSelectedGameModID = id;
    TKEZData *mod = SelectedGameMod();
    if (!mod) {
        ClearAddOnDetails();
        return;
    }
    FView.SetText("ModDescription", mod->GetStringValue("description"));
    const std::string author = mod->GetStringValue("author");
    FView.SetText("ModDetailsCaptionPanel", author.empty()
                                                ? fmt::sprintf(" %s", mod->GetStringValue("name"))
                                                : fmt::sprintf(" %s by %s", mod->GetStringValue("name"), author));
    const bool own = mod->GetBoolValue("is_owner");
    FView.SetEnabled("EditModBtn", own);
    FView.SetEnabled("DeleteModBtn", own);
    FView.SetEnabled("RateModBtn", true);
    // AvgRating is kept in hundredths: 437 shows as 4.37. Dividing by 100.0 keeps the decimals an
    // integer division would drop.
    FView.SetText("RateModBtn", fmt::sprintf("%.2f", mod->GetIntValue("AvgRating") / 100.0));
    FView.SetProperty("RateModBtnHint", "Rate this game add-on or view its reviews");
    FView.SetEnabled("pmiModReviews", mod->GetIntValue("RatingCount") > 0);
}

void TZULGameRoomEdit::ClearAddOnDetails()
{
    FView.SetText("ModDetailsCaptionPanel", "");
    FView.SetText("ModDescription", "");
    for (const char *name : {"EditModBtn", "RateModBtn", "DeleteModBtn"})
        FView.SetEnabled(name, false);
    FView.SetText("RateModBtn", "0.00");
    // With the ID empty, SelectedGameMod returns null and the edit, delete and rate handlers do
    // nothing.
    FSelectedGameModID.clear();
}

void TZULGameRoomEdit::SelectModByID(const std::string &id, bool inAvailable)
{
    const char *list = inAvailable ? "AvailableMods" : "SelectedMods";
    TZULViewItems items = FView.Items(list);
    // When the ID is not found, for instance because a filter now hides the add-on, the selection
    // is left as it is.
    for (size_t i = 0; i < items.size(); ++i)
        if (RowID(items[i]) == id) {
            FView.SetItemIndex(list, static_cast<int>(i));
            return;
        }
}

void TZULGameRoomEdit::AddModBtnClick()
{
    if (!FCurrentGame || !OnEditAddOn || !OnEditAddOn(dmAdd, nullptr))
        return;
    FClient.SaveGameCustomObjects(FCurrentGame->ID());
    // The records are read again; the user's choice so far stays.
    std::vector<std::string> ids = SelectedIDs();
    FillAddOnLists(&ids);
}

void TZULGameRoomEdit::EditModBtnClick()
{
    TKEZData *mod = SelectedGameMod();
    if (!mod || !OnEditAddOn)
        return;
    // Both are noted before the lists are rebuilt, as that replaces the rows; afterwards they
    // bring back the row and its details.
    const bool inAvailable = FView.ItemIndex("AvailableMods") >= 0;
    const std::string id = FSelectedGameModID;
    if (!OnEditAddOn(dmEdit, mod))
        return;
    FClient.SaveGameCustomObjects(FCurrentGame->ID());
    std::vector<std::string> ids = SelectedIDs();
    FillAddOnLists(&ids);
    SelectModByID(id, inAvailable);
    ShowAddOnDetails(id);
}

void TZULGameRoomEdit::DeleteModBtnClick()
{
    if (!SelectedGameMod() || !Message("Are you sure?", mtConfirmation))
        return;
    Status("Deleting...");
    const std::string id = FSelectedGameModID;
    std::vector<std::string> ids = SelectedIDs();
    // Decided from the choice before DeleteMod runs. A selected add-on needs a full rebuild, one
    // that was merely available is just taken out of its list.
    const bool wasSelected = std::find(ids.begin(), ids.end(), id) != ids.end();
    std::string error;
    if (!FSelection.DeleteMod(id, error)) {
        Status("");
        Message(error, mtError);
        return;
    }
    if (wasSelected) {
        // The count against the game's limits follows the smaller choice.
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        FillAddOnLists(&ids);
    } else {
        TZULViewItems items = FView.Items("AvailableMods");
        items.erase(std::remove_if(items.begin(), items.end(), [&](const TZULViewItem &i) { return RowID(i) == id; }),
                    items.end());
        FView.SetItems("AvailableMods", std::move(items));
    }
    ClearAddOnDetails();
    Status("");
}

void TZULGameRoomEdit::RefreshModsBtnClick()
{
    if (!FCurrentGame)
        return;
    Status("Refreshing mods...");
    if (FClient.GetGameCustomObjects(FCurrentGame->ID(), true)) {
        // The choice is reset too: a new room loses its selected add-ons, an edited room goes back
        // to those stored in it.
        LoadAddOnLists(false, true);
        // The records shown before were replaced.
        ClearAddOnDetails();
    }
    Status("");
}

void TZULGameRoomEdit::RateModClick()
{
    TKEZData *mod = SelectedGameMod();
    if (!mod)
        return;
    // Showing the details again reads the record anew, so a changed average appears on the button.
    if (FClient.DisplayRateMod(*mod))
        ShowAddOnDetails(FSelectedGameModID);
    else
        Message(FClient.Status().description, mtError);
}

void TZULGameRoomEdit::ModReviewsClick()
{
    TKEZData *mod = SelectedGameMod();
    if (!mod)
        return;
    // Status texts from the client reach this dialog's own line through the lambda.
    if (!FClient.DisplayModReviews(*mod, [this](const std::string &s) { Status(s); }))
        Message(FClient.Status().description, mtError);
}

} // namespace zul
