// The game room editor's rules: creating a room or editing one, with its
// game, player maximum, server or peer-to-peer relay, voice codec, flags,
// password, game options and add-on selection, and the room record sent on
// OK. The dialog holds one and passes itself as the controls:
//   page "Setup": "RoomName", "Games", "MaxPlayersLabel", "MaxPlayers",
//     "GameRoomLobbyAnnounce", "GameRoomDiscordAnnounce", "IsP2P", "AllowAC",
//     "ServerLabel", "btnRefreshServers", "Servers", "ServerOptionsPanel"
//     (with "MakePermanent", "AllowFriends", "AutoLaunch",
//     "AllowMaxNodesChange", "ACCodecLabel", "ACCodecs",
//     "ACCodecQualityLabel", "ACCodecQualities", "ACBitRateLabel"),
//     "PrivateBox" (with "PasswordLabel", "Password", "RoomAllowFriends");
//   pages "tsOptions" (the option rows of OptionsArea) and "tsAddOns" (the
//     add-on lists and filters of TZULAddOnSelection, "ModDescription",
//     "ModDetailsCaptionPanel", "RateModBtn", "EditModBtn", "DeleteModBtn",
//     "pmiModReviews" and the property "RateModBtnHint");
//   "StatusBar", "btnOk".
// Combo entries carry their objects: std::shared_ptr<TZULGame> in "Games",
// std::shared_ptr<TZULAvailableServer> in "Servers" (none for "I will be the
// server"), TZULAudioChatCodec * and TZULAudioChatCodecQuality * in the codec
// lists. GUI thread only, but for the ping completion, which only queues.
#pragma once

#include "core/addonselect.h"
#include "core/clientviews.h"
#include "service/gameroomoptionpanel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class TZULAudioChatCodec;
class TZULAudioChatCodecQuality;
class TZULAvailableServer;
class TZULClient;
class TZULGame;
class TZULGameRoom;

// The room name offered for a new room: the setting when it is set, else
// "<display name>'s Room" ("Chris' Room" for a name ending in s or S).
std::string DefaultGameRoomName(const std::string &setting, const std::string &displayName);

class TZULGameRoomEdit {
public:
    TZULGameRoomEdit(TZULClient &client, TZULControlsView &view);
    ~TZULGameRoomEdit();
    TZULGameRoomEdit(const TZULGameRoomEdit &) = delete;
    TZULGameRoomEdit &operator=(const TZULGameRoomEdit &) = delete;

    // --- What the opener sets --------------------------------------------
    void SetDataMode(TDataMode mode);
    TDataMode DataMode() const { return FDataMode; }
    void SetGames(const std::vector<std::shared_ptr<TZULGame>> &games);
    void SetSelectedGame(const std::shared_ptr<TZULGame> &game);
    // Edit mode: loads the room into the controls.
    void SetGameRoom(const std::shared_ptr<TZULGameRoom> &room);
    // Edit mode: the edited room; create mode: the new room after OK.
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }
    void SetServerFilter(int filter) { FServerFilter = filter; }
    void SetCurrentServerID(const std::string &id) { FCurrentServerID = id; }
    // The control that takes the focus when the dialog shows.
    std::string FirstFocus() const { return FDataMode == dmEdit ? "MaxPlayers" : "Games"; }

    // --- Page "Setup" -----------------------------------------------------
    void GamesChange();
    void MaxPlayersChange();
    void IsP2PClick();
    void AllowACClick() { MaxPlayersChange(); }
    void ServerChange();
    void MakePermanentClick();
    void AutoLaunchClick();
    void ACCodecsChange();
    void ACCodecQualitiesChange();
    void PasswordChange();
    // Enables OK when the record is complete.
    void DataChange();
    // Fetches and pings the servers again; the server list follows when the
    // pings are done (through the GUI event queue).
    void RefreshServersClick();
    bool RefreshingServers() const { return FRefreshingServers; }

    // OK: sends the room; false (with the service's text shown) keeps the
    // dialog open.
    bool Ok();

    const std::shared_ptr<TZULGame> &CurrentGame() const { return FCurrentGame; }
    int CurrentMaxPlayers() const { return FCurrentMaxPlayers; }
    const TZULAudioChatCodec *CurrentAC() const { return FCurrentAC; }
    const TZULAudioChatCodecQuality *CurrentACQuality() const { return FCurrentACQuality; }

    // --- Page "Options" ------------------------------------------------------
    TGameRoomOptionArea &OptionsArea() { return FOptionsArea; }

    // --- Page "Add-Ons" ------------------------------------------------------
    // keepSelection: the selected list stays (filters); clearSelection: it
    // starts empty (a game change, a refresh). In edit mode without
    // keepSelection the room's own selection is loaded.
    void LoadAddOnLists(bool keepSelection, bool clearSelection);
    void AvailableModsDblClick(int row);
    void SelectedModsDblClick(int row);
    void MoveModFileUpClick() { FSelection.MoveSelected(FView, -1); }
    void MoveModFileDownClick() { FSelection.MoveSelected(FView, 1); }
    // A row of one list became current (-1: none).
    void ModsSelectItem(const std::string &list, int row);
    void ShowAddOnDetails(const std::string &id);
    void ClearAddOnDetails();
    // A click on a column of the available list.
    void AvailableModsColumnClick(int column);
    void AddModBtnClick();
    void EditModBtnClick();
    void DeleteModBtnClick();
    void RefreshModsBtnClick();
    void RateModClick();
    void ModReviewsClick();
    // The add-on shown in the details; null when none.
    TKEZData *SelectedGameMod() const;
    const std::string &SelectedGameModID() const { return FSelectedGameModID; }

    // Message boxes; confirmations answer true for Yes. Unset: information
    // and errors go to the client's message box, questions answer No.
    std::function<bool(const std::string &msg, TZULMsgDlgType type)> OnMessage;
    // The status bar text, to be shown at once.
    std::function<void(const std::string &text)> OnStatus;
    // The add-on editor (gameMod null to add); true for OK. Unset: nothing
    // opens.
    std::function<bool(TDataMode mode, TKEZData *gameMod)> OnEditAddOn;

private:
    bool Message(const std::string &msg, TZULMsgDlgType type);
    void Status(const std::string &text);
    bool MustWait() const;
    bool IsEditedRoomServer() const;
    bool LocalServerChosen() const;
    void HideServerOptions();
    void ApplyP2PState();
    void UpdatePrivateBox();
    void FillServers();
    void FillCodecs(int maxCodecId);
    void ServerFlags(const std::shared_ptr<TZULAvailableServer> &previous, bool listed);
    void HandlePingAllComplete();
    // The add-on lists from the chosen ids (null: the selected list as it
    // is).
    void FillAddOnLists(const std::vector<std::string> *selection);
    std::vector<std::string> SelectedIDs() const;
    void SortAvailableMods();
    void SelectModByID(const std::string &id, bool inAvailable);

    TZULClient &FClient;
    TZULControlsView &FView;
    TDataMode FDataMode = dmNone;
    std::shared_ptr<TZULGame> FCurrentGame;
    std::shared_ptr<TZULGameRoom> FGameRoom;
    int FCurrentMaxPlayers = 0;
    bool FCurrentAllowAC = true;
    bool FCurrentIsP2P = false;
    std::string FCurrentServerID;
    std::shared_ptr<TZULAvailableServer> FCurrentAvailableServer;
    TZULAudioChatCodec *FCurrentAC = nullptr;
    TZULAudioChatCodecQuality *FCurrentACQuality = nullptr;
    bool FRefreshingServers = false;
    int FServerFilter = 0;
    TGameRoomOptionArea FOptionsArea;

    // The add-on choice follows the rules of a user game's add-on choice;
    // the room's selection is held as a user game of the room's game.
    TZULAddOnSelection FSelection;
    std::string FSelectedGameModID;
    int FListColumnIndex = 0;
    bool FListSortAscending = true;

    // Cleared when the editor goes, so a late ping completion does nothing.
    std::shared_ptr<int> FAlive;
};

} // namespace zul
