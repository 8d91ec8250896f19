// The "Leader Boards" tab: the service's leader board of a game, for all
// countries or one, as a multiplayer and a single-player list with one
// column per statistic; and the statistics buttons of My Games.
#include "ui/main.h"

#include "core/client_games_util.h"
#include "foundation/KEZGUIUtils.h"
#include "ui/qtstrings.h"
#include "ui/rowsort.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zul {

namespace {

// The fixed columns before the statistics.
constexpr int kFixedColumns = 3;

// The country combo as the client core fills it.
class TComboBoxAdapter : public TComboBoxView {
public:
    // The blocker lives as long as the adapter, so filling the combo sends no change signals until
    // the adapter is destroyed.
    explicit TComboBoxAdapter(QComboBox *box) : FBox(box), FBlock(box) {}
    void SetSorted(bool sorted) override
    {
        // Added items are simply appended, and the sort happens once, when sorting is switched
        // from on to off. An entry inserted at a fixed index after that keeps its place, for
        // example one put at 0 in front of the sorted names.
        if (FSorted && !sorted)
            FBox->model()->sort(0);
        FSorted = sorted;
    }
    void AddItem(const std::string &text, int objectId) override { FBox->addItem(Q(text), objectId); }
    void InsertItem(int index, const std::string &text, int objectId) override
    {
        FBox->insertItem(index, Q(text), objectId);
    }
    void SetItemIndex(int index) override { FBox->setCurrentIndex(index); }

private:
    QComboBox *FBox;
    QSignalBlocker FBlock;
    bool FSorted = false;
};

// Creates a list with just the fixed columns; their number must equal kFixedColumns. The statistic
// columns come later from RefreshLeaderboards, because they depend on the answer for the chosen
// game.
QTreeWidget *StatsList(QWidget *parent, const char *name)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels({QObject::tr("Rank"), QObject::tr("Name"), QObject::tr("Country")});
    list->setColumnWidth(0, 60);
    list->setColumnWidth(1, 150);
    list->setColumnWidth(2, 150);
    list->header()->setSectionsClickable(true);
    return list;
}

// The statistic index a column carries.
int StatIndexOf(const QTreeWidget *list, int column)
{
    // The index is stored in the header by RefreshLeaderboards. It is needed because the column
    // position alone is not enough in the single-player list, which leaves some statistics out. A
    // negative column gives 0.
    return column >= 0 ? list->headerItem()->data(column, Qt::UserRole).toInt() : 0;
}

} // namespace

// Fills the page passed in. MainTabs must exist already, since its tab changes are connected here.
// The games are left out until the page is first shown, while the countries are loaded at once.
void TMainForm::BuildLeaderBoardsSheet(QWidget *sheet)
{
    auto *layout = new QVBoxLayout(sheet);
    auto *bar = new QHBoxLayout;
    auto *gameLabel = new QLabel(tr("Game"), sheet);
    LeaderboardGameFilter = new QComboBox(sheet);
    LeaderboardGameFilter->setObjectName(QStringLiteral("LeaderboardGameFilter"));
    gameLabel->setBuddy(LeaderboardGameFilter);
    auto *countryLabel = new QLabel(tr("Country"), sheet);
    LeaderboardCountries = new QComboBox(sheet);
    LeaderboardCountries->setObjectName(QStringLiteral("LeaderboardCountries"));
    countryLabel->setBuddy(LeaderboardCountries);
    auto *refresh = new QPushButton(tr("&Refresh"), sheet);
    refresh->setObjectName(QStringLiteral("btnLeaderboardRefresh"));
    refresh->setToolTip(tr("Refresh leader board"));
    bar->addWidget(gameLabel);
    bar->addWidget(LeaderboardGameFilter, 1);
    bar->addWidget(countryLabel);
    bar->addWidget(LeaderboardCountries, 1);
    bar->addWidget(refresh);
    layout->addLayout(bar);

    auto *pages = new QTabWidget(sheet);
    pages->setObjectName(QStringLiteral("StatsControl"));
    // Sets MPStats or SPStats through the reference, so both pages must be made before their
    // headers are connected below.
    auto page = [&](const char *name, const char *caption, const char *listName, QTreeWidget *&list) {
        auto *p = new QWidget;
        p->setObjectName(name);
        list = StatsList(p, listName);
        (new QVBoxLayout(p))->addWidget(list);
        pages->addTab(p, QString::fromUtf8(caption));
    };
    page("MPSheet", "Multiplayer", "MPStats", MPStats);
    page("SPSheet", "Single Player", "SPStats", SPStats);
    layout->addWidget(pages, 1);

    connect(LeaderboardGameFilter, &QComboBox::currentIndexChanged, this, [this] { LeaderboardGameFilterChange(); });
    connect(LeaderboardCountries, &QComboBox::currentIndexChanged, this, [this] { LeaderboardCountriesChange(); });
    connect(refresh, &QPushButton::clicked, this, [this] { btnLeaderboardRefreshClick(); });
    connect(MPStats->header(), &QHeaderView::sectionClicked, this, [this](int column) { MPStatsColumnClick(column); });
    connect(SPStats->header(), &QHeaderView::sectionClicked, this, [this](int column) { SPStatsColumnClick(column); });
    // The page is compared as a widget and not by a fixed index, so the order of the tabs does not
    // matter.
    connect(MainTabs, &QTabWidget::currentChanged, this, [this, sheet](int index) {
        if (MainTabs->widget(index) == sheet)
            MainLeaderBoardsSheetShow();
    });

    // The countries are known when the window is made.
    TComboBoxAdapter countries(LeaderboardCountries);
    // The country combo is already connected, but the adapter blocks its signals until this method
    // returns, so no leader board is requested while the window is being built.
    FClient.AddCountriesToComboBox(&countries, true);
}

void TMainForm::MainLeaderBoardsSheetShow()
{
    // An empty game filter means it has not been filled, or that no game tracks statistics. The
    // page is painted first and the filling is queued, so the user sees the page before the work
    // starts.
    if (LeaderboardGameFilter->count() == 0) {
        if (QWidget *sheet = Control("MainLeaderBoardsSheet"))
            sheet->repaint();
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { HandleLeaderboardsShow(); })));
    }
    LeaderboardGameFilter->setFocus();
}

void TMainForm::HandleLeaderboardsShow() { FillLeaderboardGameFilter(); }

// Lists the games that track statistics, with the game ID as item data. It holds the lock on the
// games only while copying them into the combo.
void TMainForm::FillLeaderboardGameFilter()
{
    {
        // Adding the first item to an empty combo selects it and would signal a change in the
        // middle of the loop, with the lock held. The change is therefore handled once, by the
        // direct call at the end.
        QSignalBlocker block(LeaderboardGameFilter);
        LeaderboardGameFilter->clear();
        TKEZListLock lock(FClient.Games());
        for (const auto &game : FClient.Games())
            if (game && game->TrackStats())
                LeaderboardGameFilter->addItem(Q(game->Name()), game->ID());
        LeaderboardGameFilter->setCurrentIndex(LeaderboardGameFilter->count() > 0 ? 0 : -1);
    }
    LeaderboardGameFilterChange();
}

// Requests the board for the chosen game and country, then rebuilds columns and rows of both
// lists, sorts them and numbers the ranks. The columns come first because the first statistic in
// each list becomes its sort column.
void TMainForm::RefreshLeaderboards()
{
    auto *refresh = Control<QPushButton>("btnLeaderboardRefresh");
    refresh->setEnabled(false);
    FClient.UpdateStatus("Refreshing leader boards...", StatusBar());
    // With no game selected, 0 is passed as the game ID.
    const int gameId = LeaderboardGameFilter->currentIndex() >= 0 ? LeaderboardGameFilter->currentData().toInt() : 0;
    // The first country entry stands for all countries, so index 0 and an empty selection are both
    // passed as 0.
    const int countryId = LeaderboardCountries->currentIndex() > 0 ? LeaderboardCountries->currentData().toInt() : 0;
    // -1 means that no sort column is known yet; the first statistic column added to each list
    // replaces it. Direction 1 puts the highest value first.
    FCurrentMPColumnIndex = -1;
    FCurrentSPColumnIndex = -1;
    FCurrentMPSortDir = 1;
    FCurrentSPSortDir = 1;
    // If the request fails, the rows and columns already shown stay as they are, and only the
    // status text and the button are restored below.
    if (FClient.getLeaderBoard(gameId, countryId)) {
        TKEZData &results = FClient.LeaderBoardResults();
        for (QTreeWidget *list : {MPStats, SPStats}) {
            list->clear();
            list->setColumnCount(kFixedColumns);
        }
        // Columns: every statistic in Multiplayer, those with a
        // single-player value also in Single Player.
        TKEZData *stats = results.GetObjectValue("Stats");
        // Appends a column and keeps the statistic's index in its header. If statistic 0 is
        // multiplayer only and statistic 1 is not, the multiplayer list shows them in columns 3
        // and 4, while the single-player list has statistic 1 in column 3 with index 1 stored.
        auto addColumn = [](QTreeWidget *list, const std::string &caption, int statIndex) {
            const int column = list->columnCount();
            list->setColumnCount(column + 1);
            list->headerItem()->setText(column, Q(caption));
            list->headerItem()->setData(column, Qt::UserRole, statIndex);
            list->setColumnWidth(column, 100);
            return column;
        };
        for (int i = 0; i < stats->Count(); ++i) {
            TKEZData *stat = stats->GetItem(i);
            const int mpColumn = addColumn(MPStats, stat->GetStringValue("Name"), i);
            if (FCurrentMPColumnIndex < 0)
                FCurrentMPColumnIndex = mpColumn;
            if (!stat->GetBoolValue("MPOnly")) {
                const int spColumn = addColumn(SPStats, stat->GetStringValue("Name"), i);
                if (FCurrentSPColumnIndex < 0)
                    FCurrentSPColumnIndex = spColumn;
            }
        }
        TKEZData *users = results.GetObjectValue("Users");
        QList<QTreeWidgetItem *> mpRows, spRows;
        for (int n = 0; n < users->Count(); ++n) {
            TKEZData *user = users->GetItem(n);
            // Each player gets one row in both lists, even if all single-player values are 0.
            auto *mp = new QTreeWidgetItem;
            auto *sp = new QTreeWidgetItem;
            for (QTreeWidgetItem *row : {mp, sp}) {
                row->setText(0, QString::number(n + 1));
                row->setText(1, Q(user->GetStringValue("Name")));
                row->setText(2, Q(user->GetStringValue("CountryName")));
                // The row's player: its place in the answer's "Users".
                row->setData(0, Qt::UserRole, n);
            }
            TKEZData *userStats = user->GetObjectValue("Stats");
            // Counts only the statistics shown in the single-player list. This relies on each
            // user's values having the same order and the same MPOnly marks as the "Stats" that
            // made the columns; otherwise values would land under the wrong caption.
            int spColumn = kFixedColumns;
            for (int i = 0; i < userStats->Count(); ++i) {
                TKEZData *item = userStats->GetItem(i);
                mp->setText(kFixedColumns + i, Q(FormatCount(item->GetInt64Value("TotalMP"))));
                if (!item->GetBoolValue("MPOnly"))
                    sp->setText(spColumn++, Q(FormatCount(item->GetInt64Value("TotalSP"))));
            }
            mpRows.append(mp);
            spRows.append(sp);
        }
        // The rows are collected first and added in one go, which spares the view an update for
        // each player.
        MPStats->addTopLevelItems(mpRows);
        SPStats->addTopLevelItems(spRows);
        // Sorting comes before numbering, because the rank is simply the row's final position.
        SortLeaderboard(MPStats, true);
        RenumberLeaderboardRanks(MPStats);
        SortLeaderboard(SPStats, false);
        RenumberLeaderboardRanks(SPStats);
    }
    FClient.UpdateStatus("", StatusBar());
    refresh->setEnabled(true);
}

// Compares two rows by the 64-bit totals in the stored answer, not by the cell text, which is
// formatted for display. The result is negative when item1 belongs above item2.
int TMainForm::CompareLeaderboardRows(QTreeWidgetItem *item1, QTreeWidgetItem *item2, bool multiplayer)
{
    QTreeWidget *list = multiplayer ? MPStats : SPStats;
    const int column = multiplayer ? FCurrentMPColumnIndex : FCurrentSPColumnIndex;
    const int direction = multiplayer ? FCurrentMPSortDir : FCurrentSPSortDir;
    const int statIndex = StatIndexOf(list, column);
    const char *key = multiplayer ? "TotalMP" : "TotalSP";
    TKEZData *users = FClient.LeaderBoardResults().GetObjectValue("Users");
    auto value = [&](QTreeWidgetItem *row) -> int64_t {
        // The row's place in "Users" was stored when it was created, so it still finds the right
        // player after the rows have moved. A place or statistic outside the answer counts as 0.
        const int n = row->data(0, Qt::UserRole).toInt();
        if (n < 0 || n >= users->Count())
            return 0;
        TKEZData *stats = users->GetItem(n)->GetObjectValue("Stats");
        return statIndex >= 0 && statIndex < stats->Count() ? stats->GetItem(statIndex)->GetInt64Value(key) : 0;
    };
    const int64_t a = value(item1), b = value(item2);
    // The values are compared and not subtracted, since a 64-bit difference might not fit in an
    // int. With direction 1, 10 against 5 gives 1 and is then turned to -1, so the larger value
    // comes first.
    int result = a == b ? 0 : a < b ? -1 : 1;
    if (direction == 1)
        result = -result;
    return result;
}

void TMainForm::SortLeaderboard(QTreeWidget *list, bool multiplayer)
{
    // Without a statistic column there is nothing to compare, so the rows keep the order of the
    // answer.
    if ((multiplayer ? FCurrentMPColumnIndex : FCurrentSPColumnIndex) < 0)
        return;
    SortTreeRows(list, [this, multiplayer](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return CompareLeaderboardRows(a, b, multiplayer) < 0;
    });
}

// Rank 1 belongs to the highest value in either direction. Three rows are numbered 1, 2, 3 from
// the top when sorted downwards and 3, 2, 1 when sorted upwards. Equal values still get different
// ranks.
void TMainForm::RenumberLeaderboardRanks(QTreeWidget *list)
{
    const int direction = list == MPStats ? FCurrentMPSortDir : FCurrentSPSortDir;
    const int count = list->topLevelItemCount();
    for (int i = 0; i < count; ++i)
        list->topLevelItem(i)->setText(0, QString::number(direction == 1 ? i + 1 : count - i));
}

void TMainForm::LeaderboardColumnClick(QTreeWidget *list, bool multiplayer, int column)
{
    // Rank and name are no statistics.
    if (column < 2)
        return;
    // References let the same code update the state of whichever list was clicked; the two lists
    // keep separate columns and directions.
    int &current = multiplayer ? FCurrentMPColumnIndex : FCurrentSPColumnIndex;
    int &direction = multiplayer ? FCurrentMPSortDir : FCurrentSPSortDir;
    if (column == current) {
        // A second click on the current column reverses the order, while a new column starts with
        // the highest value on top.
        direction = direction == 1 ? 0 : 1;
    } else {
        current = column;
        direction = 1;
    }
    // The ranks are written anew after each sort, since they depend on both the row order and the
    // direction.
    SortLeaderboard(list, multiplayer);
    RenumberLeaderboardRanks(list);
}

void TMainForm::MPStatsColumnClick(int column) { LeaderboardColumnClick(MPStats, true, column); }

void TMainForm::SPStatsColumnClick(int column) { LeaderboardColumnClick(SPStats, false, column); }

// ---------------------------------------------------------------------------
// The statistics buttons of My Games
// ---------------------------------------------------------------------------

void TMainForm::ShowUserGameStats(TUserGameInfoType infoType)
{
    // When the toggle reports true, the click has been dealt with and no statistics are requested.
    if (ToggleUserGameInfoPanel(infoType))
        return;
    if (FCurrentUserGame) {
        // The type is recorded before the request, so code that runs during the update already
        // finds the new one. Without a current game nothing changes.
        FCurrentUserGameInfoType = infoType;
        FClient.UpdateUserGameInfo(FCurrentUserGame, infoType);
    }
}

void TMainForm::btnUserGameSPStatsClick() { ShowUserGameStats(gitSPStats); }

void TMainForm::btnUserGameMPStatsClick() { ShowUserGameStats(gitMPStats); }

} // namespace zul
