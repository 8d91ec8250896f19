/*
 * Runs the player search window: filter controls on top, a result list below and a popup menu of
 * player commands. A search turns the controls into plain numbers, where 0 stands for a filter
 * that is not set, passes them to the client and then fills the list from the client's result
 * store. Results are shown only for players who are in the lobby channel at that moment. The game
 * combo box and the stored game list run in parallel, with entry 0 reserved for all games, and
 * each change of game decides whether the game level filter can be used.
 */
#include "ui/dialogs/findplayers.h"

#include "core/chatnames.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/playerlist.h"
#include "ui/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zul {

namespace {

const char *const kLevelStart = "1";
const char *const kLevelEnd = "50";
// The looking-for-game entry that needs a game.
constexpr int kLFGSpecificGame = 2;

// The client's countries into a combo box whose entries carry their IDs.
class TComboBoxAdapter : public TComboBoxView {
public:
    // The combo box is borrowed, so it must outlive the adapter.
    explicit TComboBoxAdapter(QComboBox *box) : FBox(box) {}
    void SetSorted(bool sorted) override { FSorted = sorted; }
    void AddItem(const std::string &text, int objectId) override
    {
        const QString caption = QString::fromStdString(text);
        int at = FBox->count();
        // Sorted adding walks past entries that are equal or smaller, ignoring case, so equal
        // captions keep their order of arrival. With Albania and Belgium present, "austria" goes
        // in at index 1. The flag affects only later calls of AddItem; InsertItem uses the index
        // it is given.
        if (FSorted) {
            at = 0;
            while (at < FBox->count() && FBox->itemText(at).compare(caption, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        FBox->insertItem(at, caption, objectId);
    }
    void InsertItem(int index, const std::string &text, int objectId) override
    {
        FBox->insertItem(index, QString::fromStdString(text), objectId);
    }
    void SetItemIndex(int index) override { FBox->setCurrentIndex(index); }

private:
    QComboBox *FBox;
    bool FSorted = false;
};

QLineEdit *LevelEdit(QWidget *parent, const char *name, const char *text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // Nine digits at most keep typed numbers within an int. Empty text is accepted too and reads
    // as 0.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
    edit->setMaximumWidth(60);
    return edit;
}

int Number(const QLineEdit *edit) { return edit->text().toInt(); }

// The range of a ticked box with both numbers above 0, else 0 and 0.
void LevelRange(const QCheckBox *box, const QLineEdit *start, const QLineEdit *end, int &from, int &to)
{
    from = to = 0;
    // Both ends must be filled in: a ticked box with start 5 and an empty end gives 0 and 0, the
    // same as an unticked box.
    if (box->isChecked() && Number(start) > 0 && Number(end) > 0) {
        from = Number(start);
        to = Number(end);
    }
}

using TSearchResultPtr = std::shared_ptr<TZULPlayerSearchResult>;

} // namespace

} // namespace zul

// Lets a QVariant hold the shared pointer, which is how each result row carries its record. The
// macro specializes a Qt template, so it has to stand at global scope and before the first use of
// the type in a QVariant.
Q_DECLARE_METATYPE(zul::TSearchResultPtr)

namespace zul {

TFindPlayersForm::TFindPlayersForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName("FindPlayersForm");
    setWindowTitle("Find Players");
    setWindowFlag(Qt::Window);
    resize(780, 461);
    setMinimumSize(780, 240);

    GameFilter = new QComboBox(this);
    GameFilter->setObjectName("GameFilter");
    GameFilter->addItem("All Games");
    Countries = new QComboBox(this);
    Countries->setObjectName("Countries");
    ExcludeIdlePlayers = new QCheckBox("Exclude AFK Players", this);
    ExcludeIdlePlayers->setObjectName("ExcludeIdlePlayers");
    LFGOptions = new QComboBox(this);
    LFGOptions->setObjectName("LFGOptions");
    LFGOptions->addItems({"Don't include", "Looking for anything", "Looking for specific game"});
    PlayerLevel = new QCheckBox("Player Level", this);
    PlayerLevel->setObjectName("PlayerLevel");
    PlayerLevelStart = LevelEdit(this, "PlayerLevelStart", kLevelStart);
    PlayerLevelEnd = LevelEdit(this, "PlayerLevelEnd", kLevelEnd);
    PlayerGameLevel = new QCheckBox("Game Level", this);
    PlayerGameLevel->setObjectName("PlayerGameLevel");
    PlayerGameLevelStart = LevelEdit(this, "PlayerGameLevelStart", kLevelStart);
    PlayerGameLevelEnd = LevelEdit(this, "PlayerGameLevelEnd", kLevelEnd);
    lblGameLevelTo = new QLabel("to", this);
    lblGameLevelTo->setObjectName("lblGameLevelTo");
    btnSearch = new QPushButton("Search", this);
    btnSearch->setObjectName("btnSearch");
    btnSearch->setDefault(true);
    btnReset = new QPushButton("Reset", this);
    btnReset->setObjectName("btnReset");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel("Game", this), 0, 0);
    filters->addWidget(GameFilter, 0, 1);
    filters->addWidget(new QLabel("Country", this), 0, 2);
    filters->addWidget(Countries, 0, 3);
    filters->addWidget(ExcludeIdlePlayers, 0, 4);
    filters->addWidget(new QLabel("Looking for Game", this), 1, 0);
    filters->addWidget(LFGOptions, 1, 1);
    auto *levels = new QHBoxLayout;
    levels->addWidget(PlayerLevel);
    levels->addWidget(PlayerLevelStart);
    levels->addWidget(new QLabel("to", this));
    levels->addWidget(PlayerLevelEnd);
    levels->addSpacing(16);
    levels->addWidget(PlayerGameLevel);
    levels->addWidget(PlayerGameLevelStart);
    levels->addWidget(lblGameLevelTo);
    levels->addWidget(PlayerGameLevelEnd);
    levels->addStretch();
    filters->addLayout(levels, 1, 2, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnReset);
    buttons->addWidget(btnClose);

    Users = new QTreeWidget(this);
    Users->setObjectName("Users");
    SetupPlayerList(Users, {"Name", "Country", "Level", "Game Level", "LFG"}, {200, 200, -1, 75, 200}, {2, 3});
    StatusBar = MakeStatusBar(this);

    auto *top = new QVBoxLayout(this);
    top->addLayout(filters);
    top->addLayout(buttons);
    top->addWidget(Users, 1);
    top->addWidget(StatusBar);

    pmUsers = new QMenu(this);
    pmUsers->setObjectName("pmUsers");
    FCommands = AddPlayerCommands(pmUsers, "Gg-Cc-PF-");
    pmiResetSearch = AddNamedAction(pmUsers, "Reset Search", "pmiResetSearch");

    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(GameFilter, &QComboBox::currentIndexChanged, this, [this] { GameFilterChange(); });
    PopupOnContextMenu(Users, pmUsers);
    connect(pmUsers, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
    // The main window is passed as a lookup instead of a pointer taken while the form is being
    // built.
    ConnectPlayerCommands(this, FCommands, Users, [this] { return TMainForm::Of(FClient); });
    connect(pmiResetSearch, &QAction::triggered, this, [this] { btnResetClick(); });

    // FormCreate
    TComboBoxAdapter countries(Countries);
    FClient.AddCountriesToComboBox(&countries, true);
    // The combo box was filled before its signal was connected, so the rule is run once by hand.
    // No game is chosen yet, which leaves the game level controls disabled.
    GameFilterChange();
}

TFindPlayersForm::~TFindPlayersForm() = default;

void TFindPlayersForm::SetGameFilter(const std::vector<std::shared_ptr<TZULGame>> &games)
{
    // Clearing and refilling would otherwise run GameFilterChange while the combo box and FGames
    // are out of step.
    const QSignalBlocker block(GameFilter);
    FGames.clear();
    GameFilter->clear();
    GameFilter->addItem("All Games");
    for (const auto &game : games) {
        // A null game is left out of both lists, so combo entry i + 1 still belongs to FGames[i].
        if (!game)
            continue;
        FGames.push_back(game);
        GameFilter->addItem(QString::fromStdString(game->Name()));
    }
    GameFilter->setCurrentIndex(0);
}

void TFindPlayersForm::SetGameID(int id)
{
    // Kept even when the game is not found below, because Reset passes it in again.
    FGameID = id;
    int index = 0;
    if (id >= 1) {
        // A missing callback, profile, user game or game each leaves the index at 0, the entry for
        // all games.
        std::shared_ptr<TZULUserProfile> profile = OnCurrentProfile ? OnCurrentProfile() : nullptr;
        std::shared_ptr<TZULUserGame> userGame = profile ? profile->GetGameByGameID(id) : nullptr;
        const std::shared_ptr<TZULGame> game = userGame ? userGame->Game() : nullptr;
        for (size_t i = 0; game && i < FGames.size(); ++i)
            if (FGames[i] == game || FGames[i]->ID() == game->ID()) {
                // The first entry is "All Games", so a match at FGames[2] selects entry 3.
                index = static_cast<int>(i) + 1;
                break;
            }
    }
    {
        // The signal is held back and the rule called directly, so it runs exactly once, even when
        // the index stays the same and Qt would send no signal.
        const QSignalBlocker block(GameFilter);
        GameFilter->setCurrentIndex(index);
    }
    GameFilterChange();
}

void TFindPlayersForm::Show()
{
    show();
    raise();
    activateWindow();
}

void TFindPlayersForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing starts with an empty list, so rows from an earlier search are not carried over.
    Users->clear();
}

std::shared_ptr<TZULGame> TFindPlayersForm::ChosenGame() const
{
    const int i = GameFilter->currentIndex();
    // Entry 0 and the index -1 of a combo box without a selection both give null; entry 1 gives
    // FGames[0].
    return i >= 1 && i <= static_cast<int>(FGames.size()) ? FGames[static_cast<size_t>(i) - 1] : nullptr;
}

void TFindPlayersForm::GameFilterChange()
{
    const std::shared_ptr<TZULGame> game = ChosenGame();
    const bool tracked = game && game->TrackStats();
    for (QWidget *w : std::initializer_list<QWidget *>{PlayerGameLevel, PlayerGameLevelStart, PlayerGameLevelEnd,
                                                       lblGameLevelTo})
        w->setEnabled(tracked);
    // Disabling a check box does not untick it, and LevelRange looks only at the tick. Without
    // this, a level range could still be sent for a game whose stats are not tracked.
    if (!tracked)
        PlayerGameLevel->setChecked(false);
}

void TFindPlayersForm::btnResetClick()
{
    Countries->setCurrentIndex(0);
    ExcludeIdlePlayers->setChecked(false);
    PlayerLevel->setChecked(false);
    PlayerLevelStart->setText(kLevelStart);
    PlayerLevelEnd->setText(kLevelEnd);
    PlayerGameLevel->setChecked(false);
    PlayerGameLevelStart->setText(kLevelStart);
    PlayerGameLevelEnd->setText(kLevelEnd);
    LFGOptions->setCurrentIndex(0);
    // Goes back to the game last set through SetGameID, not to "All Games", and looks it up again
    // in the current profile. This also refreshes the game level controls.
    SetGameID(FGameID);
}


std::string TFindPlayersForm::Status() const { return StatusBar->currentMessage().toStdString(); }

// Runs one search from start to end. The search button stays disabled meanwhile, and every path
// reaches the last two lines, which clear the status text and enable it again.
void TFindPlayersForm::btnSearchClick()
{
    btnSearch->setEnabled(false);
    ShowStatusNow(StatusBar, "Searching for players...");
    const std::shared_ptr<TZULGame> game = ChosenGame();
    const int gameId = game ? game->ID() : 0;
    const int countryId = Countries->currentIndex() >= 0 ? Countries->currentData().toInt() : 0;
    const int lfgIndex = LFGOptions->currentIndex();
    // The client's option numbers skip 1: entry 0 or no selection gives 0, entry 1 gives 2 and
    // entry 2 gives 3.
    const int lfgOption = lfgIndex <= 0 ? 0 : lfgIndex + 1;
    if (lfgIndex == kLFGSpecificGame && !game) {
        FClient.ShowMessageDlg("You must specify a game.", mtInformation);
        GameFilter->setFocus();
    } else {
        int levelFrom, levelTo, gameLevelFrom, gameLevelTo;
        LevelRange(PlayerLevel, PlayerLevelStart, PlayerLevelEnd, levelFrom, levelTo);
        LevelRange(PlayerGameLevel, PlayerGameLevelStart, PlayerGameLevelEnd, gameLevelFrom, gameLevelTo);
        // Only players in the lobby chat can be listed, so without the lobby
        // there is nothing to ask for.
        if (FClient.ChatChannels().GetChannel(kLobbyChannel)) {
            // The call's result is used at once: success fills the list from the client's results,
            // while failure shows the client's status text and leaves the existing rows alone.
            if (FClient.findPlayers(gameId, countryId, ExcludeIdlePlayers->isChecked(), lfgOption, levelFrom,
                                    levelTo, gameLevelFrom, gameLevelTo))
                FillResults();
            else
                FClient.ShowMessageDlg(FClient.Status().description, mtError);
        }
    }
    ShowStatusNow(StatusBar, "");
    btnSearch->setEnabled(true);
}

void TFindPlayersForm::FillResults()
{
    // The lobby is fetched again after the search. If it is gone by now, the list is left empty.
    std::shared_ptr<TChatChannel> lobby = FClient.ChatChannels().GetChannel(kLobbyChannel);
    Users->clear();
    if (!lobby)
        return;
    TZULPlayerSearchResults &results = FClient.PlayerSearchResults();
    // Held until the function returns, since the loop reads raw pointers out of the client's
    // shared result list.
    TKEZListLock lock(results);
    for (int i = 0; i < results.Count(); ++i) {
        const TZULPlayerSearchResult *result = results.Items(i);
        // The web service may return players who are not in the lobby; those are dropped here by
        // name.
        if (!result || !lobby->Users().GetUser(result->Name()))
            continue;
        // Constructing the item with the tree as parent appends it and gives the tree ownership,
        // so clearing the list deletes it.
        auto *row = new TPlayerListItem(Users);
        row->setText(0, QString::fromStdString(result->Name()));
        row->setText(1, QString::fromStdString(result->Country()));
        row->setText(2, QString::number(result->Level()));
        // A game level below 1 is shown as an empty cell instead of a number.
        row->setText(3, result->GameLevel() < 1 ? QString() : QString::number(result->GameLevel()));
        row->setText(4, QString::fromStdString(result->LFG()));
        row->setTextAlignment(2, Qt::AlignCenter);
        row->setTextAlignment(3, Qt::AlignCenter);
        row->SetStateImage(PlayerStateImage(result->IsOnline(), result->IsIdle()));
        // The row keeps its own copy of the record, so it stays valid after the lock is released
        // and the client's results change.
        row->setData(0, Qt::UserRole, QVariant::fromValue(std::make_shared<TZULPlayerSearchResult>(*result)));
    }
}

std::shared_ptr<TZULPlayerSearchResult> TFindPlayersForm::Result(const QTreeWidgetItem *row)
{
    // A row without a stored record gives null as well, because QVariant then returns a
    // default-constructed pointer.
    return row ? row->data(0, Qt::UserRole).value<TSearchResultPtr>() : nullptr;
}

void TFindPlayersForm::UpdatePopup()
{
    // Search results need not show as online to be offered.
    UpdatePlayerCommands(FCommands, Users, TMainForm::Of(FClient), false);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TZULFindPlayersView> TZULClientVCL::CreateFindPlayersWindow()
{
    // The form gets no Qt parent, so the returned unique_ptr is its only owner. It holds a
    // reference to this client, and its callback captures the client too, so it must not outlive
    // it.
    auto form = std::make_unique<TFindPlayersForm>(*this);
    form->OnCurrentProfile = [this]() -> std::shared_ptr<TZULUserProfile> {
        // Asked anew on each call, so the form follows the profile selected at that time; without
        // a main window there is none.
        TZULMainView *games = MainWindow();
        return games ? games->CurrentProfile() : nullptr;
    };
    return form;
}

} // namespace zul
