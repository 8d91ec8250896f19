// The "Available Game List" tab of the main window: the service's game
// catalogue with the number of players per game, its filters and commands,
// and the catalogue update.
#include "ui/main.h"

#include "foundation/KEZGUIUtils.h"
#include "service/zulconsts_relay.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/qtstrings.h"
#include "ui/rowsort.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/printf.h>

namespace zul {

namespace {

// The columns compared as whole numbers: "Max Players" and "Players".
bool NumericGameListColumn(int column) { return column == 4 || column == 5; }

// Blank or non-numeric text gives -1, so such rows sort below a real 0. For example "" gives -1,
// "0" gives 0 and " 12 " gives 12. Rows of inactive games have blank number columns and therefore
// end up together at one end of the list.
int WholeNumberOrMinusOne(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : -1;
}

// The catalogue ID that FillAvailableGameList stores in column 0 under Qt::UserRole. A null item,
// or one without that data, gives 0.
int GameIdOf(const QTreeWidgetItem *item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

} // namespace

// Builds the page without a parent and returns it, so the caller has to take ownership. FImages
// must already hold its first two icons, and the object names given here are the ones other
// methods use to find and enable the controls.
QWidget *TMainForm::BuildGameListSheet()
{
    auto *sheet = new QWidget;
    auto *layout = new QVBoxLayout(sheet);
    auto *bar = new QHBoxLayout;
    // The brackets stay empty until FillAvailableGameList has counted the rows for the first time.
    SupportedCountLabel = new QLabel(tr("Supported ()"), sheet);
    SupportedCountLabel->setObjectName(QStringLiteral("SupportedCountLabel"));
    NotSupportedCountLabel = new QLabel(tr("Not Supported Yet ()"), sheet);
    NotSupportedCountLabel->setObjectName(QStringLiteral("NotSupportedCountLabel"));
    auto *supportedImage = new QLabel(sheet);
    supportedImage->setPixmap(FImages[1].pixmap(16, 16));
    auto *notSupportedImage = new QLabel(sheet);
    notSupportedImage->setPixmap(FImages[0].pixmap(16, 16));
    bar->addWidget(supportedImage);
    bar->addWidget(SupportedCountLabel);
    bar->addWidget(notSupportedImage);
    bar->addWidget(NotSupportedCountLabel);
    // Creates one labelled filter combo and stores it in the member passed by reference. The
    // signal is connected only after the items and the index are set: GameListView does not exist
    // yet at this point, and an early change signal would start a fill that uses it.
    auto filter = [&](QComboBox *&box, const char *name, const char *caption, const QStringList &items) {
        auto *label = new QLabel(QString::fromUtf8(caption), sheet);
        box = new QComboBox(sheet);
        box->setObjectName(name);
        box->addItems(items);
        box->setCurrentIndex(0);
        label->setBuddy(box);
        bar->addWidget(label);
        bar->addWidget(box);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { FillAvailableGameList(false); });
    };
    // The position in this list is compared directly with GameTypeID(), so the entries must stay
    // in ID order: "Shareware" at index 2 selects the games whose type ID is 2. Index 0 means no
    // filter.
    filter(GameType, "GameType", "Game Type", {tr("All"), tr("Full/Retail"), tr("Shareware"), tr("Demo"), tr("Fan")});
    // Unlike the other two filters, the genre is matched by its caption, ignoring case. A caption
    // must therefore be spelled like the text Genre() returns, while the order of the entries is
    // free.
    filter(Genre, "Genre", "Genre",
           {tr("All"), tr("First-Person Shooter"), tr("Real-Time Strategy"), tr("Turn-Based Strategy"),
            tr("Board Game"), tr("Sports"), tr("Fighting"), tr("Racing"), tr("Simulator"), tr("Platformer"),
            tr("Role Playing Game"), tr("Scrolling Shooter"), tr("Action-Adventure"), tr("Puzzle"),
            tr("Tank Shooter")});
    // The index is compared with RelayTypeID(), so IPX must stay at 1 and Serial at 2.
    filter(Relay, "Relay", "Link", {tr("All"), tr("IPX"), tr("Serial")});
    bar->addStretch(1);
    struct TTool {
        const char *Name, *Caption, *Hint;
        bool Enabled;
        std::function<void()> Command;
    };
    // Only Refresh starts enabled. The other three depend on the selected row, and
    // GameListViewSelectItem switches them together with their counterparts in the popup menu.
    const TTool tools[] = {
        {"btnGameListRefresh", "Refresh", "Refresh games list", true,
         [this] {
             QWidget *b = Control("btnGameListRefresh");
             // The button is disabled while the list is being fetched and filled, so it cannot be
             // pressed again before this run is over.
             b->setEnabled(false);
             FillAvailableGameList(true);
             b->setEnabled(true);
         }},
        {"btnGameListAdd", "Add", "Add game to current profile", false, [this] { AddSelectedListedGame(); }},
        {"btnGameListPlayers", "Players", "View players with game", false,
         [this] { ShowSelectedListedGamePlayers(); }},
        {"btnGameListWebsite", "Website", "View game website", false, [this] { OpenSelectedListedGameWebsite(); }},
    };
    for (const TTool &t : tools) {
        auto *b = new QPushButton(QString::fromUtf8(t.Caption), sheet);
        b->setObjectName(t.Name);
        b->setToolTip(QString::fromUtf8(t.Hint));
        b->setEnabled(t.Enabled);
        // The command is copied into the connection because the tools array is gone once this
        // method returns.
        connect(b, &QPushButton::clicked, this, [command = t.Command] { command(); });
        bar->addWidget(b);
    }
    layout->addLayout(bar);

    GameListView = new QTreeWidget(sheet);
    GameListView->setObjectName(QStringLiteral("GameListView"));
    GameListView->setRootIsDecorated(false);
    GameListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GameListView->setSelectionMode(QAbstractItemView::SingleSelection);
    GameListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GameListView->setHeaderLabels(
        {tr("Name"), tr("Genre"), tr("Link"), tr("NetBIOS"), tr("Max Players"), tr("Players"), tr("Stats")});
    GameListView->setColumnWidth(0, 250);
    GameListView->setColumnWidth(1, 130);
    for (int c : {3, 4})
        GameListView->setColumnWidth(c, 75);
    for (int c : {3, 4, 5, 6})
        GameListView->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    // The header reports sectionClicked only for clickable sections. Qt's own sorting is not
    // switched on; the clicks go to GameListViewColumnClick, which can compare numbers as numbers.
    GameListView->header()->setSectionsClickable(true);
    connect(GameListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { GameListViewColumnClick(column); });
    connect(GameListView, &QTreeWidget::itemSelectionChanged, this, [this] { GameListViewSelectItem(); });
    connect(GameListView, &QTreeWidget::itemDoubleClicked, this, [this] { GameListViewDblClick(); });

    auto *pmGameList = new QMenu(sheet);
    pmGameList->setObjectName(QStringLiteral("pmGameList"));
    // Adds one popup command, disabled until a row is selected that allows it. It calls the same
    // method as the matching button, so both ways behave alike.
    auto popup = [this, pmGameList](const char *name, const char *caption, std::function<void()> command) {
        QAction *a = pmGameList->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [command = std::move(command)] { command(); });
    };
    popup("pmiViewPlayers", "View &Players with Game", [this] { ShowSelectedListedGamePlayers(); });
    popup("pmiVisitWebsite", "Visit &Website", [this] { OpenSelectedListedGameWebsite(); });
    pmGameList->addSeparator();
    popup("pmiAddToProfile", "&Add to Profile", [this] { AddSelectedListedGame(); });
    // With this policy the view leaves the menu to the program and only signals that one was asked
    // for.
    GameListView->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(GameListView, pmGameList);
    layout->addWidget(GameListView, 1);
    return sheet;
}

// Fetches the catalogue only while it is empty. If a fetch leaves it empty, the next visit to the
// page tries again; otherwise the rows already shown are kept.
void TMainForm::MainAvailableGameListSheetShow()
{
    bool empty;
    {
        // The lock covers just the count and is released before the repaint and the queued fill,
        // which locks the list again itself.
        TKEZListLock lock(FClient.GameList());
        empty = FClient.GameList().Count() == 0;
    }
    if (empty) {
        // The first fill waits until the page has been painted.
        if (QWidget *sheet = Control("MainAvailableGameListSheet"))
            sheet->repaint();
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { HandleAvailableGameListShow(); })));
    }
    GameListView->setFocus();
}

void TMainForm::HandleAvailableGameListShow() { FillAvailableGameList(true); }

// Rebuilds the rows from the catalogue and the three filters. The filters pass false, the Refresh
// button and the first showing pass true. The selection is dropped first, then the catalogue is
// requested, and only after success are the old rows replaced.
void TMainForm::FillAvailableGameList(bool clearCache)
{
    FClient.UpdateStatus("Refreshing game list...", StatusBar());
    {
        // With signals blocked, clearing the selection does not call GameListViewSelectItem, so it
        // is called by hand below to disable the commands that need a row.
        QSignalBlocker block(GameListView);
        GameListView->clearSelection();
    }
    GameListViewSelectItem();
    // On failure the earlier rows and counts stay on screen without a selection, and only the
    // status text is cleared.
    if (!FClient.GetGameList(clearCache)) {
        FClient.UpdateStatus("", StatusBar());
        return;
    }
    int supported = 0;
    int notSupported = 0;
    {
        QSignalBlocker block(GameListView);
        // Painting is suspended so the view is not redrawn for each row. No path between here and
        // the matching call below returns early, which would leave the list frozen.
        GameListView->setUpdatesEnabled(false);
        GameListView->clear();
        const int gameType = GameType->currentIndex();
        const int relay = Relay->currentIndex();
        // An empty string stands for "All", so the loop below can skip the genre test.
        const QString genre = Genre->currentIndex() > 0 ? Genre->currentText().toLower() : QString();
        TKEZListLock lock(FClient.GameList());
        for (const TZULGameListing *listing : FClient.GameList()) {
            const TZULGame *game = listing ? listing->Game().get() : nullptr;
            if (!game)
                continue;
            if (gameType > 0 && game->GameTypeID() != gameType)
                continue;
            if (!genre.isEmpty() && Q(game->Genre()).toLower() != genre)
                continue;
            if (relay > 0 && game->RelayTypeID() != relay)
                continue;
            const bool active = game->IsActive();
            auto *item = new QTreeWidgetItem(GameListView);
            item->setText(0, Q(game->Name()));
            item->setText(1, Q(game->Genre()));
            item->setText(2, Q(RelayTypeName(game->RelayTypeID())));
            // An inactive game gets no text in columns 3 to 6. In the two number columns the blank
            // then sorts as -1.
            if (active) {
                item->setText(3, game->UseNetBIOS() ? tr("Yes") : tr("No"));
                item->setText(4, QString::number(game->MaxNodes()));
                item->setText(5, QString::number(listing->UserCount()));
                item->setText(6, game->TrackStats() ? tr("Yes") : tr("No"));
            }
            for (int c : {3, 4, 5, 6})
                item->setTextAlignment(c, Qt::AlignCenter);
            item->setIcon(0, FImages[active ? 1 : 0]);
            // The ID is stored with the row, so it still identifies the game after sorting, when
            // the row's position no longer matches the catalogue.
            item->setData(0, Qt::UserRole, game->ID());
            (active ? supported : notSupported)++;
        }
        // Applies the column and direction chosen earlier, so a refill keeps the user's sorting.
        SortGameList();
        GameListView->setUpdatesEnabled(true);
    }
    SupportedCountLabel->setText(Q(fmt::sprintf("Supported (%d)", supported)));
    NotSupportedCountLabel->setText(Q(fmt::sprintf("Not Supported Yet (%d)", notSupported)));
    FClient.UpdateStatus("", StatusBar());
}

// Works out which commands the selected game allows and sets each button and its menu entry alike.
// Without a selection, or when the ID finds no game, all three commands are disabled.
void TMainForm::GameListViewSelectItem()
{
    const QList<QTreeWidgetItem *> selected = GameListView->selectedItems();
    std::shared_ptr<TZULGame> game = selected.isEmpty() ? nullptr : FClient.getGameObject(GameIdOf(selected.first()));
    bool players = false, website = false, add = false;
    if (game) {
        // The number of players belongs to the listing and not to the game object, so the listing
        // with the same ID is looked up under the lock. If none matches, the count stays 0 and the
        // players command is off.
        int users = 0;
        {
            TKEZListLock lock(FClient.GameList());
            for (const TZULGameListing *listing : FClient.GameList())
                if (listing && listing->Game() && listing->Game()->ID() == game->ID())
                    users = listing->UserCount();
        }
        players = game->IsActive() && users > 0;
        // A website needs only an address, so it can be opened for an inactive game too. Adding
        // also requires an active game and a current profile that does not hold it yet.
        website = !game->Website().empty();
        add = game->IsActive() && FCurrentProfile && !FCurrentProfile->GameExistsByGameID(game->ID());
    }
    SetEnabled("pmiViewPlayers", players);
    SetEnabled("btnGameListPlayers", players);
    SetEnabled("pmiVisitWebsite", website);
    SetEnabled("btnGameListWebsite", website);
    SetEnabled("pmiAddToProfile", add);
    SetEnabled("btnGameListAdd", add);
}

void TMainForm::GameListViewColumnClick(int column)
{
    // This comes first because SortGameList reads the column and direction from these two fields.
    ListColumnClicked(column, FGameListCurrentColumnIndex, FGameListCurrentColumnSortDir);
    QSignalBlocker block(GameListView);
    SortGameList();
}

// Callers block the list's signals first, because restoring the selection at the end would
// otherwise run GameListViewSelectItem again. The row pointer stays usable only as long as sorting
// moves the existing items and does not create new ones.
void TMainForm::SortGameList()
{
    const int column = FGameListCurrentColumnIndex;
    const bool desc = FGameListCurrentColumnSortDir == sdDesc;
    QTreeWidgetItem *selected = GameListView->selectedItems().isEmpty() ? nullptr : GameListView->selectedItems().first();
    // As text "10" would come before "9", so the two number columns are compared as integers. The
    // others are compared in lower case, so that case does not affect the order.
    if (NumericGameListColumn(column))
        SortTreeRowsByKey(
            GameListView, [column](QTreeWidgetItem *row) { return WholeNumberOrMinusOne(row->text(column)); }, desc);
    else
        SortTreeRowsByKey(GameListView, [column](QTreeWidgetItem *row) { return row->text(column).toLower(); }, desc);
    if (selected)
        selected->setSelected(true);
}

void TMainForm::AddSelectedListedGame()
{
    const QList<QTreeWidgetItem *> selected = GameListView->selectedItems();
    if (!selected.isEmpty())
        AddGame(GameIdOf(selected.first()));
}

void TMainForm::ShowSelectedListedGamePlayers()
{
    // The players-with-game window arrives with the dialogs; until then the
    // command has nothing to show.
}

void TMainForm::GameListViewDblClick()
{
    // The button's state already holds the result of the checks in GameListViewSelectItem, so a
    // double click obeys the same conditions as the button.
    if (Enabled("btnGameListPlayers"))
        ShowSelectedListedGamePlayers();
}

void TMainForm::OpenSelectedListedGameWebsite()
{
    const QList<QTreeWidgetItem *> selected = GameListView->selectedItems();
    if (selected.isEmpty())
        return;
    // The game is looked up again by ID, and nothing is opened if it is no longer found or has no
    // address.
    if (std::shared_ptr<TZULGame> game = FClient.getGameObject(GameIdOf(selected.first())))
        if (!game->Website().empty())
            OpenURL(game->Website());
}

// The same command sits in three places, so all three controls are disabled during the update and
// enabled again whether or not it succeeds. A failure shows no message box here.
void TMainForm::UpdateAvailableGameList()
{
    SetStatusPanelMessage("Updating available game list...");
    for (const char *name : {"btnUpdateGameList", "pmiUpdateGameList", "miUpdateGameList"})
        SetEnabled(name, false);
    if (FClient.LoadGames(true))
        InfoBox("Available game list has been updated!");
    for (const char *name : {"btnUpdateGameList", "pmiUpdateGameList", "miUpdateGameList"})
        SetEnabled(name, true);
    SetStatusPanelMessage("");
}

} // namespace zul
