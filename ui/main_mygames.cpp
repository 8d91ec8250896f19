// The "My Games" page of the main window: the active game profile, its user
// games, their runs and the completion of runs and room launches.
#include "ui/main.h"

#include "launch/clientlauncher.h"

#include "ui/dialogs/usergamecustom.h"

#include "core/client_games_util.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zul {

namespace {

// Builds the page that lists the active profile's user games and runs commands on the selected
// one. A choice in the profile combo goes through UserProfilesChange, which makes that profile the
// client's active one and refills the list. Each list row shares ownership of its user game, and
// MyGamesChange copies the selected row's game into FCurrentUserGame, which the buttons, menus and
// information panel work on. Code that changes the list or a combo blocks its signals and, where
// the selection must be read again, calls the change handler itself. Launches pass through
// StartRun, which disables commands until LauncherComplete enables them again.
std::shared_ptr<TZULUserGame> UserGameOf(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    // The any is kept in a local because the pointer form of any_cast points into it. That form
    // answers null instead of throwing when the item holds nothing or another type, so such a row
    // simply has no user game.
    const std::any object = item->data(0, Qt::UserRole).value<std::any>();
    const auto *game = std::any_cast<std::shared_ptr<TZULUserGame>>(&object);
    return game ? *game : nullptr;
}

// Level and points: a whole number with separators, empty when 0 or below
// (unless shown is set, for a newly added game that tracks statistics).
QString CountText(int64_t value, bool showZero)
{
    // With a value of 0 the result is empty, or a formatted 0 when showZero is set; -1 gives an
    // empty text either way.
    if (value > 0 || (showZero && value == 0))
        return Q(FormatCount(value));
    return {};
}

} // namespace

// Creates the page without a parent, so the caller must place it in a tab or layout that takes
// ownership. Other methods use UserProfiles, DebugMode, MyGames and UserGameInfoPanel without null
// checks, so this has to run before them. The object names matter as well: SetEnabled and Control
// reach the buttons and menu entries through them.
QWidget *TMainForm::BuildGamesSheet()
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("GamesSheet"));
    auto *layout = new QVBoxLayout(sheet);
    // Two rows, the game's own commands above the rest, so that every
    // caption shows whole at the window's smallest width.
    auto *gameBar = new QHBoxLayout;
    auto *toolbar = new QHBoxLayout;
    struct TTool {
        const char *Name, *Caption, *Hint;
        bool Enabled;
        std::function<void()> Command;
    };
    // Splits the table below by index: entries 0 to 8 go to the upper bar, entry 9 ("Create Room")
    // and the rest to the lower one. Adding a command to the first group means raising this number
    // too.
    constexpr std::ptrdiff_t kGameTools = 9; // "Add" to "Mapper"
    const TTool tools[] = {
        {"btnAddGame", "Add", "Add a game to this profile", true, [this] { AddGame(0); }},
        {"btnEditGame", "Edit", "Edit selected game", false, [this] { EditSelectedGame(); }},
        {"btnDeleteGame", "Delete", "Delete selected game", false, [this] { DeleteSelectedGame(); }},
        {"btnRefreshGame", "Refresh", "Refresh selected game", false,
         [this] {
             // The button is off while the refresh runs. Its state afterwards comes from
             // FCurrentUserGame and not from a plain true, so it stays off when no game is
             // selected by then.
             QWidget *b = Control("btnRefreshGame");
             b->setEnabled(false);
             RefreshSelectedGame();
             b->setEnabled(FCurrentUserGame != nullptr);
         }},
        {"btnConfigGame", "Setup", "Run selected game's setup program", false, [this] { RunGameSetup(nullptr, false); }},
        {"btnGameCustom", "Custom", "Configure custom content for selected game", false, [this] { ShowSelectedGameCustom(); }},
        {"btnPlayGame", "Play", "Play selected game", false, [this] { RunGame(false, nullptr); }},
        {"btnCmdGame", "Prompt", "Launch up to the command prompt", false, [this] { RunGame(true, nullptr); }},
        {"btnDOSBoxMapper", "Mapper", "Launch DOSBox control mapper", false, [this] { RunGameSetup(nullptr, true); }},
        {"btnCreateRoomFromGame", "Create Room", "Create a game room for this game", false,
         [this] { CreateRoomFromSelectedGame(); }},
        {"btnGameWebsite", "Website", "View game details on the WWW", false, [this] { OpenSelectedGameWebsite(); }},
        {"btnUpdateGameList", "Update List", "Update available game list", true,
         [this] { UpdateAvailableGameList(); }},
        {"btnUserGameInfo", "Info", "View game settings", false, [this] { btnUserGameInfoClick(); }},
        {"btnUserGameSPStats", "SP Stats", "View single-player statistics", false,
         [this] { btnUserGameSPStatsClick(); }},
        {"btnUserGameMPStats", "MP Stats", "View multi-player statistics", false,
         [this] { btnUserGameMPStatsClick(); }},
    };
    for (const TTool &t : tools) {
        auto *b = new QPushButton(QString::fromUtf8(t.Caption), sheet);
        b->setObjectName(t.Name);
        b->setToolTip(QString::fromUtf8(t.Hint));
        b->setEnabled(t.Enabled);
        // Taking the size hint as the minimum keeps the layout from squeezing a button below its
        // caption.
        b->setMinimumWidth(b->sizeHint().width());
        // The command is copied into the connection, since the table is a local that ends with
        // this method.
        if (t.Command)
            connect(b, &QPushButton::clicked, this, [command = t.Command] { command(); });
        (&t - tools < kGameTools ? gameBar : toolbar)->addWidget(b);
    }
    gameBar->addStretch(1);
    UserProfiles = new QComboBox(sheet);
    UserProfiles->setObjectName(QStringLiteral("UserProfiles"));
    UserProfiles->setToolTip(tr("Game Profiles"));
    UserProfiles->setEnabled(false);
    // This policy makes Qt emit a signal for a right click instead of using the widget's own menu;
    // PopupOnContextMenu supplies the menu to show.
    UserProfiles->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *pmUserProfiles = new QMenu(sheet);
    pmUserProfiles->setObjectName(QStringLiteral("pmUserProfiles"));
    pmUserProfiles->addAction(tr("Add"), this, [this] { pmiAddUserGameProfileClick(); })
        ->setObjectName(QStringLiteral("pmiAddUserGameProfile"));
    pmUserProfiles->addAction(tr("Edit"), this, [this] { pmiEditUserGameProfileClick(); })
        ->setObjectName(QStringLiteral("pmiEditUserGameProfile"));
    pmUserProfiles->addAction(tr("My Game Profiles"), this, [this] { FClient.ShowUserProfiles(); })
        ->setObjectName(QStringLiteral("pmiMyGameProfiles"));
    PopupOnContextMenu(UserProfiles, pmUserProfiles);
    // This signal also fires when code changes the index, which is why the methods that fill or
    // clear the combo block it first.
    connect(UserProfiles, &QComboBox::currentIndexChanged, this, [this] { UserProfilesChange(); });
    toolbar->addWidget(UserProfiles, 1);
    DebugMode = new QCheckBox(tr("Debug"), sheet);
    DebugMode->setObjectName(QStringLiteral("DebugMode"));
    toolbar->addWidget(DebugMode);
    layout->addLayout(gameBar);
    layout->addLayout(toolbar);

    auto *body = new QHBoxLayout;
    MyGames = new QTreeWidget(sheet);
    MyGames->setObjectName(QStringLiteral("MyGames"));
    MyGames->setRootIsDecorated(false);
    MyGames->setSelectionBehavior(QAbstractItemView::SelectRows);
    // SelectedMyGamesItem depends on this mode: it takes the first selected row as the whole
    // selection.
    MyGames->setSelectionMode(QAbstractItemView::SingleSelection);
    MyGames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MyGames->setHeaderLabels({tr("Game"), tr("Genre"), tr("Level"), tr("XP")});
    MyGames->setColumnWidth(0, 250);
    MyGames->setColumnWidth(1, 120);
    MyGames->setColumnWidth(3, 115);
    MyGames->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    MyGames->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // Qt's built-in sorting stays off because SortMyGames does the ordering, so the header has to
    // be made clickable explicitly for sectionClicked to arrive.
    MyGames->header()->setSectionsClickable(true);
    connect(MyGames->header(), &QHeaderView::sectionClicked, this, [this](int column) { MyGamesColumnClick(column); });
    connect(MyGames, &QTreeWidget::itemSelectionChanged, this, [this] { MyGamesChange(); });
    connect(MyGames, &QTreeWidget::itemDoubleClicked, this, [this] { MyGamesDblClick(); });

    auto *pmMyGames = new QMenu(sheet);
    pmMyGames->setObjectName(QStringLiteral("pmMyGames"));
    // Returns the new action so that an entry which needs a selected game can be disabled on the
    // spot; MyGamesChange enables it later by name.
    auto popup = [this, pmMyGames](const char *name, const char *caption, std::function<void()> command) {
        QAction *a = pmMyGames->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        if (command)
            connect(a, &QAction::triggered, this, [command = std::move(command)] { command(); });
        return a;
    };
    popup("pmiAddGame", "&Add", [this] { AddGame(0); });
    popup("pmiEditGame", "&Edit", [this] { EditSelectedGame(); })->setEnabled(false);
    popup("pmiDeleteGame", "&Delete", [this] { DeleteSelectedGame(); })->setEnabled(false);
    pmMyGames->addSeparator();
    popup("pmiConfigGame", "&Setup", [this] { RunGameSetup(nullptr, false); })->setEnabled(false);
    popup("pmiPlayGame", "&Play", [this] { RunGame(false, nullptr); })->setEnabled(false);
    popup("pmiGameCustom", "Custom", [this] { ShowSelectedGameCustom(); })->setEnabled(false);
    popup("pmiCmdGame", "Run to Prompt", [this] { RunGame(true, nullptr); })->setEnabled(false);
    popup("pmiCreateRoomFromGame", "Create Game Room", [this] { CreateRoomFromSelectedGame(); })->setEnabled(false);
    // The selected game is read when the entry is triggered, not when the menu is built, so the
    // menu needs no rebuilding as the selection moves.
    popup("pmiViewPlayersWithGame", "View &Players with Game", [this] {
        if (FCurrentUserGame && FCurrentUserGame->Game())
            FClient.ShowGameListingUsers(FCurrentUserGame->Game()->ID());
    })->setEnabled(false);
    pmMyGames->addSeparator();
    popup("pmiRefreshGame", "&Refresh", [this] { RefreshSelectedGame(); })->setEnabled(false);
    pmMyGames->addSeparator();
    popup("pmiUpdateGameList", "&Update Avilable Game List", [this] { UpdateAvailableGameList(); });
    MyGames->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(MyGames, pmMyGames);
    body->addWidget(MyGames, 3);

    UserGameInfoPanel = new QWidget(sheet);
    UserGameInfoPanel->setObjectName(QStringLiteral("UserGameInfoPanel"));
    UserGameInfo = BuildInfoList(UserGameInfoPanel, "UserGameInfo", "pmiHideUserGameInfo", &TMainForm::HideUserGameInfo);
    UserGameInfoPanel->hide();
    body->addWidget(UserGameInfoPanel, 1);
    layout->addLayout(body, 1);
    return sheet;
}

// ---------------------------------------------------------------------------
// The active profile
// ---------------------------------------------------------------------------

void TMainForm::FillUserProfilesCombo()
{
    // Filling and sorting move the current index about. With signals blocked, UserProfilesChange
    // does not react to these passing values; a caller that wants the chosen profile applied has
    // to run it.
    QSignalBlocker block(UserProfiles);
    FClient.AddUserProfilesToComboBox(*this, "UserProfiles");
    UserProfiles->model()->sort(0);
}

// Empties the combo without running UserProfilesChange, so FCurrentProfile and the games list stay
// as they are until other code clears them.
void TMainForm::ClearUserProfilesCombo()
{
    QSignalBlocker block(UserProfiles);
    UserProfiles->clear();
}

// Applies the profile chosen in the combo. Without a choice it drops FCurrentProfile and disables
// the room controls. Otherwise it asks the client to change profile if another one is active, and
// reloads the page only when the profile changed or the list shows a different one.
void TMainForm::UserProfilesChange()
{
    if (!FClient.LoggedIn())
        return;
    const int index = UserProfiles->currentIndex();
    const std::any object = index >= 0 ? UserProfiles->itemData(index).value<std::any>() : std::any();
    const auto *chosen = std::any_cast<std::shared_ptr<TZULUserProfile>>(&object);
    if (!chosen || !*chosen) {
        FCurrentProfile.reset();
        for (const char *name : {"btnRefreshGameRooms", "pmiRefreshGameRooms", "pmiCreateGameRoom", "pmiPingGameRoom",
                                 "btnCreateGameRoom", "GameRoomFilter", "GameFilter"})
            SetEnabled(name, false);
        return;
    }
    SetStatusPanelMessage("Changing user profile...");
    const std::shared_ptr<TZULUserProfile> profile = *chosen;
    const std::shared_ptr<TZULUserProfile> active = FClient.SelectedProfile();
    // FListedProfileID names the profile whose games the list shows, and is 0 after
    // ClearMyGamesList. With profile 5 active and chosen but 0 listed, no change is requested yet
    // the list is filled; with 5 listed as well, nothing is reloaded.
    bool show = FListedProfileID != profile->ID();
    if (!active || active->ID() != profile->ID()) {
        if (FClient.ChangeProfile(profile->ID())) {
            show = true;
        } else {
            // A refused change keeps FCurrentProfile and the games list on the previous profile,
            // even if the list was due for a refill.
            ErrorBox(FClient.Status().description);
            show = false;
        }
    }
    if (show) {
        FCurrentProfile = profile;
        // A failed load is only logged. The page is still filled with whatever games the profile
        // object already holds.
        if (!FClient.getProfile(profile->ID(), true))
            FClient.SystemLog("Unable to load the games of profile \"" + profile->Name() + "\": " +
                              FClient.Status().description);
        FStatusBarView->SetPanelText(0, profile->Name());
        RefreshGameRooms(true);
        // Read after getProfile, because loading the profile can change the number of games.
        const bool hasGames = profile->GameCount() > 0;
        SetEnabled("btnRefreshGameRooms", true);
        SetEnabled("pmiRefreshGameRooms", true);
        SetEnabled("btnCreateGameRoom", hasGames);
        SetEnabled("btnLFG", hasGames);
        SetEnabled("pmiCreateGameRoom", true);
        SetEnabled("GameRoomFilter", true);
        SetEnabled("GameFilter", true);
        FillGameFilterCombo();
        // Needs FCurrentProfile, set above, and records its ID in FListedProfileID, so that
        // choosing the same profile again does not reload it.
        FillMyGamesList();
        // Looking for a game the new profile lacks (or for anything with no
        // games at all) ends.
        const std::shared_ptr<TZULGame> &lfgGame = FClient.CurrentLFGGame();
        if (lfgGame && !profile->GameExistsByGameID(lfgGame->ID())) {
            FClient.ClearLFG();
            SetStatusPanelMessage("");
            return;
        }
        // The lfgAny option is tied to no particular game, so it survives a profile change as long
        // as the new profile has at least one game.
        if (FClient.CurrentLFGOption() == lfgAny && !hasGames)
            FClient.ClearLFG();
    }
    SetStatusPanelMessage("");
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

void TMainForm::WriteMyGamesItem(QTreeWidgetItem *item, const TZULUserGame &userGame, bool added)
{
    const TZULGame *game = userGame.Game().get();
    item->setText(0, game ? Q(game->Name()) : QString());
    item->setText(1, game ? Q(game->Genre()) : QString());
    // A newly added game that tracks statistics shows 0 for an empty level or XP. A new game that
    // does not track them shows blanks whatever its values, and a row that is filled or refreshed
    // shows positive numbers only.
    const bool showZero = added && game && game->TrackStats();
    if (added && !showZero) {
        item->setText(2, {});
        item->setText(3, {});
    } else {
        item->setText(2, CountText(userGame.Level(), showZero));
        item->setText(3, CountText(userGame.XP(), showZero));
    }
    // The header's alignment does not carry over to the rows, so each item gets its own.
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
}

// Appends a row at the end and does not sort; AddGame finds its new row by that position. The user
// game must not be null, as it is dereferenced at once.
void TMainForm::AddMyGamesItem(const std::shared_ptr<TZULUserGame> &userGame, bool added)
{
    auto *item = new QTreeWidgetItem(MyGames);
    WriteMyGamesItem(item, *userGame, added);
    // The any must hold exactly this shared_ptr type, or the cast in UserGameOf finds nothing. The
    // row shares ownership, so the user game lives at least as long as its row.
    item->setData(0, Qt::UserRole, QVariant::fromValue(std::any(userGame)));
}

// Rebuilds the list from FCurrentProfile, sorted by the first column ascending whatever order was
// in use before. Clearing comes first, so that having no profile leaves an empty list. User games
// without a game object get no row.
void TMainForm::FillMyGamesList()
{
    ClearMyGamesList();
    FCurrentUserGameColumnIndex = 0;
    FCurrentUserGameSortDir = sdAsc;
    if (!FCurrentProfile)
        return;
    {
        QSignalBlocker block(MyGames);
        // The lock covers the walk over the games and is released with this block, before the
        // sorting.
        TKEZListLock lock(FCurrentProfile->Games());
        for (const auto &userGame : FCurrentProfile->Games())
            if (userGame && userGame->Game())
                AddMyGamesItem(userGame, false);
    }
    FListedProfileID = FCurrentProfile->ID();
    SortMyGames();
}

void TMainForm::ClearMyGamesList()
{
    {
        // Unblocked, clearing could run MyGamesChange while FCurrentUserGame still held the old
        // game. It is run by hand below, once that field is empty.
        QSignalBlocker block(MyGames);
        MyGames->clear();
    }
    FListedProfileID = 0;
    FCurrentUserGame.reset();
    MyGamesChange();
}

QTreeWidgetItem *TMainForm::SelectedMyGamesItem() const
{
    const QList<QTreeWidgetItem *> selected = MyGames->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Writes the given texts unchanged into the Level and XP columns of the row with this ID. Unlike
// WriteMyGamesItem it does not blank a zero, and the rows are not sorted again.
void TMainForm::SetUserGameXPRow(int userGameId, const std::string &level, const std::string &xp)
{
    for (int i = 0; i < MyGames->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = MyGames->topLevelItem(i);
        std::shared_ptr<TZULUserGame> userGame = UserGameOf(item);
        if (userGame && userGame->ID() == userGameId) {
            item->setText(2, Q(level));
            item->setText(3, Q(xp));
        }
    }
}

// Sets the commands that depend on what the game can run; null turns them all off. The mapper
// follows the user game's own DOSBox setting, while Play and Setup follow the executables of the
// game itself.
void TMainForm::EnableRunButtons(const TZULUserGame *userGame)
{
    const TZULGame *game = userGame ? userGame->Game().get() : nullptr;
    SetEnabled("btnPlayGame", game && game->HasSinglePlayExe());
    SetEnabled("pmiPlayGame", game && game->HasSinglePlayExe());
    SetEnabled("btnConfigGame", game && game->HasSetupExe());
    SetEnabled("pmiConfigGame", game && game->HasSetupExe());
    SetEnabled("btnDOSBoxMapper", userGame && userGame->UseDOSBox());
}

// Brings FCurrentUserGame and the commands in line with the selected row. It runs from the
// selection signal, and directly after code that changed the list with signals blocked.
void TMainForm::MyGamesChange()
{
    if (!FClient.LoggedIn()) {
        SetEnabled("btnAddGame", false);
        SetEnabled("pmiAddGame", false);
        return;
    }
    SetEnabled("btnAddGame", true);
    SetEnabled("pmiAddGame", true);
    std::shared_ptr<TZULUserGame> selected = UserGameOf(SelectedMyGamesItem());
    if (selected) {
        // The same game again means nothing to update. Code that needs a full pass must reset
        // FCurrentUserGame first, as ClearMyGamesList and DeleteSelectedGame do.
        if (selected == FCurrentUserGame)
            return;
        FCurrentUserGame = selected;
        for (const char *name : {"btnEditGame", "btnDeleteGame", "btnCreateRoomFromGame", "btnCmdGame",
                                 "btnRefreshGame", "pmiEditGame", "pmiDeleteGame", "pmiCreateRoomFromGame",
                                 "pmiViewPlayersWithGame", "pmiCmdGame", "pmiRefreshGame"})
            SetEnabled(name, true);
        EnableRunButtons(selected.get());
        const TZULGame *game = selected->Game().get();
        const bool custom = game && (game->HasMods() || game->HasMaps());
        SetEnabled("btnGameCustom", custom);
        SetEnabled("pmiGameCustom", custom);
        SetEnabled("btnGameWebsite", game && !game->Website().empty());
        // Shows the kind of information chosen last, so the panel keeps its view while the user
        // moves from game to game.
        FClient.UpdateUserGameInfo(selected, FCurrentUserGameInfoType);
        return;
    }
    FCurrentUserGame.reset();
    for (const char *name : {"btnEditGame", "btnDeleteGame", "btnCreateRoomFromGame", "btnCmdGame", "btnRefreshGame",
                             "btnPlayGame", "btnConfigGame", "btnDOSBoxMapper", "btnGameCustom", "btnGameWebsite",
                             "btnUserGameInfo", "btnUserGameSPStats", "btnUserGameMPStats", "pmiEditGame",
                             "pmiDeleteGame", "pmiPlayGame", "pmiConfigGame", "pmiGameCustom", "pmiCmdGame",
                             "pmiCreateRoomFromGame", "pmiViewPlayersWithGame", "pmiRefreshGame"})
        SetEnabled(name, false);
    UserGameInfo->clear();
}

void TMainForm::MyGamesColumnClick(int column)
{
    ListColumnClicked(column, FCurrentUserGameColumnIndex, FCurrentUserGameSortDir);
    SortMyGames();
}

// Takes the rows out, sorts them and puts them back, with the selection restored. FCurrentUserGame
// is not touched, as the selected game stays the same.
void TMainForm::SortMyGames()
{
    // Every column compares its lower-cased text, numbers too.
    const int column = FCurrentUserGameColumnIndex;
    // Text order puts "10" before "9" when ascending, and a blank count before both.
    const bool desc = FCurrentUserGameSortDir == sdDesc;
    QSignalBlocker block(MyGames);
    QTreeWidgetItem *selected = SelectedMyGamesItem();
    QList<QTreeWidgetItem *> items;
    // takeTopLevelItem hands over the item without deleting it, so the pointers, the selected one
    // included, stay valid until the tree owns them again.
    while (MyGames->topLevelItemCount() > 0)
        items.append(MyGames->takeTopLevelItem(0));
    // The stable sort keeps the earlier order among equal texts: sorting by Game and then by Genre
    // leaves the names in order within a genre. Descending swaps the comparison instead of
    // reversing the result, so ties keep their order there too.
    std::stable_sort(items.begin(), items.end(), [column, desc](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        const int c = QString::compare(a->text(column).toLower(), b->text(column).toLower());
        return desc ? c > 0 : c < 0;
    });
    MyGames->addTopLevelItems(items);
    if (selected)
        selected->setSelected(true);
}

// The click has already selected the row, so the null here stands for the game that was
// double-clicked.
void TMainForm::MyGamesDblClick() { RunGame(false, nullptr); }

void TMainForm::ShowMyGamesTab()
{
    // Both indexes rely on the order in which the tabs are added, so reordering the tabs means
    // changing them here.
    MainTabs->setCurrentIndex(0);
    RoomControl->setCurrentIndex(1);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

bool TMainForm::AddGame(int gameId)
{
    std::shared_ptr<TZULUserGame> userGame;
    // A pointer that is still null afterwards means that no game was added, and the page is left
    // as it was. The Add commands pass 0 as the game ID.
    FClient.AddUserGame(userGame, gameId);
    if (!userGame)
        return false;
    AddMyGamesItem(userGame, true);
    FillGameFilterCombo();
    RefreshGameRooms(false);
    SetEnabled("btnCreateGameRoom", true);
    {
        QSignalBlocker block(MyGames);
        MyGames->clearSelection();
        // The new row is the last one, because AddMyGamesItem appends it and nothing has sorted
        // the list since.
        QTreeWidgetItem *item = MyGames->topLevelItem(MyGames->topLevelItemCount() - 1);
        MyGames->setCurrentItem(item);
        item->setSelected(true);
    }
    // Makes the new game FCurrentUserGame, as the blocked signals did not. The setup run offered
    // below passes null and depends on this.
    MyGamesChange();
    const TZULGame *game = userGame->Game().get();
    if (FClient.Config().AskGameSetup && game && game->HasSetupExe()) {
        if (Confirm("We highly recommend running a game's setup program after adding it for the first time.\n"
                    "Would you like to run it now?"))
            RunGameSetup(nullptr, false);
        else if (!FClient.Config().NoRemindGameSetup)
            InfoBox("Please make sure to run the setup program before\njoining a game room to ensure its sound "
                    "and graphics\nsettings are properly configured.\n\nThanks!");
    }
    return true;
}

void TMainForm::EditSelectedGame()
{
    if (FCurrentUserGame)
        FClient.EditUserGame(FCurrentUserGame);
}

// The client deletes the game first, and the list changes only once that has succeeded; a refusal
// leaves row and selection in place.
void TMainForm::DeleteSelectedGame()
{
    if (!FCurrentUserGame)
        return;
    const TZULGame *game = FCurrentUserGame->Game().get();
    if (!Confirm("Are you sure you want to delete \"" + (game ? game->Name() : std::string()) + "\"?"))
        return;
    if (!FClient.deleteUserGame(FCurrentUserGame)) {
        ErrorBox(FClient.Status().description);
        return;
    }
    {
        QSignalBlocker block(MyGames);
        // Deleting an item also takes it out of its tree. The user game itself lives on through
        // FCurrentUserGame until the reset below.
        delete SelectedMyGamesItem();
        // The tree may move the selection to a neighbouring row. Clearing it makes MyGamesChange
        // find nothing selected and turn the commands off.
        MyGames->clearSelection();
    }
    FCurrentUserGame.reset();
    MyGamesChange();
    FillGameFilterCombo();
    RefreshGameRooms(false);
    SetEnabled("btnCreateGameRoom", FCurrentProfile && FCurrentProfile->GameCount() > 0);
}

void TMainForm::RefreshSelectedGame()
{
    if (!FCurrentUserGame)
        return;
    // The client updates the existing object, so the row and FCurrentUserGame go on sharing the
    // same user game and only the texts need rewriting.
    if (!FClient.getUserGame(*FCurrentUserGame)) {
        ErrorBox(FClient.Status().description);
        return;
    }
    if (QTreeWidgetItem *item = SelectedMyGamesItem())
        WriteMyGamesItem(item, *FCurrentUserGame, false);
    FClient.UpdateUserGameInfo(FCurrentUserGame, gitSettings);
}

void TMainForm::OpenSelectedGameWebsite()
{
    if (!FClient.LoggedIn() || !FCurrentUserGame || !FCurrentUserGame->Game())
        return;
    const std::string &site = FCurrentUserGame->Game()->Website();
    if (!site.empty())
        OpenURL(site);
}

void TMainForm::ShowSelectedGameCustom()
{
    if (!FCurrentUserGame || !FCurrentUserGame->Game())
        return;
    SetStatusPanelMessage("Getting game custom objects...");
    SetEnabled("btnGameCustom", false);
    // The dialog opens only when the client has obtained the game's custom objects. The button
    // stays off until the dialog is closed, and is enabled again in either case.
    if (FClient.GetGameCustomObjects(FCurrentUserGame->Game()->ID(), false)) {
        TUserGameCustomForm dialog(FClient, this);
        FClient.ApplyControlColors(&dialog);
        dialog.SetUserGame(FCurrentUserGame);
        SetStatusPanelMessage("");
        ExecuteUserGameCustomDialog(dialog);
    }
    SetEnabled("btnGameCustom", true);
    SetStatusPanelMessage("");
}

// The common part of all launches from this page; null stands for the selected game. When start
// answers true, the commands stay disabled until LauncherComplete. When it answers false, the
// error is shown and they are restored here.
void TMainForm::StartRun(std::shared_ptr<TZULUserGame> userGame,
                         const std::function<bool(const std::shared_ptr<TZULUserGame> &,
                                                  const TZULClientLauncherCompleteEvent &)> &start)
{
    if (!userGame)
        userGame = FCurrentUserGame;
    if (!FClient.LoggedIn() || !userGame)
        return;
    for (const char *name : {"btnPlayGame", "btnCreateRoomFromGame", "btnCmdGame", "btnConfigGame", "btnDOSBoxMapper",
                             "btnEditGame", "btnDeleteGame"})
        SetEnabled(name, false);
    // The launch may end after the window is gone.
    std::weak_ptr<TMainForm *> alive = FAlive;
    // The callback captures a weak pointer and not the form. Once FAlive has gone, lock() answers
    // null and the completion is dropped.
    auto complete = [alive](void *sender, const std::shared_ptr<TZULGameRoom> &room, uint8_t code,
                            const std::string &msg) {
        if (auto form = alive.lock())
            (*form)->LauncherComplete(sender, room, code, msg);
    };
    if (start(userGame, complete)) {
        // The active profile stays while a game runs.
        UserProfiles->setEnabled(false);
        return;
    }
    ErrorBox(FClient.Status().description);
    // Play, Setup and Mapper return according to the game's abilities; the loop below turns the
    // other four back on.
    EnableRunButtons(userGame.get());
    for (const char *name : {"btnCreateRoomFromGame", "btnCmdGame", "btnEditGame", "btnDeleteGame"})
        SetEnabled(name, true);
}

void TMainForm::RunGame(bool toPrompt, std::shared_ptr<TZULUserGame> userGame)
{
    StartRun(std::move(userGame), [this, toPrompt](const auto &game, const auto &complete) {
        return FClient.RunGame(game, complete, toPrompt, DebugMode->isChecked());
    });
}

// Runs the setup program, or the DOSBox mapper when mapperMode is set, with the same disabling and
// completion as a game run.
void TMainForm::RunGameSetup(std::shared_ptr<TZULUserGame> userGame, bool mapperMode)
{
    StartRun(std::move(userGame), [this, mapperMode](const auto &game, const auto &complete) {
        return FClient.RunGameSetup(game, complete, nullptr, DebugMode->isChecked(), mapperMode);
    });
}

void TMainForm::LauncherComplete(void *, const std::shared_ptr<TZULGameRoom> &, uint8_t returnCode,
                                 const std::string &returnMsg)
{
    // A code of 0 and a cancelled launch both end without a message.
    if (returnCode != 0 && returnCode != lrcCancelled)
        ErrorBox(returnMsg);
    // The selection can move while a game runs, so the buttons follow the game selected now, not
    // the one that has ended.
    EnableRunButtons(FCurrentUserGame.get());
    for (const char *name : {"btnCreateRoomFromGame", "btnCmdGame", "btnEditGame", "btnDeleteGame"})
        SetEnabled(name, true);
    // Launches may overlap: with two games running, the first to end leaves the combo disabled and
    // the second enables it.
    UserProfiles->setEnabled(FClient.NumGamesRunning() == 0);
}

// Completion for a setup run from a game room. It leaves the page's game commands alone and only
// releases the profile combo once no game is running.
void TMainForm::GameRoomSetupLauncherComplete(void *, const std::shared_ptr<TZULGameRoom> &, uint8_t returnCode,
                                              const std::string &returnMsg)
{
    if (returnCode != 0 && returnCode != lrcCancelled)
        ErrorBox(returnMsg);
    UserProfiles->setEnabled(FClient.NumGamesRunning() == 0);
}

// ---------------------------------------------------------------------------
// The information panel
// ---------------------------------------------------------------------------

bool TMainForm::ToggleUserGameInfoPanel(TUserGameInfoType infoType)
{
    // Answers true only when this call hid the panel, so the caller has nothing to fill. A hidden
    // panel is shown, one already showing infoType is hidden, and one showing another kind stays
    // open for new contents. isHidden reports the panel's own flag, so a panel behind another tab
    // does not count as hidden.
    if (UserGameInfoPanel->isHidden()) {
        UserGameInfoPanel->show();
        return false;
    }
    if (FCurrentUserGameInfoType == infoType) {
        UserGameInfoPanel->hide();
        return true;
    }
    return false;
}

void TMainForm::HideUserGameInfo() { UserGameInfoPanel->hide(); }

void TMainForm::btnUserGameInfoClick()
{
    if (ToggleUserGameInfoPanel(gitSettings))
        return;
    if (FCurrentUserGame) {
        // Remembered so that MyGamesChange fills the panel with the same kind of information for
        // the next game.
        FCurrentUserGameInfoType = gitSettings;
        FClient.UpdateUserGameInfo(FCurrentUserGame, gitSettings);
    }
}

} // namespace zul
