// The one client object of the process. It is itself the service API client
// (session, caches and status) and adds the client's life cycle, the chat
// connection and the service's notices, game rooms, servers, user games and
// profiles, the add-on cache and the dialogs it opens.
//
// Presentation is reached through virtual operations and view interfaces
// (core/clientviews.h) whose defaults show nothing; the application shell
// overrides them with its windows, tests with recording fakes.
//
// The class is declared here in one piece; its methods live in one source
// file per family: client.cpp (life cycle, start-up, login, data files,
// running games, themes), client_chat.cpp (chat connection, notices, friends
// and invitations, chat user lists), client_rooms.cpp (game rooms, servers,
// dialogs and web links), client_games.cpp (user games and profiles, add-on
// cache, option controls, DOSBox settings forms, user game view).
#pragma once

#include "core/buildsettings.h"
#include "core/clientconfig.h"
#include "core/clientviews.h"
#include "service/zuljovclient.h"

#include <memory>
#include <string>

namespace zul {

class TZULClient : public TZULJOVClient {
public:
    // protoCmd: the start-up "zul://" link or empty; autoStart: a start
    // with the desktop session. build: where the service is and who the
    // client is; paths: the folders (the user's profile, the program
    // folder); tests pass temporary ones.
    TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build = LoadBuildSettings(),
               const TZULClientConfigPaths &paths = {});
    ~TZULClient() override;
    TZULClient(const TZULClient &) = delete;
    TZULClient &operator=(const TZULClient &) = delete;

    // ======================================================================
    // Life cycle, start-up, login, data files, running games, themes
    // ======================================================================
public:
    TZULClientConfig &Config() { return *FConfig; }
    const TZULBuildSettings &BuildSettings() const { return FBuild; }

private:
    TZULBuildSettings FBuild;
    TZULClientConfigPaths FPaths;
    std::unique_ptr<TZULClientConfig> FConfig;

public:
    // (life cycle: end)

    // ======================================================================
    // Chat connection, notices, friends and invitations, chat user lists
    // ======================================================================
public:
    // (chat: end)

    // ======================================================================
    // Game rooms, servers, dialogs and web links
    // ======================================================================
public:
    // (rooms: end)

    // ======================================================================
    // User games and profiles, add-on cache, option controls, DOSBox forms
    // ======================================================================
public:
    // --- Game profiles ------------------------------------------------------
    // The account's "user.conf" ([User] DefaultUserProfile and
    // LastUserProfile) in its folder under ~/.zulclient/users/.
    std::string UserConfFileName();
    // Chooses the working profile after a login: the last used one (with
    // [Login] LoadLastUserProfile on and one recorded), else the default
    // one; the first profile when that one does not exist.
    void LoadDefaultUserProfile();
    // Marks the profile as the default and records it in "user.conf";
    // False when the file could not be written (the mark is set anyway).
    bool SetDefaultUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Records the profile as the last used one; False when the file could
    // not be written.
    bool SetLastUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Selects the profile in the main window's "UserProfiles" and runs its
    // change handler.
    void SwitchToUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Fills a combo with the user's profiles (none while logged out).
    void AddUserProfilesToComboBox(TZULControlsView &view, const std::string &comboBox);
    void ShowUserProfiles();

    // --- User games ----------------------------------------------------------
    // The add dialog for a game of the catalogue; userGame receives the new
    // user game, or null when none was saved.
    void AddUserGame(std::shared_ptr<TZULUserGame> &userGame, int gameId);
    // The edit dialog; then the information list is refreshed.
    void EditUserGame(const std::shared_ptr<TZULUserGame> &userGame);
    // The user game's row in the main window's "MyGames", searched from the
    // last row; -1 when none.
    int GetUserGameListItem(const TZULUserGame *userGame);
    // The DOSBox user folders for SoundFonts and GL shaders, created when
    // missing and opened in the file manager.
    bool OpenSoundFontsFolder();
    bool OpenUserGLShadersFolder();
    std::string DOSBoxUserFolder(const std::string &subFolder);

    // --- DOSBox settings on the user game form and the profile editor --------
    // From the selected profile (useProfile) or the built-in defaults;
    // resetting: the option combos hold their entries already.
    void SetUserGameFormDOSBoxSettingsToDefault(TZULControlsView &f, bool resetting, bool useProfile);
    // From a user game's settings into a new user game form.
    void SetUserGameFormDOSBoxSettings(TZULControlsView &f, const TZULUserGame &userGame);
    // The profile editor of the main window from a profile's settings;
    // changing: the option combos hold their entries already.
    void SetUserProfileFormDOSBoxSettings(TZULControlsView &parentForm, const TZULUserProfile &profile,
                                          bool changing);
    void SetUserProfileFormDOSBoxSettingsToDefault(TZULControlsView &parentForm);
    // Reads the DOSBox controls back into data's "DOSBoxSettings" (the
    // forms' save): an option combo gives its selected entry's "Value".
    void StoreUserGameFormDOSBoxSettings(TZULControlsView &f, TKEZData &data);
    void StoreUserProfileFormDOSBoxSettings(TZULControlsView &parentForm, TKEZData &data);
    void DisableUserGameDOSBoxControls(TZULControlsView &f);
    void DisableUserProfileDOSBoxControls(TZULControlsView &parentForm);
    // An option-list combo for the reset actions.
    void setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                          bool hasDefault, bool resetting, bool useProfile, const std::string &value);
    // An option-list combo filled from a stored value.
    void setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                          const std::string &value, bool changing);

    // --- User game information list -----------------------------------------
    void UpdateUserGameInfo(const std::shared_ptr<TZULUserGame> &userGame, TUserGameInfoType gameInfoType);

    // --- Add-on cache ----------------------------------------------------------
    using TZULBuildCacheProgressEvent =
        std::function<void(TZULClient &sender, int index, int count, TKEZData &data)>;
    // The cache root: [General] GameCustomPath when it names an existing
    // folder, else ~/.zulclient/conf/custom/.
    std::string GetCustomPath();
    // The archives and extracted files of a game.
    std::string GetGameCustomPath(int gameId);
    // The marker files of a game's add-ons (cache root + "cache/<id>/").
    std::string GetCustomMarkerPath(int gameId);
    // The folder of the per-game add-on lists, always in the profile.
    std::string GetCustomListPath();
    std::string GetCustomCacheConfFileName();
    bool CustomCacheExists(const std::string &customObjectId, int gameId);
    bool CustomHashExists(const std::string &customObjectId, int gameId);
    bool CustomCopiedExists(const std::string &customObjectId, int gameId);
    // The recorded MD5 of the archive; "" when none.
    std::string GetCustomHash(const std::string &customObjectId, int gameId);
    // Records what an archive holds (full paths inside the game add-on
    // folder) and its MD5; True when a listed file is missing, so the
    // archive still has to be extracted. Files of blocked kinds are deleted
    // and left out.
    bool UpdateCustomCache(const std::string &customObjectId, int gameId, const std::string &zipFilename,
                           std::vector<std::string> extractedFiles);
    // Deletes the files the cache marker lists (the archive too), then the
    // marker.
    void DeleteCustomCache(const std::string &customObjectId, int gameId);
    void DeleteCustomHash(const std::string &customObjectId, int gameId);
    // Builds or rebuilds the cache from the service's list of add-ons.
    void BuildCustomCache(bool force, const TZULBuildCacheProgressEvent &onProgress = {});
    // Copies an add-on's cached files into a game folder, moving displaced
    // game files aside; gameMod is the selection ("Type", "Folder").
    bool CopyCustomFiles(const std::string &customObjectId, const TZULGame &game, const std::string &gamePath,
                         TKEZData &gameMod);
    // Whether an earlier copy is still complete (in gamePath, where the game
    // may have moved); an incomplete one is undone.
    bool ValidateCustomCopied(const std::string &customObjectId, int gameId, const std::string &gamePath);
    // Removes the copied files and puts displaced game files back.
    void DeleteCustomCopied(const std::string &customObjectId, int gameId);
    // The add-on list of a game, through its list file.
    std::string GameCustomObjectsFileName(int gameId);
    bool GetGameCustomObjects(int gameId, bool forceDownload);
    bool SaveGameCustomObjects(int gameId);

    // --- Add-on list views -------------------------------------------------------
    // Items carry a record (std::shared_ptr<TKEZData>) with "id",
    // "downloaded" and "needs_update"; the main window's game list items
    // carry one whose "game" is the game's ID.
    void AddCustomObjectToList(TKEZData &gameMod, TZULControlsView &view, const std::string &list,
                               const TZULGame &game, int index);
    void UpdateCustomObjectListItem(TKEZData &gameMod, int item, TZULControlsView &view, const std::string &list,
                                    const TZULGame &game);
    int GetGameModListItem(TZULControlsView &view, const std::string &list, TKEZData &gameMod);
    int GetGameCustomObjectListItem(TZULControlsView &view, const std::string &list, int gameId);
    int GetSelectedModFileCount(TZULControlsView &view, const std::string &list, int objectType,
                                const TZULGame &game);
    bool GetSelectedModStandalone(TZULControlsView &view, const std::string &list, const TZULGame &game);
    int GetSelectedObjectTypeCount(TZULControlsView &view, const std::string &list, int objectType,
                                   const TZULGame &game);
    // The reviews and rating dialogs; status shows and clears the status
    // line while the reviews are fetched.
    bool DisplayModReviews(TKEZData &gameMod, const std::function<void(const std::string &)> &status = {});
    bool DisplayRateMod(TKEZData &gameMod);

protected:
    // Presentation hooks of the games family; the defaults show nothing.
    // The main window's games and profiles parts, or null.
    virtual TZULGamesMainView *GamesMainView() { return nullptr; }
    // New dialogs; null: no dialog (counts as cancelled).
    virtual std::unique_ptr<TZULUserGameFormView> CreateUserGameForm() { return nullptr; }
    virtual std::unique_ptr<TZULModReviewsView> CreateModReviewsForm() { return nullptr; }
    virtual std::unique_ptr<TZULModRateView> CreateModRateForm() { return nullptr; }
    // Colours a dialog before it is filled.
    virtual void ApplyGamesFormColors(TZULControlsView &) {}
    // A start-up status line (splash window and system log).
    virtual void SetGamesSplashStatus(const std::string &) {}
    // A message box with the system's text.
    virtual void ShowGamesMessage(const std::string &) {}
    // The number of monitors the DOSBox display choice offers.
    virtual int MonitorCount() { return 1; }
    // Opens a folder in the desktop's file manager.
    virtual bool OpenFolderInShell(const std::string &folder);

private:
    std::string GamesProfileDir() const;
    std::string GamesConfDir() const;
    std::string CustomMarkerFile(const std::string &customObjectId, int gameId, const char *suffix);
    void FillUserGameIPXWrapperPage(TZULControlsView &f, const TZULUserGame *userGame);
    void FillDOSBoxControls(TZULControlsView &f, const TDOSBoxSettings &settings, bool profileEditor,
                            bool changing, bool userGameHandlers);
    void StoreDOSBoxControls(TZULControlsView &f, TKEZData &data, bool profileEditor);
    void AddUserGameSettingsInfo(TZULControlsView &view, TZULViewItems &rows, const TZULUserGame &userGame);
    void AddUserGameStatsInfo(TZULViewItems &rows, const TZULUserGame &userGame, bool multiplayer);

public:
    // (games: end)

private:
    // Set-up and tear-down of each family, called by the constructor and the
    // destructor (client.cpp) in this order; each family's file defines its
    // own pair.
    void InitChat();
    void DoneChat();
    void InitRooms();
    void DoneRooms();
    void InitGames();
    void DoneGames();
};

} // namespace zul
