// The lobby's "Game Rooms" page, the room tabs and the entered rooms.
#include "ui/main.h"

#include "launch/clientlauncher.h"

#include "foundation/KEZProcess.h"
#include "foundation/KEZUtils.h"
#include "ui/colors.h"
#include "ui/controllookup.h"
#include "ui/dialogs/audiochat.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/gameroom.h"
#include "ui/dialogs/profile.h"
#include "ui/qtstrings.h"
#include "ui/rowsort.h"
#include "voice/ts3client.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>

namespace zul {

namespace {

// The row of a list item keeps the item it shows.
constexpr int kListItemRole = Qt::UserRole + 1;

// The row stores the item's address as a plain integer in column 0, so the result is a borrowed
// pointer that is good only while the model keeps the item. A null row gives null, and so does a
// row without the role, since the missing value reads as 0.
TZULListItem *ListItemOf(const QTreeWidgetItem *row)
{
    return row ? reinterpret_cast<TZULListItem *>(row->data(0, kListItemRole).value<quintptr>()) : nullptr;
}

// The game of a game filter entry; null for "All Games".
std::shared_ptr<TZULGame> FilterGameAt(const QComboBox *box, int index)
{
    // Index 0 is the "All Games" entry and -1 means nothing is chosen; both come back as null, as
    // does an index past the end.
    if (index <= 0 || index >= box->count())
        return nullptr;
    const std::any object = box->itemData(index).value<std::any>();
    // The pointer form of any_cast returns null on a type mismatch instead of throwing, so an
    // entry without a game also ends as null.
    const auto *game = std::any_cast<std::shared_ptr<TZULGame>>(&object);
    return game ? *game : nullptr;
}

// Names are compared as Unicode text without regard to case, so "Anna" and "ANNA" count as the
// same user when a room's creator or a server's operator is matched with the account.
bool SameDisplayName(const std::string &a, const std::string &b)
{
    return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

// The image of a private room: a small padlock.
QIcon PadlockIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    // Qt counts arc angles in sixteenths of a degree: 180 * 16 is half a turn counter-clockwise
    // from three o'clock, which gives the upper half of the ring. The body is filled afterwards
    // and covers the lower ends.
    painter.drawArc(4, 1, 8, 9, 0, 180 * 16);
    painter.fillRect(3, 7, 10, 8, QColor(200, 160, 40));
    return QIcon(pixmap);
}

// Calls back on events of a watched object: the Delete key let go in the
// room list, and a room window's title (its tab caption) changing.
class TRoomsEventFilter : public QObject {
public:
    // The parent owns the filter. Both uses below pass the watched object itself as the parent, so
    // the filter lives exactly as long as what it watches.
    TRoomsEventFilter(QObject *parent, std::function<void(QObject *, QEvent *)> handler)
        : QObject(parent), FHandler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        FHandler(watched, event);
        // Returning false lets the event go on to the watched object; the handler observes and
        // does not consume.
        return false;
    }

private:
    std::function<void(QObject *, QEvent *)> FHandler;
};

} // namespace

// ---------------------------------------------------------------------------
// The lists the core fills: the rows live in the model, the tree shows them
// in the model's order.
// ---------------------------------------------------------------------------

class TMainForm::TGameRoomListModel : public TZULListView {
public:
    // The tree is borrowed, not owned. The write callback fills one row from one item and the
    // other callback reports a selection change; the latter may be empty and is tested before each
    // call.
    TGameRoomListModel(QTreeWidget *tree, std::function<void(QTreeWidgetItem *, const TZULListItem &)> write,
                       std::function<void()> selectionChanged)
        : FTree(tree), FWrite(std::move(write)), FSelectionChanged(std::move(selectionChanged))
    {
        FSelection = QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this] {
            // Render clears and refills the tree, which changes the selection by itself. Such
            // changes must not overwrite Selected, because Render still needs it to select the row
            // again.
            if (FRendering)
                return;
            const QList<QTreeWidgetItem *> rows = FTree->selectedItems();
            // The selection is traced through the item's address rather than the row number, then
            // stored as an index into Items.
            Selected = rows.isEmpty() ? -1 : IndexOf(ListItemOf(rows.first()));
            if (FSelectionChanged)
                FSelectionChanged();
        });
    }

    // The connection's lambda holds this model's address while its context is the tree, so it has
    // to be cut here in case the tree lives longer than the model.
    ~TGameRoomListModel() override { QObject::disconnect(FSelection); }
    TGameRoomListModel(const TGameRoomListModel &) = delete;
    TGameRoomListModel &operator=(const TGameRoomListModel &) = delete;

    // Updates nest by counting. After Begin, Begin, ListChanged, End the count is 1 and nothing is
    // drawn; the second End brings it to 0 and draws once.
    void BeginUpdate() override { ++FUpdating; }
    void EndUpdate() override
    {
        // The first test keeps an unmatched call from driving the count below zero. Without a
        // change noted in FDirty, the outermost call draws nothing.
        if (FUpdating > 0 && --FUpdating == 0 && FDirty)
            ListChanged();
    }
    // Rewrites one row in place, found by comparing item addresses, so the selection and the other
    // rows stay untouched. An item added during an update has no row yet; the call then does
    // nothing and the next Render writes it.
    void ItemChanged(TZULListItem &item) override
    {
        for (int i = 0; i < FTree->topLevelItemCount(); ++i)
            if (ListItemOf(FTree->topLevelItem(i)) == &item) {
                const QSignalBlocker block(FTree);
                FWrite(FTree->topLevelItem(i), item);
                return;
            }
    }
    void ListChanged() override
    {
        // Inside an update the request is only noted; EndUpdate calls this method again once the
        // count is back at zero.
        if (FUpdating > 0) {
            FDirty = true;
            return;
        }
        FDirty = false;
        Render();
        // The callback runs after each full draw, even when the selection is the same as before,
        // so receivers have to cope with repeated calls.
        if (FSelectionChanged)
            FSelectionChanged();
    }

    // Orders the rows by a column's lower-cased text (column 0 the caption,
    // column n the sub-item n - 1); the selection stays with its row.
    void Sort(int column, bool descending)
    {
        // The item is remembered by address because sorting moves it to another index; Selected is
        // worked out again afterwards.
        TZULListItem *selected = SelectedItem();
        auto text = [column](const TZULListItem &item) {
            // Column 0 is the caption and column 3, for example, is SubItems[2]. An item with too
            // few sub-items counts as empty text, so rows that are not filled in yet can still be
            // sorted.
            const std::string *s = column == 0 ? &item.Caption
                                   : static_cast<size_t>(column - 1) < item.SubItems.size()
                                       ? &item.SubItems[static_cast<size_t>(column - 1)]
                                       : nullptr;
            return s ? Q(*s).toLower() : QString();
        };
        SortByKey(Items, [&](const auto &item) { return text(*item); }, descending);
        Selected = IndexOf(selected);
        // During an update the items are already in their new order, but the drawing waits for the
        // end. Outside one, the rows are redrawn without the selection callback, as the same item
        // remains selected.
        if (FUpdating > 0)
            FDirty = true;
        else
            Render();
    }

private:
    // Rebuilds all rows from Items in the same order, so that row number and item index are equal.
    // Selected is used as a row number on that basis; letting the widget sort its own rows would
    // break it.
    void Render()
    {
        FRendering = true;
        const QSignalBlocker block(FTree);
        // A model without column names leaves the tree's existing header alone.
        if (!Columns.empty()) {
            QStringList labels;
            for (const std::string &c : Columns)
                labels << Q(c);
            FTree->setHeaderLabels(labels);
        }
        FTree->clear();
        for (const auto &item : Items) {
            auto *row = new QTreeWidgetItem(FTree);
            // Only the address goes into the row, for ListItemOf to read back. Ownership stays
            // with Items, so a removed item needs a new Render before its row is looked at again.
            row->setData(0, kListItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item.get())));
            FWrite(row, *item);
        }
        // A negative Selected means no selection, and an index past the last row gives null, so in
        // both cases nothing is selected.
        if (QTreeWidgetItem *row = Selected >= 0 ? FTree->topLevelItem(Selected) : nullptr) {
            FTree->setCurrentItem(row);
            row->setSelected(true);
        }
        FRendering = false;
    }

    QTreeWidget *FTree;
    std::function<void(QTreeWidgetItem *, const TZULListItem &)> FWrite;
    std::function<void()> FSelectionChanged;
    QMetaObject::Connection FSelection;
    // Depth of open BeginUpdate calls; drawing is held back while it is above zero.
    int FUpdating = 0;
    // Set when a change arrived during an update, cleared just before drawing.
    bool FDirty = false;
    bool FRendering = false;
};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void TMainForm::BuildGameRoomsSheet(QWidget *sheet)
{
    // This object is the receiver for most connections of the page. Qt drops them when it is
    // destroyed, so releasing it silences those handlers without touching the widgets.
    FRoomsContext = std::make_shared<QObject>();
    QObject *context = FRoomsContext.get();
    auto *layout = new QVBoxLayout(sheet);
    auto *toolPanel = new QWidget(sheet);
    toolPanel->setObjectName(QStringLiteral("LobbyControlPanel"));
    // Both panels start disabled and are switched by SetGameRoomPanelsEnabled, which finds them by
    // object name. A disabled parent also disables its children, whatever their own state.
    toolPanel->setEnabled(false);
    // Two rows: the room commands with the filters, then the views of the
    // selected room. A button is never narrower than its caption; the
    // filter boxes give way first.
    const TBarRows rows = AddBarRows(toolPanel);
    QHBoxLayout *toolbar = rows.Top;
    QHBoxLayout *viewBar = rows.Bottom;
    // The button helper captures this variable by reference, so the row that receives a new button
    // is whichever one it points to at that moment.
    QHBoxLayout *bar = toolbar;
    // Makes a disabled button in the current row. The object name is its handle for the rest of
    // the class, since SetEnabled and Control look widgets up by it; renaming a button means
    // changing those strings too.
    auto button = [context, toolPanel, &bar](const char *name, const char *caption, const char *hint,
                                             std::function<void()> command) {
        auto *b = new QPushButton(QString::fromUtf8(caption), toolPanel);
        b->setObjectName(name);
        b->setToolTip(QString::fromUtf8(hint));
        b->setEnabled(false);
        b->setMinimumWidth(b->sizeHint().width());
        connect(b, &QPushButton::clicked, context, [command = std::move(command)] { command(); });
        bar->addWidget(b);
        return b;
    };
    auto createRoom = [this] { FClient.ShowCreateGameRoom(FCurrentGameFilter, GameFilterGames(), nullptr); };
    auto refresh = [this] {
        QWidget *b = Control("btnRefreshGameRooms");
        // The button is disabled for the length of the refresh, so a second click cannot start
        // another one. Afterwards login and profile are read anew, because either may have changed
        // meanwhile.
        b->setEnabled(false);
        RefreshGameRooms(false);
        b->setEnabled(FClient.LoggedIn() && FCurrentProfile);
    };
    auto editRoom = [this] {
        if (FSelectedGameRoom)
            FClient.ShowEditGameRoom(FSelectedGameRoom);
    };
    button("btnCreateGameRoom", "Create", "Add a new game room", createRoom);
    button("btnRefreshGameRooms", "Refresh", "Refresh game rooms", refresh);
    button("btnDeleteGameRoom", "Delete", "Delete selected game room", [this] { DeleteSelectedGameRoom(false); });
    button("btnEditGameRoom", "Edit", "Edit selected game room", editRoom);
    button("btnLeaveAllGameRooms", "Leave All", "Leave all game rooms", [this] { LeaveAllGameRooms(false, false); });
    GameRoomFilterBox = new QComboBox(toolPanel);
    GameRoomFilterBox->setObjectName(QStringLiteral("GameRoomFilter"));
    // The position of an entry is cast straight to TGameRoomFilter in GameRoomFilterChange, so the
    // order here has to match the order of that enumeration.
    GameRoomFilterBox->addItems(
        {tr("All Rooms"), tr("All for My Games"), tr("Available Rooms"), tr("My Rooms"), tr("Rooms on My Servers")});
    GameRoomFilterBox->setEnabled(false);
    // Connected after the entries are added: the first entry of an empty box changes its index
    // from -1 to 0, which would call the handler before the list model below exists.
    connect(GameRoomFilterBox, &QComboBox::currentIndexChanged, context, [this] { GameRoomFilterChange(); });
    toolbar->addWidget(GameRoomFilterBox);
    GameFilterBox = new QComboBox(toolPanel);
    GameFilterBox->setObjectName(QStringLiteral("GameFilter"));
    GameFilterBox->addItem(tr("All Games"));
    GameFilterBox->setEnabled(false);
    connect(GameFilterBox, &QComboBox::currentIndexChanged, context, [this] { GameFilterChange(); });
    toolbar->addWidget(GameFilterBox, 1);
    for (QComboBox *box : {GameRoomFilterBox, GameFilterBox}) {
        // The width comes from the minimum length of 12 characters instead of the longest entry,
        // so a long game name does not stretch the toolbar.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    // From here on the helper puts its buttons into the second row.
    bar = viewBar;
    QPushButton *lfg = button("btnLFG", "LFG", "Change your looking for game status", [this] { FClient.ChangeLFG(false); });
    auto *pmLFG = new QMenu(toolPanel);
    pmLFG->setObjectName(QStringLiteral("pmLFG"));
    pmLFG->addAction(tr("Clear"), this, [this] { FClient.ClearLFG(); })->setObjectName(QStringLiteral("pmiLFGClear"));
    pmLFG->addAction(tr("Anything"), this, [this] { FClient.LFGAnything(); })
        ->setObjectName(QStringLiteral("pmiLFGAnything"));
    pmLFG->addAction(tr("Select Game"), this, [this] { FClient.ChangeLFG(true); })
        ->setObjectName(QStringLiteral("pmiLFGSelectGame"));
    // The entries are set each time the menu opens, from the status of that moment: the option
    // that is already in force is the one disabled.
    connect(pmLFG, &QMenu::aboutToShow, this, [this] {
        SetEnabled("pmiLFGClear", FClient.CurrentLFGOption() != lfgNone);
        SetEnabled("pmiLFGAnything", FClient.CurrentLFGOption() != lfgAny);
    });
    // With this policy Qt emits a signal for the context menu request instead of handling it,
    // which gives the button a menu on the right click beside its normal command on the left.
    lfg->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(lfg, pmLFG);
    button("btnRoomInfo", "Info", "View extended game room & server information",
           [this] { ToggleGameRoomInfoPanel(TZULClient::ritInfo); });
    button("btnRoomOptions", "Options", "View game options for this game room",
           [this] { ToggleGameRoomInfoPanel(TZULClient::ritOptions); });
    button("btnRoomMods", "Add-Ons", "View custom content for this game room",
           [this] { ToggleGameRoomInfoPanel(TZULClient::ritMods); });
    button("btnRoomPlayers", "Players", "View players in this game room",
           [this] { ToggleGameRoomInfoPanel(TZULClient::ritPlayers); });
    button("btnChangeProfile", "Profile", "Change your game profile", [this] { ShowSwitchProfileForm(nullptr); });
    viewBar->addStretch();
    // "Leave All" follows the room tabs: none yet.
    layout->addWidget(toolPanel);

    auto *listPanel = new QWidget(sheet);
    listPanel->setObjectName(QStringLiteral("LobbyPanel"));
    listPanel->setEnabled(false);
    auto *body = new QHBoxLayout(listPanel);
    body->setContentsMargins(0, 0, 0, 0);
    GameRoomListView = new QTreeWidget(listPanel);
    GameRoomListView->setObjectName(QStringLiteral("GameRoomListView"));
    GameRoomListView->setRootIsDecorated(false);
    GameRoomListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GameRoomListView->setSelectionMode(QAbstractItemView::SingleSelection);
    GameRoomListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GameRoomListView->setHeaderLabels(
        {tr("Name"), tr("Game"), tr("Add-Ons"), tr("Players"), tr("Perm"), tr("Audio Chat"), tr("Ping")});
    const int widths[] = {120, 120, 60, 75, 45, 70, 40};
    for (int c = 0; c < 7; ++c)
        GameRoomListView->setColumnWidth(c, widths[c]);
    // Header alignment by column; WriteGameRoomRow repeats the same column numbers for the cells,
    // so both places have to change together.
    for (int c : {2, 4, 5})
        GameRoomListView->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    for (int c : {3, 6})
        GameRoomListView->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // Clicks on the header go to the model's Sort. The widget's own sorting stays off, because the
    // model relies on row numbers matching item indexes.
    GameRoomListView->header()->setSectionsClickable(true);
    connect(GameRoomListView->header(), &QHeaderView::sectionClicked, context,
            [this](int column) { GameRoomListViewColumnClick(column); });
    connect(GameRoomListView, &QTreeWidget::itemDoubleClicked, context, [this] { EnterSelectedGameRoom(); });
    GameRoomListView->installEventFilter(new TRoomsEventFilter(GameRoomListView, [this](QObject *, QEvent *e) {
        // Acting on the release instead of the press means that a held key, or one pressed in
        // another window, is handled when it is let go here.
        if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete)
            DeleteSelectedGameRoom(false);
    }));
    FGameRoomList = std::make_shared<TGameRoomListModel>(
        GameRoomListView,
        [this, padlock = PadlockIcon()](QTreeWidgetItem *row, const TZULListItem &item) {
            WriteGameRoomRow(row, item);
            // An image index of 0 marks a private room. Other rows get an empty icon, which also
            // removes a padlock left from an earlier write.
            row->setIcon(0, item.ImageIndex == 0 ? padlock : QIcon());
        },
        [this] { GameRoomListViewChange(); });
    // Render takes the header from these names at every draw. Their order is that of the caption
    // followed by the six sub-items.
    FGameRoomList->Columns = {"Name", "Game", "Add-Ons", "Players", "Perm", "Audio Chat", "Ping"};

    pmGameRooms = new QMenu(GameRoomListView);
    pmGameRooms->setObjectName(QStringLiteral("pmGameRooms"));
    // The menu counterpart of the button helper: entries start disabled and are switched by object
    // name, mostly from GameRoomListViewChange as the selection moves.
    auto popup = [this](const char *name, const char *caption, std::function<void()> command) {
        QAction *a = pmGameRooms->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [command = std::move(command)] { command(); });
        return a;
    };
    popup("pmiEnterGameRoom", "&Enter", [this] { EnterSelectedGameRoom(); });
    popup("pmiRefreshGameRooms", "&Refresh", [this] { RefreshGameRooms(false); });
    popup("pmiPingGameRoom", "&Ping", [this] { PingSelectedGameRoom(); });
    popup("pmiCreateGameRoom", "&Create", createRoom);
    popup("pmiEditGameRoom", "Ed&it", editRoom);
    popup("pmiDeleteGameRoom", "&Delete", [this] { DeleteSelectedGameRoom(false); });
    GameRoomListView->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(GameRoomListView, pmGameRooms);
    body->addWidget(GameRoomListView, 3);

    GameRoomInfoPanel = new QWidget(listPanel);
    GameRoomInfoPanel->setObjectName(QStringLiteral("GameRoomInfoPanel"));
    RoomInfoList = BuildInfoList(GameRoomInfoPanel, "RoomInfo", "pmiHideGameRoomInfo", &TMainForm::HideGameRoomInfo);
    RoomInfoList->header()->setSectionsClickable(false);
    FRoomInfo = std::make_shared<TGameRoomListModel>(
        RoomInfoList,
        [this](QTreeWidgetItem *row, const TZULListItem &item) {
            row->setText(0, Q(item.Caption));
            for (size_t i = 0; i < item.SubItems.size(); ++i)
                row->setText(static_cast<int>(i) + 1, Q(item.SubItems[i]));
            // The icon needs both the list's own UseImages flag and an index inside FImages; an
            // index of -1 or one past the end leaves the row without a picture. FRoomInfo is read
            // when a row is written, by which time the assignment around this lambda is done.
            if (FRoomInfo->UseImages && item.ImageIndex >= 0 && static_cast<size_t>(item.ImageIndex) < FImages.size())
                row->setIcon(0, FImages[static_cast<size_t>(item.ImageIndex)]);
        },
        nullptr);
    GameRoomInfoPanel->hide();
    body->addWidget(GameRoomInfoPanel, 1);
    layout->addWidget(listPanel, 1);

    auto *group = new QActionGroup(this);
    group->setObjectName(QStringLiteral("GameRoomMenuGroup"));
    // ExclusiveOptional allows at most one checked entry but also none. None is the normal state
    // while the lobby is shown and no room is current.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    FGameRoomMenuGroup = group;

    connect(RoomControl, &QTabWidget::currentChanged, context, [this](int index) { RoomControlChange(index); });

    // The start: the room list shown, no room, no game filter; the room
    // filter from the settings.
    FCurrentGameRoom.reset();
    FCurrentGameFilter.reset();
    const int filter = FClient.Config().DefaultGameRoomFilter;
    // The stored number is checked against the first and last filter before the cast, so a setting
    // such as -1 or one beyond grfYourServers falls back to grfAll.
    FCurrentGameRoomFilter = static_cast<TGameRoomFilter>(filter >= grfAll && filter <= grfYourServers ? filter : grfAll);
    {
        const QSignalBlocker block(GameRoomFilterBox);
        GameRoomFilterBox->setCurrentIndex(FCurrentGameRoomFilter);
    }
    // Column 1 is "Game", the same default that FillGameRoomList goes back to.
    FCurrentGameRoomColumnIndex = 1;
    FCurrentRoomInfoType = TZULClient::ritInfo;
    UpdateGameRoomTabButtons();
}

// ---------------------------------------------------------------------------
// What the core reaches
// ---------------------------------------------------------------------------

TZULListView *TMainForm::GameRoomList() { return FGameRoomList.get(); }

TZULListView *TMainForm::RoomInfo() { return FRoomInfo.get(); }

// Asks for the explicit hidden flag rather than visibility: isVisible would also be false whenever
// another page covers this one, although the user had left the panel open.
bool TMainForm::RoomInfoPanelVisible() const { return !GameRoomInfoPanel->isHidden(); }

void TMainForm::SetRoomInfoButtons(bool info, bool options, bool mods, bool players)
{
    SetEnabled("btnRoomInfo", info);
    SetEnabled("btnRoomOptions", options);
    SetEnabled("btnRoomMods", mods);
    SetEnabled("btnRoomPlayers", players);
}

std::vector<std::shared_ptr<TZULGame>> TMainForm::GameFilterGames() const
{
    std::vector<std::shared_ptr<TZULGame>> games;
    // Starts at 1 to pass over "All Games", which stands for no particular game.
    for (int i = 1; i < GameFilterBox->count(); ++i)
        if (std::shared_ptr<TZULGame> game = FilterGameAt(GameFilterBox, i))
            games.push_back(game);
    return games;
}

void TMainForm::ShowPage(TZULMainPage page)
{
    // The account page has tabs of its own, so the main tab is shown first and the inner page
    // chosen after that: 0 for the details, 1 for the password.
    auto accountPage = [this](int index) {
        ShowMainTab("MainAccountSheet");
        if (auto *pages = Control<QTabWidget>("AccountPageControl"))
            pages->setCurrentIndex(index);
    };
    switch (page) {
    case mpServers:
        ShowMainTab("MainServersSheet");
        break;
    case mpConfiguration:
        ShowMainTab("MainConfigurationSheet");
        break;
    case mpAvailableGameList:
        ShowMainTab("MainAvailableGameListSheet");
        break;
    case mpAddOns:
        ShowMainTab("MainAddOnsSheet");
        break;
    case mpLeaderBoards:
        ShowMainTab("MainLeaderBoardsSheet");
        break;
    case mpAccountDetails:
        accountPage(0);
        break;
    case mpAccountPassword:
        accountPage(1);
        break;
    case mpSystemLog:
        ShowLogs("SystemLogSheet");
        break;
    case mpGameLog:
        ShowLogs("GameLogSheet");
        break;
    }
}

// ---------------------------------------------------------------------------
// The room list
// ---------------------------------------------------------------------------

void TMainForm::WriteGameRoomRow(QTreeWidgetItem *row, const TZULListItem &item)
{
    row->setText(0, Q(item.Caption));
    // The list has seven columns and the caption takes the first, hence at most six sub-items are
    // written.
    for (size_t i = 0; i < item.SubItems.size() && i < 6; ++i)
        row->setText(static_cast<int>(i) + 1, Q(item.SubItems[i]));
    for (int c : {2, 4, 5})
        row->setTextAlignment(c, Qt::AlignCenter);
    for (int c : {3, 6})
        row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);

    // The cast is unchecked, so items of this list must carry a TZULGameRoom in Data. An item
    // without one keeps its text and gets no colour or font.
    const auto room = std::static_pointer_cast<TZULGameRoom>(item.Data);
    if (!room)
        return;
    // Grey: a game the active profile lacks; orange: a full room.
    QBrush colour;
    // The missing game is tested first, so a full room whose game the profile lacks is shown grey,
    // not orange. In other cases the brush stays empty and the row has the normal text colour.
    if (!FCurrentProfile || !FCurrentProfile->GameExistsByGameID(room->GameID()))
        colour = TColorToQColor(FClient.GetColor(0x808080));
    else if (room->NumUsers() == room->MaxNodes())
        colour = TColorToQColor(FClient.GetColor(0x0983FF));
    QFont font = GameRoomListView->font();
    // Bold and italic are set to true or false on a fresh copy of the list's font, so a row
    // written again loses a style that no longer applies. Italic needs both counts above zero.
    font.setBold(room->CurNodes() > 0);
    font.setItalic(room->CurNodes() > 0 && room->TempMaxNodes() > 0);
    for (int c = 0; c < 7; ++c) {
        row->setForeground(c, colour);
        row->setFont(c, font);
    }
}

void TMainForm::ClearGameRoomList()
{
    FGameRoomList->Clear();
    FGameRoomList->ListChanged();
}

// A room has to pass the room filter and the game filter. With grfAvailable chosen and the game
// filter on ID 7, a room that can be entered but has game ID 9 gets past the switch and fails in
// the last line.
bool TMainForm::PassesGameRoomFilters(const TZULGameRoom &room) const
{
    const std::string self = FClient.Account().DisplayName();
    bool passes = false;
    switch (FCurrentGameRoomFilter) {
    case grfAll:
        passes = true;
        break;
    case grfAllMyGames:
        passes = FCurrentProfile && FCurrentProfile->GameExistsByGameID(room.GameID());
        break;
    case grfAvailable:
        passes = room.CanEnter();
        break;
    case grfYours:
        passes = SameDisplayName(room.Creator(), self);
        break;
    case grfYourServers: {
        // A room without a server cannot match an operator, so it fails this filter.
        std::shared_ptr<clienttypes::TZULServer> server = room.Server();
        passes = server && SameDisplayName(server->SysOp(), self);
        break;
    }
    }
    return passes && (!FCurrentGameFilter || FCurrentGameFilter->ID() == room.GameID());
}

void TMainForm::AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room)
{
    if (!room)
        return;
    // A room that already has a row is only refreshed; this keeps rooms from being listed twice.
    // The filters decide about new rows alone.
    if (FClient.GetGameRoomListItem(*room)) {
        FClient.UpdateGameRoomItem(room, nullptr, false);
        return;
    }
    if (!PassesGameRoomFilters(*room))
        return;
    TZULListItem *item = FGameRoomList->Add();
    // The room is tied to the item before UpdateGameRoomItem fills it, since the row writer takes
    // colour and font from Data.
    item->Data = room;
    FClient.UpdateGameRoomItem(room, item, true);
    FGameRoomList->Sort(FCurrentGameRoomColumnIndex, FCurrentGameRoomSortDir == sdDesc);
    // Sort alone does not report a selection change, so ListChanged follows. Inside
    // FillGameRoomList both calls merely mark the list as changed, and adding many rooms costs one
    // draw.
    FGameRoomList->ListChanged();
}

// Rebuilds the list from the client's room cache and tidies the cache on the way: stale rooms are
// dropped, and rooms the active profile can no longer play are left. The sort order goes back to
// the game column, ascending.
void TMainForm::FillGameRoomList()
{
    FGameRoomList->Clear();
    FCurrentGameRoomColumnIndex = 1;
    FCurrentGameRoomSortDir = sdAsc;
    FGameRoomList->BeginUpdate();
    {
        TZULGameRooms &cache = FClient.GameRooms();
        TKEZListLock lock(cache);
        // Runs from the end because removing entry i shifts those behind it, which have been
        // visited already.
        for (int i = cache.Count() - 1; i >= 0; --i) {
            // Checks the index against the present count, in case the cache shrank during an
            // earlier pass. With i at 4 and 3 entries remaining, the loop skips down to 2 instead
            // of reading past the end.
            if (i >= cache.Count())
                continue;
            // A copy of the shared pointer, which keeps the room alive through LeaveGameRoom and
            // its removal from the cache.
            const std::shared_ptr<TZULGameRoom> room = cache[i];
            if (!room->Refreshed() || room->NotAvailable()) {
                if (room->Entered())
                    LeaveGameRoom(room);
                cache.Remove(room.get());
                continue;
            }
            // The room is left but stays in the cache, so it can still be listed, in grey, under a
            // filter that admits it. Having no profile at all counts as lacking the game.
            if (room->Entered() && !(FCurrentProfile && FCurrentProfile->GameExistsByGameID(room->GameID())))
                LeaveGameRoom(room);
            AddGameRoomToList(room);
        }
    }
    FGameRoomList->Sort(FCurrentGameRoomColumnIndex, false);
    // Marks the list as changed even if no room was added, so that EndUpdate draws the empty list
    // and runs the selection callback.
    FGameRoomList->ListChanged();
    FGameRoomList->EndUpdate();
}

void TMainForm::UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &room)
{
    if (!room)
        return;
    FClient.UpdateGameRoomItem(room, nullptr, false);
    FClient.UpdateGameRoomInfo(*room, TZULClient::ritInfo);
}

void TMainForm::UpdateGameRoomPings()
{
    for (const auto &item : FGameRoomList->Items) {
        const auto room = std::static_pointer_cast<TZULGameRoom>(item->Data);
        std::shared_ptr<clienttypes::TZULServer> server = room ? room->Server() : nullptr;
        // A room without a server keeps the ping it has.
        if (!server)
            continue;
        room->SetPing(server->PingTime());
        FClient.UpdateGameRoomItem(room, item.get(), false);
    }
}

void TMainForm::RefreshGameRooms(bool leaveRooms)
{
    HideGameRoomInfo();
    SetStatusPanelMessage("Refreshing game rooms...");
    if (leaveRooms)
        LeaveAllGameRooms(false, false);
    if (FClient.RefreshGameRooms()) {
        FillGameRoomList();
        // Applies when a room tab is in front. The refresh may have replaced or dropped that room,
        // so it is looked up again by ID instead of trusting the object in FCurrentGameRoom.
        if (RoomTabForm(RoomControl->currentIndex()) && FCurrentGameRoom) {
            std::shared_ptr<TZULGameRoom> room = FClient.getGameRoomObject(FCurrentGameRoom->ID());
            // A ping of 9999 is what GameRoomLauncherComplete sets after a launch that ended with
            // code 102; such a room is treated like one that is gone.
            if (!room || room->NotAvailable() || !room->Refreshed() || room->Ping() == 9999) {
                if (room)
                    LeaveGameRoom(room);
                // LeaveGameRoom already ends in the lobby, but a room that was not found skips
                // that call and still has to be left behind on screen.
                EnterGameLobby();
            }
        }
    } else {
        ErrorBox(FClient.Status().description);
    }
    SetStatusPanelMessage("");
}

void TMainForm::FillGameFilterCombo()
{
    // Taken before clear() throws the entries away. The new entry is then matched by game ID,
    // since the profile may hold a different object for the same game.
    const std::shared_ptr<TZULGame> chosen = FilterGameAt(GameFilterBox, GameFilterBox->currentIndex());
    {
        // Clearing and refilling change the index several times. Without the block,
        // GameFilterChange would see "All Games" for a moment and refill the room list for
        // nothing.
        const QSignalBlocker block(GameFilterBox);
        GameFilterBox->clear();
        std::vector<std::shared_ptr<TZULGame>> games;
        if (FCurrentProfile) {
            TKEZListLock lock(FCurrentProfile->Games());
            for (const auto &userGame : FCurrentProfile->Games())
                if (userGame && userGame->Game())
                    games.push_back(userGame->Game());
        }
        std::stable_sort(games.begin(), games.end(), [](const auto &a, const auto &b) {
            return QString::compare(Q(a->Name()), Q(b->Name()), Qt::CaseInsensitive) < 0;
        });
        GameFilterBox->addItem(tr("All Games"));
        int index = 0;
        for (const auto &game : games) {
            GameFilterBox->addItem(Q(game->Name()), QVariant::fromValue(std::any(game)));
            // The entry just added is the last one: with "All Games" and two games in the box the
            // count is 3 and the index 2. If the former game is gone, the index stays 0.
            if (chosen && game->ID() == chosen->ID())
                index = GameFilterBox->count() - 1;
        }
        GameFilterBox->setCurrentIndex(index);
    }
    // Called by hand because the signals were blocked; it refills the list if the choice really
    // ended up different.
    GameFilterChange();
}

void TMainForm::GameFilterChange()
{
    const std::shared_ptr<TZULGame> game = FilterGameAt(GameFilterBox, GameFilterBox->currentIndex());
    // The comparison is by ID, with 0 standing for "All Games". The stored object is replaced in
    // any case, so it is always the one from the box, but an equal ID spares the refill.
    const int before = FCurrentGameFilter ? FCurrentGameFilter->ID() : 0;
    const int after = game ? game->ID() : 0;
    FCurrentGameFilter = game;
    if (before != after)
        FillGameRoomList();
}

void TMainForm::GameRoomFilterChange()
{
    // A box without a choice reports -1, which is read as the first filter.
    const int index = std::max(0, GameRoomFilterBox->currentIndex());
    if (index == FCurrentGameRoomFilter)
        return;
    FCurrentGameRoomFilter = static_cast<TGameRoomFilter>(index);
    FillGameRoomList();
}

void TMainForm::SetGameRoomFilterIndex(int index)
{
    // Setting the box is enough: a changed index emits its signal, and GameRoomFilterChange stores
    // the filter and refills the list. Values outside the range are ignored.
    if (index >= grfAll && index <= grfYourServers)
        GameRoomFilterBox->setCurrentIndex(index);
}

void TMainForm::GameRoomListViewColumnClick(int column)
{
    ListColumnClicked(column, FCurrentGameRoomColumnIndex, FCurrentGameRoomSortDir);
    // Sorts the present items instead of filling the list again, which would put the order back to
    // its default and lose the click.
    FGameRoomList->Sort(FCurrentGameRoomColumnIndex, FCurrentGameRoomSortDir == sdDesc);
}

void TMainForm::GameRoomListViewChange()
{
    // Logged out, this returns before it clears anything; SetGameRoomsOnlineStatus therefore
    // resets the selected room and the info list itself.
    if (!FClient.LoggedIn())
        return;
    const TZULListItem *item = FGameRoomList->SelectedItem();
    const auto room = item ? std::static_pointer_cast<TZULGameRoom>(item->Data) : nullptr;
    if (room) {
        // The model calls back after every full draw, so the same room arrives here often.
        // Stopping early avoids asking for its info again each time.
        if (room == FSelectedGameRoom)
            return;
        FSelectedGameRoom = room;
        // Beyond the right to edit, the active profile must have the room's game.
        const bool canEdit = room->CanEdit() && FCurrentProfile && FCurrentProfile->GameExistsByGameID(room->GameID());
        SetEnabled("btnDeleteGameRoom", room->CanDelete());
        SetEnabled("btnEditGameRoom", canEdit);
        SetEnabled("pmiEnterGameRoom", room->CanEnter());
        SetEnabled("pmiDeleteGameRoom", room->CanDelete());
        SetEnabled("pmiEditGameRoom", canEdit);
        SetEnabled("pmiPingGameRoom", room->CanPing());
        FClient.UpdateGameRoomInfo(*room, FCurrentRoomInfoType);
        return;
    }
    FSelectedGameRoom.reset();
    for (const char *name : {"btnDeleteGameRoom", "btnEditGameRoom", "pmiEnterGameRoom", "pmiDeleteGameRoom",
                             "pmiEditGameRoom", "pmiPingGameRoom"})
        SetEnabled(name, false);
    // With no room selected the info list is emptied too, so that it does not go on showing the
    // details of the previous room.
    FRoomInfo->Clear();
    FRoomInfo->ListChanged();
    SetRoomInfoButtons(false, false, false, false);
}

// From hidden, any info button opens the panel. If it is open on ritInfo, pressing Options
// switches the view and pressing Options again closes it.
void TMainForm::ToggleGameRoomInfoPanel(TZULClient::TGameRoomInfoType infoType)
{
    if (GameRoomInfoPanel->isHidden()) {
        GameRoomInfoPanel->show();
    } else if (FCurrentRoomInfoType == infoType) {
        GameRoomInfoPanel->hide();
        return;
    }
    // Without a selected room the panel is opened empty and the remembered type stays as it was.
    if (FSelectedGameRoom) {
        FCurrentRoomInfoType = infoType;
        FClient.UpdateGameRoomInfo(*FSelectedGameRoom, infoType);
    }
}

void TMainForm::HideGameRoomInfo() { GameRoomInfoPanel->hide(); }

void TMainForm::EnterSelectedGameRoom()
{
    if (FClient.LoggedIn() && FSelectedGameRoom)
        EnterGameRoom(FSelectedGameRoom, false);
}

void TMainForm::PingSelectedGameRoom()
{
    if (!FSelectedGameRoom)
        return;
    FClient.PingGameRoom(FSelectedGameRoom);
    FClient.UpdateGameRoomInfo(*FSelectedGameRoom, TZULClient::ritInfo);
}

void TMainForm::DeleteSelectedGameRoom(bool noConfirm)
{
    if (FSelectedGameRoom)
        DeleteGameRoom(FSelectedGameRoom, noConfirm);
}

void TMainForm::DeleteGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool noConfirm)
{
    // A running game rules the deletion out even with noConfirm, which skips just the question.
    if (room->GameRunning()) {
        ErrorBox("You cannot delete a room with a running game.");
        return;
    }
    if (!noConfirm && !Confirm("Are you sure you want to delete this game room?"))
        return;
    // State, ID and window are read before the deletion, because the steps after it clear the
    // links through which they are found.
    const bool entered = room->Entered();
    const std::string id = room->ID();
    TGameRoomForm *form = RoomWindowOf(*room);
    // The deletion must succeed first. On failure nothing local has been touched, so the window,
    // the chat channel and the row all remain.
    if (!FClient.deleteGameRoom(id)) {
        ErrorBox(FClient.Status().description);
        return;
    }
    if (entered) {
        FClient.LeaveGameRoom(id);
        FClient.ChatClient().LeaveChannel(id);
        // The window is still needed here, so it is freed after the chat channel has been removed.
        // A room entered without an open window gives null, which FreeGameRoomTab accepts.
        if (form)
            form->ClearUserList();
        FClient.ChatChannels().RemoveChannel(id);
        FreeGameRoomTab(form);
        room->SetEntered(false);
        // Cleared ahead of EnterGameLobby, whose ShowGameRoomsTab would otherwise look at the
        // deleted room and might try to leave it a second time.
        if (FCurrentGameRoom == room)
            FCurrentGameRoom.reset();
        EnterGameLobby();
    }
    FClient.RemoveGameRoomListItem(*room);
}

// ---------------------------------------------------------------------------
// Entering
// ---------------------------------------------------------------------------

int TMainForm::UserProfileCount() const
{
    TZULUser *user = FClient.User();
    if (!user)
        return 0;
    // The list is locked while it is counted; with no user the count is 0, which suppresses the
    // offers to switch profiles in EnterGameRoom.
    TKEZListLock lock(user->Profiles());
    return user->Profiles().Count();
}

void TMainForm::HandleGameRoomEvent(TZULGameRoomEvent &event)
{
    std::shared_ptr<TZULGameRoom> room = FClient.getGameRoomObject(event.RoomID());
    // The client's own rooms are tried first; a room not found there is requested by its ID. An
    // empty ID skips the request and ends in the message below.
    if (!room && !event.RoomID().empty())
        FClient.getGameRoom(event.RoomID(), room);
    if (!room) {
        RestoreMainWindow();
        InfoBox("Game room no longer exists.");
        return;
    }
    if (event.EventType() == retEnterAndLaunch) {
        // For a direct launch the main window is not brought back up here, whereas the plain entry
        // below restores it once the room is open.
        EnterGameRoom(room, true);
        return;
    }
    EnterGameRoom(room, false);
    RestoreMainWindow();
}

// Works in three stages: offer to add the game or switch the profile if that is what bars the way,
// then enter or bring up the open window, and otherwise explain the refusal. CanEnter is asked
// again after the first stage, since the offers can change the answer.
void TMainForm::EnterGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom, bool doLaunch)
{
    if (!gameroom)
        return;
    // A copy of its own, because the room can be fetched anew below, and because the caller's
    // reference may be FSelectedGameRoom, which changes with the selection.
    std::shared_ptr<TZULGameRoom> room = gameroom;
    const std::shared_ptr<TZULGame> game = FClient.getGameObject(room->GameID());
    const std::string quoted = "\"" + (game ? game->Name() : room->GameName()) + "\"";
    // Captures the local variable by reference, so later calls test the room as fetched again,
    // with the profile of that moment.
    auto profileHasGame = [this, &room] {
        return FCurrentProfile && FCurrentProfile->GetGameByGameID(room->GameID()) != nullptr;
    };
    auto profileType = [this] { return FCurrentProfile ? FCurrentProfile->DefaultGameConfigTypeID() : 0; };
    bool launch = doLaunch;

    if (!room->CanEnter() && !profileHasGame()) {
        const int type = profileType();
        // Type 1 accepts any game, a type above 1 must be among the game's own. With type 3 and a
        // game that lacks it, adding is pointless, so the next branch offers another profile. Type
        // 0, meaning no profile, gets neither offer.
        if (game && (type == 1 || (type > 1 && game->HasConfigType(type)))) {
            RestoreMainWindow();
            if (Confirm("You do not have " + quoted + " configured.\nWould you like to add it now?")) {
                if (AddGame(game->ID())) {
                    // A game that has just been added is not launched at once; the user enters the
                    // room first. The room is fetched again so that CanEnter reflects the new
                    // game.
                    launch = false;
                    FClient.getGameRoom(room->ID(), room);
                }
            } else if (UserProfileCount() > 1 &&
                       Confirm("Would you like to switch to a profile that has " + quoted + " configured?")) {
                ShowSwitchProfileForm(room);
            }
        } else if (game && type > 1 && !game->HasConfigType(type) && UserProfileCount() > 1) {
            std::shared_ptr<TZULGameConfigType> configType = FClient.getGameConfigTypeObject(type);
            const std::string question =
                "You do not have " + quoted + " configured.\n" +
                fmt::sprintf("Your selected profile's config type [%s] does not allow for configuring it.\n",
                             configType ? configType->Name() : std::string()) +
                "Would you like to switch to a profile that allows configuring " + quoted + "?\n" +
                fmt::sprintf("This game has these config types: [%s]", game->GetConfigTypeList());
            if (Confirm(question))
                ShowSwitchProfileForm(room);
        }
    }

    // A room that must wait for its full number of players is entered without an automatic launch,
    // even when one was requested.
    const bool autoLaunch = launch && !room->MustWaitForMaxNodes();
    TGameRoomForm *open = room->Entered() ? RoomWindowOf(*room) : nullptr;
    if (room->CanEnter()) {
        SetStatusPanelMessage("Entering game room...");
        // The room's window exists already, so it is brought to the front; neither the client nor
        // the chat enters a second time.
        if (open) {
            open->SetAutoLaunch(autoLaunch);
            ActivateGameRoomTab(open);
            if (open->AutoLaunch())
                open->PressLaunch();
        } else if (FClient.EnterGameRoom(room)) {
            FClient.ClearLFG();
            // A window with this ID can still be in the tabs although the room object is not
            // linked to it. It is attached to the present room instead of opening a second tab.
            if (TGameRoomForm *still = FindGameRoomForm(room->ID())) {
                AttachGameRoomForm(*still, room, autoLaunch);
                ActivateGameRoomTab(still);
            } else {
                auto *form = new TGameRoomForm(FClient, RoomControl);
                form->RoomID = room->ID();
                WireGameRoomForm(*form);
                const std::string caption = fmt::sprintf("%s [%s]", room->Name(), room->GameName());
                {
                    // Keeps currentChanged from reaching RoomControlChange while the new window
                    // has no room and no menu entry yet. The tab is activated on purpose at the
                    // end.
                    const QSignalBlocker block(RoomControl);
                    RoomControl->addTab(form, Q(caption));
                }
                auto *menu = NamedChild<QMenu>(this, QStringLiteral("miEnteredGameRooms"));
                // Without the menu the action belongs to the main window, so the window always has
                // an entry to check and uncheck.
                QAction *item = menu ? menu->addAction(Q(caption)) : new QAction(Q(caption), this);
                item->setCheckable(true);
                FGameRoomMenuGroup->addAction(item);
                // The lambda holds the bare window pointer. That works because the action is
                // deleted before the window, in LeaveGameRoom or in FreeGameRoomTab.
                connect(item, &QAction::triggered, this, [this, form] { CheckGameRoomMenuItem(form); });
                form->Sheet = form;
                form->MenuItem = item;
                AttachGameRoomForm(*form, room, autoLaunch);
                form->SetDebugMode(FClient.Config().DebugMode);
                FClient.SetTempMaxNodesGameRoomOption(*room);
                FClient.CreateGameOptionControls(room->Data(), nullptr, form->OptionsPanel, true, form);
                TZULChatWindowView *view = form;
                std::weak_ptr<TChatChannel> channel = FClient.ChatChannels().AddChannel(room->ID(), view, "", false, "");
                // The signal comes from the base class destructor, when the window's own part is
                // already gone. The stored address is therefore just compared, not used, and the
                // weak pointer does not keep the channel alive.
                connect(form, &QObject::destroyed, [view, channel] {
                    if (std::shared_ptr<TChatChannel> c = channel.lock(); c && c->Form() == view)
                        c->SetForm(nullptr);
                });
                FClient.DisplayChatMessage(form, TZULClient::ChatNotice(fmt::sprintf("You have entered %s!", room->Name())),
                                           true, cmNormal);
                // Joined after AddChannel, so the local channel and its window are in place when
                // messages for the room start to arrive.
                FClient.ChatClient().JoinChannel(room->ID());
                ActivateGameRoomTab(form);
            }
        } else {
            const int code = FClient.Status().code;
            // These two codes take the room out of the list and the cache, and the message still
            // follows. The codes 0 and 2007 end without one.
            if (code == 2063 || code == 2064) {
                FClient.RemoveGameRoomListItem(*room);
                FClient.GameRooms().Remove(room.get());
            }
            if (code != 0 && code != 2007)
                ErrorBox(FClient.Status().description);
        }
        SetStatusPanelMessage("");
        return;
    }

    // The room cannot be entered again but its window is open, so showing it is the answer instead
    // of an error.
    if (open) {
        open->SetAutoLaunch(autoLaunch);
        ActivateGameRoomTab(open);
        return;
    }
    std::string reason;
    const int type = profileType();
    // Picks the most specific reason: first whether the profile's type allows the game, then
    // whether the game is configured, then the state of the room. If none applies, the general
    // sentence stands alone.
    if (type < 2 || (game && game->HasConfigType(type))) {
        if (profileHasGame()) {
            if (room->IsFull())
                reason = "Game room is full.";
            else if ((!room->IsP2P() && !room->IsOnline()) || room->NotAvailable())
                reason = "Game room is no longer available.";
            else if (room->NumUsers() == room->MaxNodes())
                reason = "Game room is full.";
        } else {
            reason = "You do not have " + quoted + " configured.";
        }
    } else {
        reason = "Your selected profile's config type does not allow for configuring " + quoted + ".";
    }
    ErrorBox(reason.empty() ? "You cannot enter this game room." : "You cannot enter this game room.\n" + reason);
}

// Links room and window in both directions, for a new window as well as for one found again by its
// ID. The room stores the window as a TZULChatWindowView, and RoomWindowOf compares that same base
// pointer.
void TMainForm::AttachGameRoomForm(TGameRoomForm &form, const std::shared_ptr<TZULGameRoom> &room, bool doLaunch)
{
    room->SetRoomForm(static_cast<TZULChatWindowView *>(&form));
    room->SetEntered(true);
    form.RoomID = room->ID();
    form.SetGameRoom(room);
    const std::string caption = fmt::sprintf("%s [%s]", room->Name(), room->GameName());
    form.SetTabCaption(caption);
    form.SetMenuItemCaption(caption);
    form.SetAutoLaunch(doLaunch);
    // A window freed with the main window: its room and channel forget it.
    std::weak_ptr<TZULGameRoom> weakRoom = room;
    TZULChatWindowView *view = &form;
    connect(&form, &QObject::destroyed, [view, weakRoom] {
        // The room is reset only if it still points to this window; by then it may have been
        // attached to another one. The weak pointer lets the room go before its window.
        if (std::shared_ptr<TZULGameRoom> r = weakRoom.lock(); r && r->RoomForm() == view) {
            r->SetRoomForm(nullptr);
            r->SetEntered(false);
        }
    });
}

void TMainForm::WireGameRoomForm(TGameRoomForm &form)
{
    // A launcher can report back after the main window is gone. Locking this token tells whether
    // the window still exists, which a captured this could not.
    std::weak_ptr<TMainForm *> alive = FAlive;
    form.OnSelectedProfile = [this] { return FCurrentProfile; };
    form.OnSetUserProfilesEnabled = [this](bool enabled) { UserProfiles->setEnabled(enabled); };
    form.OnGameRoomLauncherComplete = [alive](void *sender, const std::shared_ptr<TZULGameRoom> &room, uint8_t code,
                                              const std::string &msg) {
        if (auto self = alive.lock())
            (*self)->GameRoomLauncherComplete(sender, room, code, msg);
    };
    form.OnGameRoomSetupLauncherComplete = [alive](void *sender, const std::shared_ptr<TZULGameRoom> &room,
                                                   uint8_t code, const std::string &msg) {
        auto self = alive.lock();
        if (!self)
            return;
        (*self)->GameRoomSetupLauncherComplete(sender, room, code, msg);
        // The window is looked up now instead of being captured, since it can have been closed
        // while the setup was running.
        if (TGameRoomForm *window = room ? (*self)->RoomWindowOf(*room) : nullptr)
            window->EnableGameRoomButtons();
    };
    form.OnCheckSelectedUserForFriendInvite = [this](TChatUserListWidget *list, bool mustBeOnline) {
        return CheckSelectedUserForFriendInvite(list, mustBeOnline);
    };
    form.OnCheckSelectedUserForChatRoomInvite = [this](TChatUserListWidget *list, bool mustBeOnline) {
        return CheckSelectedUserForChatRoomInvite(list, mustBeOnline, nullptr);
    };
    form.OnCheckSelectedUserForPrivateChat = [this](TChatUserListWidget *list, bool mustBeOnline) {
        return CheckSelectedUserForPrivateChat(list, mustBeOnline);
    };
    form.OnCheckSelectedUserForKick = [this](TChatUserListWidget *list) { return CheckSelectedUserForKick(list); };
    form.OnSetupInviteSubItems = [this](QMenu *gameRooms, QMenu *chatRooms, TChatUserListWidget *list,
                                        bool mustBeOnline) {
        SetupInviteSubItems(gameRooms, chatRooms, list, mustBeOnline);
    };
    form.OnSendFriendInvite = [this](TChatUserListWidget *list) { SendFriendInvite(list); };
    form.OnSendChatRoomInvite = [this](TChatUserListWidget *list) { SendChatRoomInvite(list, nullptr); };
    form.OnStartPrivateChatSession = [this](TChatUserListWidget *list) { StartPrivateChatSession(list); };
    form.OnShowAudioChatSettings = [this, &form](TTS3Client &client) {
        TAudioChatForm dialog(FClient, &form);
        zul::ApplyControlColors(FClient.Config(), &dialog);
        dialog.LoadConfig(&client);
        return dialog.exec() == QDialog::Accepted;
    };
    // The tab shows the window's caption.
    form.installEventFilter(new TRoomsEventFilter(&form, [this](QObject *watched, QEvent *e) {
        if (e->type() != QEvent::WindowTitleChange)
            return;
        auto *w = static_cast<QWidget *>(watched);
        const int index = RoomControl->indexOf(w);
        // The index is -1 when the window is not among the tabs, and then there is no caption to
        // set.
        if (index >= 0)
            RoomControl->setTabText(index, w->windowTitle());
    }));
}

// ---------------------------------------------------------------------------
// Room tabs
// ---------------------------------------------------------------------------

TGameRoomForm *TMainForm::RoomTabForm(int index) const
{
    // Tabs 0 and 1 are the room list and the games page, so rooms begin at 2. An index of -1, one
    // past the end or a tab of another kind gives null.
    return index >= 2 ? dynamic_cast<TGameRoomForm *>(RoomControl->widget(index)) : nullptr;
}

// Goes from the room object to its open tab by comparing window pointers. A room without a window
// gives null, as no tab matches a null view.
TGameRoomForm *TMainForm::RoomWindowOf(const TZULGameRoom &room) const
{
    auto *view = dynamic_cast<TZULChatWindowView *>(room.RoomForm());
    for (int i = 2; i < RoomControl->count(); ++i)
        if (TGameRoomForm *form = RoomTabForm(i); form && static_cast<TZULChatWindowView *>(form) == view)
            return form;
    return nullptr;
}

// Goes by the ID kept in the window, so it also finds a window whose room object has been
// replaced.
TGameRoomForm *TMainForm::FindGameRoomForm(const std::string &roomId) const
{
    for (int i = 2; i < RoomControl->count(); ++i)
        if (TGameRoomForm *form = RoomTabForm(i); form && form->RoomID == roomId)
            return form;
    return nullptr;
}

void TMainForm::FreeGameRoomTab(TGameRoomForm *form)
{
    if (!form)
        return;
    // The link is cut only if it leads to this window, so a room that has moved on to another
    // window keeps it.
    if (std::shared_ptr<TZULGameRoom> room = form->GameRoom();
        room && room->RoomForm() == static_cast<TZULChatWindowView *>(form))
        room->SetRoomForm(nullptr);
    // Deleting the action also takes it out of the menu and the action group. LeaveGameRoom may
    // have done so already; the pointer is then null and the delete has no effect.
    delete form->MenuItem;
    form->MenuItem = nullptr;
    // Deleting the window removes its tab and makes another one current. Unblocked, that would
    // enter a neighbouring room through RoomControlChange; the callers decide which page comes
    // next.
    const QSignalBlocker block(RoomControl);
    delete form;
    UpdateGameRoomTabButtons();
}

void TMainForm::EnterGameLobby()
{
    MainTabs->setCurrentIndex(0);
    ShowGameRoomsTab(0);
}

void TMainForm::ShowGameRoomsTab(int page)
{
    if (FCurrentGameRoom && FCurrentGameRoom->NotAvailable()) {
        // Held in a local copy, because LeaveGameRoom resets FCurrentGameRoom. It also comes back
        // into this method for page 0, where the reset member stops the recursion; afterwards the
        // page asked for is shown.
        const std::shared_ptr<TZULGameRoom> room = FCurrentGameRoom;
        LeaveGameRoom(room);
        FClient.RemoveGameRoomListItem(*room);
        FClient.GameRooms().Remove(room.get());
    }
    if (page != 0 && page != 1)
        return;
    // A changed page emits currentChanged, which leads back here through RoomControlChange. The
    // inner call finds the page already set, so no further signal follows.
    RoomControl->setCurrentIndex(page);
    UpdateGameRoomTabButtons();
    if (FCurrentGameRoom)
        if (TGameRoomForm *form = RoomWindowOf(*FCurrentGameRoom); form && form->MenuItem)
            form->MenuItem->setChecked(false);
    FCurrentGameRoom.reset();
}

void TMainForm::ActivateGameRoomTab(QWidget *sheet)
{
    if (auto *form = dynamic_cast<TGameRoomForm *>(sheet)) {
        if (form->MenuItem)
            form->MenuItem->setChecked(true);
        // Stored before the tab is switched, so that handlers of the switch already see the new
        // room.
        FCurrentGameRoom = form->GameRoom();
    }
    // When the tab changes, RoomControlChange calls this method once more for the same window;
    // that pass changes nothing and ends the chain.
    RoomControl->setCurrentWidget(sheet);
    MainTabs->setCurrentIndex(0);
    UpdateGameRoomTabButtons();
}

void TMainForm::CheckGameRoomMenuItem(TGameRoomForm *form)
{
    if (!form)
        return;
    ActivateGameRoomTab(form);
}

// Handles clicks on tabs as well as switches made by the code. An index of -1, or a tab that is no
// room window, falls through without effect.
void TMainForm::RoomControlChange(int index)
{
    if (index == 0)
        EnterGameLobby();
    else if (index == 1)
        ShowGameRoomsTab(1);
    else if (TGameRoomForm *form = RoomTabForm(index))
        CheckGameRoomMenuItem(form);
}

// Two tabs are fixed, so a count of 3 means one open room.
void TMainForm::UpdateGameRoomTabButtons() { SetEnabled("btnLeaveAllGameRooms", RoomControl->count() > 2); }

void TMainForm::LaunchCurrentRoomGame()
{
    if (TGameRoomForm *form = RoomTabForm(RoomControl->currentIndex()))
        form->LaunchGame();
}

// ---------------------------------------------------------------------------
// Leaving
// ---------------------------------------------------------------------------

void TMainForm::LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom)
{
    // Callers may pass a reference to a member that is reset further down; the copy keeps the room
    // alive to the end.
    std::shared_ptr<TZULGameRoom> room = gameroom;
    // Null stands for the room in the current tab; on the two fixed tabs there is nothing to
    // leave.
    if (!room) {
        if (RoomControl->currentIndex() < 2)
            return;
        TGameRoomForm *form = RoomTabForm(RoomControl->currentIndex());
        room = form ? form->GameRoom() : nullptr;
        if (!room)
            return;
    }
    const std::string id = room->ID();
    // Found before anything is taken apart, while the room still points to its window.
    TGameRoomForm *form = RoomWindowOf(*room);
    if (form && form->MenuItem) {
        delete form->MenuItem;
        form->MenuItem = nullptr;
    }
    room->SetEntered(false);
    FClient.ChatClient().LeaveChannel(id);
    if (form)
        form->ClearUserList();
    FClient.ChatChannels().RemoveChannel(id);
    // The running game is shut down while the room's window still exists, and without another
    // question; LeaveCurrentGameRoom asks beforehand.
    if (room->GameRunning())
        FClient.ShutdownRunningGame(false);
    FreeGameRoomTab(form);
    room->SetRoomForm(nullptr);
    // Reset before EnterGameLobby, so that ShowGameRoomsTab finds no current room and does not
    // start leaving it again.
    FCurrentGameRoom.reset();
    FClient.LeaveGameRoom(id);
    EnterGameLobby();
}

void TMainForm::LeaveCurrentGameRoom()
{
    TGameRoomForm *form = RoomTabForm(RoomControl->currentIndex());
    std::shared_ptr<TZULGameRoom> room = form ? form->GameRoom() : nullptr;
    if (!room)
        return;
    if (room->GameRunning() && !Confirm("This room has a game running.  Are you sure you want to leave?"))
        return;
    LeaveGameRoom(room);
    // LeaveGameRoom itself keeps the room listed, so one that is no longer available is removed
    // here.
    if (room->NotAvailable()) {
        FClient.RemoveGameRoomListItem(*room);
        FClient.GameRooms().Remove(room.get());
    }
}

void TMainForm::LeaveAllGameRooms(bool toLobby, bool disconnecting)
{
    if (RoomControl->count() <= 2)
        return;
    // Noted before the tabs disappear, as their removal can change the current index.
    const bool onMyGames = RoomControl->currentIndex() == 1;
    // Backwards, since each freed window takes its tab with it and moves the later ones down.
    for (int i = RoomControl->count() - 1; i >= 2; --i) {
        TGameRoomForm *form = RoomTabForm(i);
        if (!form)
            continue;
        const std::shared_ptr<TZULGameRoom> room = form->GameRoom();
        // The ID is copied because the window's own RoomID is cleared below; a window without a
        // room still supplies the ID for leaving the channel.
        const std::string id = room ? room->ID() : form->RoomID;
        if (room) {
            room->SetEntered(false);
            room->SetRoomForm(nullptr);
        }
        form->RoomID.clear();
        form->ClearUserList();
        FreeGameRoomTab(form);
        if (room && room->GameRunning())
            FClient.ShutdownRunningGame(false);
        FClient.LeaveGameRoom(id);
        // When disconnecting, the chat server is not told about each channel; the local channel is
        // removed either way.
        if (!disconnecting)
            FClient.ChatClient().LeaveChannel(id);
        FClient.ChatChannels().RemoveChannel(id);
    }
    FCurrentGameRoom.reset();
    // The games page stays in front if it was there and the caller did not ask for the lobby;
    // coming from a room tab always leads to the lobby.
    if (toLobby || !onMyGames)
        EnterGameLobby();
    else
        ShowGameRoomsTab(1);
}

// Closes the windows locally, without telling the client or the chat server that the rooms were
// left. LeaveAllGameRooms is the counterpart that does.
void TMainForm::FreeGameRoomTabs()
{
    for (int i = RoomControl->count() - 1; i >= 2; --i)
        if (TGameRoomForm *form = RoomTabForm(i)) {
            if (std::shared_ptr<TZULGameRoom> room = form->GameRoom())
                room->SetEntered(false);
            form->ClearUserList();
            // The channel itself is kept and only forgets the window, provided it still points to
            // this one. Otherwise it would hold the address of a deleted window.
            if (std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(form->RoomID);
                channel && channel->Form() == static_cast<TZULChatWindowView *>(form))
                channel->SetForm(nullptr);
            FreeGameRoomTab(form);
        }
    FCurrentGameRoom.reset();
    UpdateGameRoomTabButtons();
}

// ---------------------------------------------------------------------------
// Online state, profile switch, launch completion
// ---------------------------------------------------------------------------

void TMainForm::SetGameRoomsOnlineStatus(bool online)
{
    if (online) {
        // Windows still open from before are closed first, so the new session starts without room
        // tabs.
        FreeGameRoomTabs();
        GameRoomFilterBox->setEnabled(FCurrentProfile != nullptr);
        GameFilterBox->setEnabled(FCurrentProfile != nullptr);
    } else {
        LeaveAllGameRooms(false, true);
        ClearGameRoomList();
        // Done explicitly, because GameRoomListViewChange returns early when logged out and would
        // keep the old room selected.
        FSelectedGameRoom.reset();
        FRoomInfo->Clear();
        FRoomInfo->ListChanged();
        GameRoomFilterBox->setEnabled(false);
        GameFilterBox->setEnabled(false);
    }
    for (const char *name : {"btnDeleteGameRoom", "btnRefreshGameRooms", "btnEditGameRoom", "btnCreateGameRoom",
                             "pmiRefreshGameRooms", "pmiPingGameRoom", "pmiCreateGameRoom", "btnLFG"})
        SetEnabled(name, false);
}

void TMainForm::SetGameRoomPanelsEnabled(bool enabled)
{
    SetEnabled("LobbyControlPanel", enabled);
    SetEnabled("LobbyPanel", enabled);
}

void TMainForm::ShowSwitchProfileForm(const std::shared_ptr<TZULGameRoom> &room)
{
    std::vector<std::shared_ptr<TZULUserProfile>> profiles;
    if (TZULUser *user = FClient.User()) {
        // The profiles are copied under the lock, which ends with this block, so it is not held
        // while the dialog waits for the user.
        TKEZListLock lock(user->Profiles());
        for (const auto &profile : user->Profiles())
            profiles.push_back(profile);
    }
    std::shared_ptr<TZULUserProfile> chosen;
    {
        TSelectProfileForm dialog(profiles, FCurrentProfile, this);
        FClient.ApplyControlColors(&dialog);
        if (dialog.ShowModal() != mrOk)
            return;
        chosen = dialog.SelectedProfile();
    }
    // Choosing the active profile again, or none, changes nothing.
    if (!chosen || (FCurrentProfile && chosen->ID() == FCurrentProfile->ID()))
        return;
    {
        // The box is moved silently and UserProfilesChange is called once below, so the switch
        // does not run twice.
        const QSignalBlocker block(UserProfiles);
        for (int i = 0; i < UserProfiles->count(); ++i) {
            const std::any object = UserProfiles->itemData(i).value<std::any>();
            const auto *p = std::any_cast<std::shared_ptr<TZULUserProfile>>(&object);
            if (p && *p && (*p)->ID() == chosen->ID())
                UserProfiles->setCurrentIndex(i);
        }
    }
    UserProfilesChange();
    if (room) {
        std::shared_ptr<TZULGameRoom> fetched = room;
        FClient.getGameRoom(room->ID(), fetched);
    }
}

void TMainForm::CreateRoomFromSelectedGame()
{
    if (FCurrentUserGame && FCurrentUserGame->Game())
        FClient.ShowCreateGameRoom(FCurrentUserGame->Game(), GameFilterGames(), nullptr);
}

void TMainForm::GameRoomLauncherComplete(void *, const std::shared_ptr<TZULGameRoom> &room, uint8_t returnCode,
                                         const std::string &returnMsg)
{
    if (room) {
        room->SetLaunched(false);
        // The room may have been left while its game was running. Without a window there is no
        // chat to write to and no button to update, so this part is skipped.
        if (TGameRoomForm *form = RoomWindowOf(*room)) {
            if (const TProcessHandle server = FClient.ServerProcessHandle(); server != kNoProcessHandle) {
                TerminateProcessHandle(server);
                // The handle is cleared right after the server process is ended, so that a later
                // completion does not try to end it again.
                FClient.SetServerProcessHandle(kNoProcessHandle);
            }
            FClient.DisplayChatMessage(form, TZULClient::ChatNotice("Quit game"), true, cmNormal);
            FClient.ChatClient().SendChannelNotice(room->ID(), "Quit game");
            form->EnableGameRoomButtons();
            // Follows EnableGameRoomButtons, so the launch button ends up with the answer of
            // CanLaunchGame for this room.
            form->SetLaunchEnabled(FClient.CanLaunchGame(*room));
        }
    }
    // Several games can run at once; the profile can be changed again when the last one has ended.
    UserProfiles->setEnabled(FClient.NumGamesRunning() == 0);
    // A launch the user ended (leaving the room, quitting) needs no box.
    if (returnCode == 0 || returnCode == lrcCancelled)
        return;
    if (returnCode == 102 && room) {
        // Left first, while the room and its window are still linked. The server and the room then
        // get a ping of 9999, which RefreshGameRooms treats as unavailable, and the pings are
        // saved.
        LeaveGameRoom(room);
        if (std::shared_ptr<clienttypes::TZULServer> server = room->Server()) {
            server->SetPingTime(9999);
            room->SetPing(9999);
            UpdateGameRoomItem(room);
            FClient.SaveServerPings();
            FClient.SaveConfHashes();
        }
        ErrorBox(returnMsg);
        // Only the creator is offered the deletion. The question has been answered here, so
        // DeleteGameRoom is told not to ask again.
        if (SameDisplayName(room->Creator(), FClient.Account().DisplayName()) &&
            Confirm("Would you like to delete the game room?"))
            DeleteGameRoom(room, true);
        return;
    }
    ErrorBox(returnMsg);
}

} // namespace zul
