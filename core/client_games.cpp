// User games and game profiles: the working profile after a login and the
// account's "user.conf", the profile combos, the add and edit dialogs of a
// user game, and the DOSBox user folders.
#include "core/client.h"

#include "core/clientlaunchhost.h"

#include "core/client_games_util.h"
#include "foundation/KEZUtils.h"
#include "platform/ini.h"

#include <filesystem>

namespace zul {

// Moves a user's profiles and games between the account, user.conf and the named controls of the
// main window and its dialogs. After a login a profile is picked from user.conf, then selected in
// the "UserProfiles" combo, whose items must already hold the same profile objects, since they are
// matched by pointer. The combo's change handler then carries the switch on. The add and edit
// dialogs work alike: a form is filled, handlers are run at fixed points so that later values win,
// and the form is shown modally. The folders used here hang off one profile directory.
void TZULClient::PrepareAddOnCache()
{
    // Game folders that a launch killed with the client left changed get
    // their files back before anything else reads them.
    if (FLaunchHost)
        ReplayUnfinishedLaunches(FLaunchHost->LauncherSettings());
    // Not forced: the build returns at once when its conf file records a finished cache and asks
    // for no rebuild. It comes after the replay because that has to see the game folders first.
    BuildCustomCache(false);
}

// A directory set in FPaths wins over the system's user profile directory. The path is normalized
// with a trailing separator, which the callers rely on, as they append names such as
// ".zulclient/conf/" directly.
std::string TZULClient::GamesProfileDir() const
{
    return NormalizePath(FPaths.ProfileDir.empty() ? UserProfileDir() : FPaths.ProfileDir, true);
}

std::string TZULClient::GamesConfDir() const { return GamesProfileDir() + ".zulclient/conf/"; }

bool TZULClient::OpenFolderInShell(const std::string &folder) { return ShellOpen(folder); }

// ---------------------------------------------------------------------------
// Game profiles

std::string TZULClient::UserConfFileName()
{
    // The account's ID is part of the path, so accounts on one machine keep separate settings: ID
    // 42 gives .zulclient/users/42/user.conf under the profile directory.
    return NormalizePath(GamesProfileDir() + ".zulclient/users/" + std::to_string(Account().ID()), true) +
           "user.conf";
}

// Picks the profile in this order: the last used one if the configuration asks for it and one is
// recorded, else the recorded default, else the first in the list. With no user or an empty list
// nothing is selected, yet the splash status still moves on.
void TZULClient::LoadDefaultUserProfile()
{
    SetGamesSplashStatus("Loading user game profile...");
    TIniFile conf(UserConfFileName());
    // 0 stands for "none recorded" in both values, which is why the tests below ask for a number
    // above 0.
    int defaultProfile = conf.ReadInteger("User", "DefaultUserProfile", 0);
    int lastProfile = conf.ReadInteger("User", "LastUserProfile", 0);

    std::shared_ptr<TZULUserProfile> candidate;
    TZULUser *user = User();
    if (user) {
        // A recorded last profile that is gone does not fall back to the
        // default one: the first profile is taken then.
        if (lastProfile > 0 && Config().LoadLastUserProfile)
            candidate = user->GetProfile(lastProfile);
        else if (defaultProfile > 0)
            candidate = user->GetProfile(defaultProfile);
        if (!candidate) {
            // The lock spans both the count and the read of the first entry, so the list can't be
            // emptied between the two.
            TKEZListLock lock(user->Profiles());
            if (user->Profiles().Count() > 0)
                candidate = user->Profiles()[0];
        }
    }
    if (candidate) {
        // The main view gets the profile before SwitchToUserProfile runs the combo's handler, so
        // the handler already finds it as the current one.
        if (TZULMainView *main = MainWindow())
            main->SetCurrentProfile(candidate);
        // Marks the profile in memory only; user.conf keeps the default it had.
        candidate->SetIsDefault(true);
        SwitchToUserProfile(candidate);
    }
    SetGamesSplashStatus("User game profile loaded.");
}

// The result tells whether user.conf was written. The marks in memory change even when the write
// fails, so the running client and the file can differ after false. A null profile changes
// nothing.
bool TZULClient::SetDefaultUserProfile(const std::shared_ptr<TZULUserProfile> &profile)
{
    if (!profile)
        return false;
    if (TZULUser *user = User()) {
        // The old mark is cleared before the new one is set. In the other order, choosing a new
        // default could end with the loop clearing the mark just given.
        TKEZListLock lock(user->Profiles());
        for (const auto &p : user->Profiles()) {
            if (p->IsDefault()) {
                p->SetIsDefault(false);
                break;
            }
        }
    }
    TIniFile conf(UserConfFileName());
    bool written = conf.WriteInteger("User", "DefaultUserProfile", profile->ID());
    profile->SetIsDefault(true);
    return written;
}

// Records the profile for the next login and touches no state in memory. LoadDefaultUserProfile
// uses the value only when LoadLastUserProfile is on in the configuration.
bool TZULClient::SetLastUserProfile(const std::shared_ptr<TZULUserProfile> &profile)
{
    if (!profile)
        return false;
    TIniFile conf(UserConfFileName());
    return conf.WriteInteger("User", "LastUserProfile", profile->ID());
}

// Selects the profile in the main window's combo and runs the change handler by hand. Profiles are
// compared as pointers, not by ID, so a second object for the same profile isn't found.
void TZULClient::SwitchToUserProfile(const std::shared_ptr<TZULUserProfile> &profile)
{
    TZULMainView *main = MainWindow();
    if (!main)
        return;
    TZULViewItems items = main->Items("UserProfiles");
    int index = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        // The pointer form of any_cast gives null for an item that holds something else, where the
        // reference form would throw.
        auto *p = std::any_cast<std::shared_ptr<TZULUserProfile>>(&items[i].Object);
        if (p && *p == profile) {
            index = static_cast<int>(i);
            break;
        }
    }
    // A profile that isn't in the combo leaves -1, which clears the selection; the handler runs in
    // that case too and has to cope with no item.
    main->SetItemIndex("UserProfiles", index);
    main->RunHandler("UserProfilesChange");
}

// Also serves to empty the combo: without a login or a user the item list stays empty and replaces
// the old one.
void TZULClient::AddUserProfilesToComboBox(TZULControlsView &view, const std::string &comboBox)
{
    TZULViewItems items;
    TZULUser *user = User();
    if (LoggedIn() && user) {
        TKEZListLock lock(user->Profiles());
        // The item carries the profile itself, which keeps it alive while listed and lets
        // SwitchToUserProfile find it again by pointer.
        for (const auto &p : user->Profiles())
            items.push_back({p->Name(), {}, p});
    }
    view.SetItems(comboBox, std::move(items));
    // Nothing is selected after a refill; the caller has to choose a profile afterwards.
    view.SetItemIndex(comboBox, -1);
}

void TZULClient::ShowUserProfiles()
{
    if (TZULMainView *main = MainWindow())
        main->SetText("MainTabs", "MainGameProfilesSheet");
}

// ---------------------------------------------------------------------------
// User games

namespace {

// Whether a profile's default configuration type admits a game: type 1
// admits every game, a higher type the games that have it, anything else
// none.
bool ConfigTypeAdmits(int defaultType, const TZULGame &game)
{
    if (defaultType == 1)
        return true;
    // Type 0, which the add dialog passes when no profile is selected, fails both tests, so no
    // game is offered then.
    return defaultType > 1 && game.HasConfigType(defaultType);
}

TZULViewItems RateItems(const std::string *names, size_t count)
{
    TZULViewItems items;
    for (size_t i = 0; i < count; ++i)
        items.push_back({names[i], {}, {}});
    return items;
}

} // namespace

// A null user game fills the page with the values for a new game: everything off and both rates at
// 0, except the Windows 95 broadcast option, which starts on.
void TZULClient::FillUserGameIPXWrapperPage(TZULControlsView &f, const TZULUserGame *userGame)
{
    const TIPXWrapperSettings *s = userGame ? &userGame->IPXWrapperSettings() : nullptr;
    f.SetChecked("IPXCoalescePackets", s ? s->CoalescePackets() : false);
    f.SetChecked("IPXWindows95BroadcastBug", s ? s->Windows95BroadcastBug() : true);
    // Items go in before the index, as the index points into them.
    f.SetItems("IPXRateLimitPackets", RateItems(IPXWrapperPacketRateNames.data(), IPXWrapperPacketRateNames.size()));
    f.SetItemIndex("IPXRateLimitPackets", GamesItemIndexOrNone(s ? s->RateLimitPackets() : 0,
                                                               IPXWrapperPacketRateNames.size()));
    f.SetItems("IPXRateLimitData", RateItems(IPXWrapperDataRateNames.data(), IPXWrapperDataRateNames.size()));
    f.SetItemIndex("IPXRateLimitData",
                   GamesItemIndexOrNone(s ? s->RateLimitData() : 0, IPXWrapperDataRateNames.size()));
    f.SetChecked("IPXLogging", s ? s->Logging() : false);
    f.SetChecked("IPXLogDebug", s ? s->LogDebug() : false);
    f.SetChecked("IPXLogWinSock", s ? s->LogWinSock() : false);
    f.SetChecked("IPXLogProfileCounters", s ? s->LogProfileCounters() : false);
}

// The result comes back through userGame. It is cleared first, so a form that can't be created
// leaves null, as does a dialog that closes without giving the form a user game.
void TZULClient::AddUserGame(std::shared_ptr<TZULUserGame> &userGame, int gameId)
{
    userGame = nullptr;
    std::unique_ptr<TZULUserGameFormView> form = CreateUserGameForm();
    if (!form)
        return;
    ApplyGamesFormColors(*form);
    form->SetCaption("Add Game");
    form->SetVisible("Games", true);
    form->SetDataMode(dmAdd);
    form->SetUserGame(nullptr);

    std::shared_ptr<TZULUserProfile> profile = SelectedProfile();
    int defaultType = profile ? profile->DefaultGameConfigTypeID() : 0;
    // A default type of 1 offers just the first configuration type, already chosen. For other
    // values the type list isn't filled here.
    if (defaultType == 1) {
        TKEZListLock lock(GameConfigTypes());
        if (auto first = GameConfigTypes()[0]) {
            form->SetItems("ConfigTypes", {{first->Name(), {}, first}});
            form->SetItemIndex("ConfigTypes", 0);
        }
    }

    TZULViewItems games;
    int selected = -1;
    {
        // The lock ends with this block, before the handler and the modal dialog run, so the
        // catalogue isn't held while the user is choosing.
        TKEZListLock lock(Games());
        for (const auto &game : Games()) {
            if (!game->IsActive() || !ConfigTypeAdmits(defaultType, *game))
                continue;
            // A game the profile already has is left out, even when it is the one asked for by
            // gameId; then selected stays -1 and the handler isn't run.
            if (profile && profile->GameExistsByGameID(game->ID()))
                continue;
            // The index counts the games kept so far, not the place in the catalogue. With an
            // inactive game first, then B, then the wanted C, B takes 0 and C gets 1.
            if (game->ID() == gameId)
                selected = static_cast<int>(games.size());
            games.push_back({game->Name(), {}, game});
        }
    }
    form->SetItems("Games", std::move(games));
    form->SetItemIndex("Games", selected);
    if (selected >= 0)
        form->RunHandler("GamesChange");

    // Filled after the game's handler ran, so every letter is offered.
    form->SetItems("VirtualCD", GamesLetterItems('D', 'Z'));
    form->SetItems("DisplayNumber", GamesNumberItems(MonitorCount()));

    SetUserGameFormDOSBoxSettingsToDefault(*form, false, true);
    FillUserGameIPXWrapperPage(*form, nullptr);

    form->ShowModal();
    userGame = form->UserGame();
}

// A null user game is ignored. If the form can't be created the dialog is skipped, but the game's
// information is still refreshed at the end.
void TZULClient::EditUserGame(const std::shared_ptr<TZULUserGame> &userGame)
{
    if (!userGame)
        return;
    std::unique_ptr<TZULUserGameFormView> form = CreateUserGameForm();
    if (form) {
        // The game may be null, so the uses below test it first: the name is then empty, no types
        // are listed and the game-specific options are disabled.
        const std::shared_ptr<TZULGame> &game = userGame->Game();
        ApplyGamesFormColors(*form);
        form->SetCaption("Edit Game");
        form->SetText("GameNameLabel", game ? game->Name() : std::string());
        form->SetVisible("GameNameLabel", true);
        form->SetDataMode(dmEdit);
        form->SetUserGame(userGame);
        for (const char *button : {"btnConfigGame", "btnPlayGame"}) {
            form->SetVisible(button, true);
            form->SetEnabled(button, false);
        }

        // Configuration types of the game that the profile's default type
        // admits.
        std::shared_ptr<TZULUserProfile> profile = SelectedProfile();
        int defaultType = profile ? profile->DefaultGameConfigTypeID() : 0;
        TZULViewItems types;
        int typeIndex = -1;
        for (int i = 0; game && i < game->ConfigTypeCount(); ++i) {
            TZULGameGameConfigType *link = game->GetConfigType(i);
            const auto &type = link->GameConfigType();
            // Default type 1 keeps all types of the game, 3 keeps only the type with ID 3, and 0
            // keeps none.
            if (defaultType != 1 && !(defaultType > 1 && type->ID() == defaultType))
                continue;
            if (type->ID() == userGame->GameConfigTypeID() && typeIndex < 0)
                typeIndex = static_cast<int>(types.size());
            // A copy of the link, so a reload of the catalogue while the
            // dialog is open leaves the entry valid.
            types.push_back({type->Name(), {}, *link});
        }
        // Counted now because the list is moved into the form below.
        bool manyTypes = types.size() > 1;
        // A saved type that the profile doesn't admit falls back to the first one offered; with no
        // types at all the index stays -1.
        if (typeIndex < 0 && !types.empty())
            typeIndex = 0;
        form->SetItems("ConfigTypes", std::move(types));
        form->SetItemIndex("ConfigTypes", typeIndex);
        // Runs before the saved values are filled in, so whatever the handler changes in those
        // controls is overwritten by the user's own settings.
        form->RunHandler("ConfigTypesChange");
        form->SetEnabled("ConfigTypes", manyTypes);
        form->SetEnabled("ConfigTypeLabel", manyTypes);

        // General page.
        form->SetText("GamePath", userGame->Path());
        form->SetChecked("MountCD", userGame->MountCD());
        form->SetChecked("CDisISO", userGame->MountCDAsISO());
        form->SetText("LocalCDPath", userGame->LocalCD());
        form->SetItemIndex("CDDeviceNum", userGame->CDDeviceNum());

        TZULViewItems letters;
        // Without DOSBox the letters run from D to Z. With it they stop at X, and start at E
        // instead of D when the game's configuration file type is 6.
        if (!userGame->UseDOSBox())
            letters = GamesLetterItems('D', 'Z');
        else
            letters = GamesLetterItems(game && game->ConfigFileType() == 6 ? 'E' : 'D', 'X');
        // Stays -1, so no letter is shown as chosen, when the saved one isn't in the range
        // offered.
        int letterIndex = -1;
        for (size_t i = 0; i < letters.size(); ++i)
            if (letters[i].Text == userGame->VirtualCD())
                letterIndex = static_cast<int>(i);
        form->SetItems("VirtualCD", std::move(letters));
        form->SetItemIndex("VirtualCD", letterIndex);

        TZULViewItems displays = GamesNumberItems(MonitorCount());
        int displayIndex = -1;
        // The items hold numbers as text, so the saved display is compared as text. If no item
        // carries that number, for example with fewer monitors than before, nothing is selected.
        std::string display = std::to_string(userGame->DOSBoxSettings().Display());
        for (size_t i = 0; i < displays.size(); ++i)
            if (displays[i].Text == display)
                displayIndex = static_cast<int>(i);
        form->SetItems("DisplayNumber", std::move(displays));
        form->SetItemIndex("DisplayNumber", displayIndex);

        SetUserGameFormDOSBoxSettings(*form, *userGame);

        // Game specific options.
        form->SetEnabled("BuildMouseFix", game && game->AllowBuildMouseFix());
        form->SetEnabled("NoVerticalMouse", game && game->AllowNoVerticalMouse());
        form->SetEnabled("AutoRun", game && game->AllowAutoRun());
        form->SetEnabled("Use3DFX", game && game->Allow3DFX());
        form->SetChecked("BuildMouseFix", userGame->BuildMouseFix());
        form->SetChecked("NoVerticalMouse", userGame->NoVerticalMouse());
        form->SetChecked("AutoRun", userGame->AutoRun());
        form->SetChecked("Use3DFX", userGame->Use3DFX());
        // The state is read before it is set, as the click handler should run only on a real
        // change, like a click would.
        bool wasDOSBox = form->Checked("UseDOSBox");
        form->SetChecked("UseDOSBox", userGame->UseDOSBox());
        if (wasDOSBox != userGame->UseDOSBox())
            form->RunHandler("UseDOSBoxClick");

        // Comes after the click handler, so the handler can't undo what is disabled here.
        DisableUserGameDOSBoxControls(*form);

        form->SetVisible("IPXWrapperSheet", game && game->UseIPXWrapper());
        FillUserGameIPXWrapperPage(*form, userGame.get());

        const TDGVoodoo2Settings &glide = userGame->DGVoodoo2Settings();
        form->SetChecked("dgVoodoo2Enabled", glide.Enabled());
        form->SetChecked("dgVoodoo2DDraw", glide.DDraw());
        form->SetChecked("dgVoodoo2D3D", glide.D3D());
        form->SetChecked("dgVoodoo2Glide", glide.Glide());
        form->SetChecked("dgVoodoo2GlideNapalm", glide.GlideNapalm());

        form->ShowModal();
    }
    // Runs however the dialog was closed.
    UpdateUserGameInfo(userGame, gitSettings);
}

// Finds the row by the identity of the user game object, searching from the bottom. Gives -1 for a
// null game, a missing main window or a game that isn't listed.
int TZULClient::GetUserGameListItem(const TZULUserGame *userGame)
{
    TZULMainView *main = MainWindow();
    if (!main || !userGame)
        return -1;
    TZULViewItems items = main->Items("MyGames");
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        auto *g = std::any_cast<std::shared_ptr<TZULUserGame>>(&items[static_cast<size_t>(i)].Object);
        if (g && g->get() == userGame)
            return i;
    }
    return -1;
}

std::string TZULClient::DOSBoxUserFolder(const std::string &subFolder)
{
    // DOSBox Staging's own folder on Linux: ~/.config/dosbox/.
    return NormalizePath(GamesProfileDir() + ".config/dosbox/" + subFolder, true);
}

// The folder is created first, so that it can be opened before any sound font was put there. A
// failed creation isn't reported by itself; the result is that of opening the folder.
bool TZULClient::OpenSoundFontsFolder()
{
    std::string folder = DOSBoxUserFolder("soundfonts");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return OpenFolderInShell(folder);
}

// Works like OpenSoundFontsFolder, for the shaders: create if needed, then open.
bool TZULClient::OpenUserGLShadersFolder()
{
    std::string folder = DOSBoxUserFolder("glshaders");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return OpenFolderInShell(folder);
}

} // namespace zul
