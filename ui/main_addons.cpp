// The "Game Add-Ons" tab: the catalogue games that take add-ons, the chosen
// game's add-ons with their filters and details, and the commands to add,
// edit, delete, download, unpack, rate and review them and to rebuild the
// local add-on cache.
#include "ui/main.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZUtils.h"
#include "foundation/KEZZipFile.h"
#include "ui/colors.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/downloadprogress.h"
#include "ui/dialogs/gamemod.h"
#include "ui/qtstrings.h"
#include "ui/rowsort.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>

namespace zul {

namespace fs = std::filesystem;

namespace {

// Column 0 of a row carries its record as a std::any inside the QVariant under Qt::UserRole.
// Asking std::any_cast through a pointer gives null instead of throwing when the value is empty or
// of another type, so a null item or a row without a record comes back as a null pointer. The
// shared pointer returned keeps the record alive even if the row is deleted meanwhile.
std::shared_ptr<TKEZData> RecordOf(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    const std::any object = item->data(0, Qt::UserRole).value<std::any>();
    const auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&object);
    return record ? *record : nullptr;
}

std::shared_ptr<TKEZData> RecordOf(const QModelIndex &index)
{
    // The delegate is called for cells in other columns too, but the record sits in column 0, so
    // the lookup moves there first. That gives the whole row one look.
    const std::any object = index.siblingAtColumn(0).data(Qt::UserRole).value<std::any>();
    const auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&object);
    return record ? *record : nullptr;
}

// The toolbar buttons with their pop-up items, in the menu's order.
struct TAddOnCommand {
    // Button is the key that ties the parts together: the object name, the entry in the command
    // map of BuildAddOnsSheet and the argument of SetAddOnCommandEnabled. Hint may be null, which
    // leaves the button without a tooltip at the start.
    const char *Button, *Caption, *Hint, *Item, *ItemCaption;
};
// The toolbar is built by walking this table, while BuildAddOnsSheet picks the pop-up's items by
// name. A new row also needs an entry in the command map there, because commands.at() throws for
// an unknown button.
const TAddOnCommand kAddOnCommands[] = {
    {"ModRefreshBtn", "Refresh", "Refresh game add-on list", "miModRefresh", "&Refresh"},
    {"EditModBtn", "Edit", "Edit selected game add-on", "miEditMod", "&Edit"},
    {"AddModBtn", "Add", "Add a new game add-on to the cloud", "miAddMod", "&Add"},
    {"LocalFilesBtn", "Local Files", "View local cache folder", "miLocalFiles", "Local &Files"},
    {"DownloadModBtn", "Download", "Download selected game add-ons", "miDownloadMod", "Download"},
    {"DeleteModBtn", "Delete", "Delete selected game add-on", "miDeleteMod", "&Delete"},
    {"RateBtn", "Rate", nullptr, "miRateMod", "Rate"},
    {"ReviewsBtn", "Reviews", nullptr, "miModReviews", "Reviews"},
    {"DeleteLocalModBtn", "Delete Local", "Delete selected game add-ons", "miDeleteLocalMod", "Delete &Local"},
};

const char *PopupItemOf(const char *button)
{
    // The string_view makes this a comparison of text; comparing the two const char pointers would
    // compare addresses. Null means that the button has no pop-up item.
    for (const TAddOnCommand &c : kAddOnCommands)
        if (std::string_view(c.Button) == button)
            return c.Item;
    return nullptr;
}

// The filters: combo name, label, items.
struct TAddOnFilter {
    const char *Name, *Label;
    std::vector<const char *> Items;
};
// The position of an item is its meaning: AddOnPassesFilters compares the combo's index with
// numbers in the add-on's record. "Deathmatch Only" stands at index 2 and so matches game_type 2,
// and "Music" at index 5 matches category 5. Index 0, "All", switches the filter off, so items
// must not be reordered or inserted without changing that test.
const TAddOnFilter kAddOnFilters[] = {
    {"ModsFilter", "Owner", {"All", "Mine"}},
    {"MultiplayerTypeFilter", "Multiplayer", {"All", "Any", "Deathmatch Only", "Co-Op Only", "None"}},
    {"SinglePlayerFilter", "Single Player", {"All", "No", "Yes"}},
    {"DownloadedFilter", "Downloaded", {"All", "No", "Yes"}},
    {"ModeFilter", "Mode", {"All", "Live", "Test"}},
    {"CategoryFilter", "Category",
     {"All", "Mods", "Maps", "Mods & Maps", "Sounds", "Music", "Sounds & Music", "Total Conversion"}},
};

// Draws rows bold or coloured as the window says for the record they carry.
class TRecordLookDelegate : public QStyledItemDelegate {
public:
    using TLook = std::function<TMainForm::TListItemLook(const TKEZData *)>;
    TRecordLookDelegate(QObject *parent, TLook look) : QStyledItemDelegate(parent), FLook(std::move(look)) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option first; font and colour are changed afterwards, as it
        // would otherwise overwrite them. The look is asked for anew at each call, so a changed
        // flag in the record shows at the next repaint with nothing stored here. The local shared
        // pointer keeps the record valid during the call, and FLook has to accept null.
        QStyledItemDelegate::initStyleOption(option, index);
        std::shared_ptr<TKEZData> record = RecordOf(index);
        const TMainForm::TListItemLook look = FLook(record.get());
        option->font.setBold(look.Bold);
        option->palette.setColor(QPalette::Text, TColorToQColor(look.FontColor));
    }

private:
    TLook FLook;
};

QTreeWidget *ReportList(QWidget *parent, const char *name)
{
    auto *list = new QTreeWidget(parent);
    // The object name matters: the client's list calls and the window's helpers are given
    // "GameList" and "GameMods" as names, not as pointers.
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void TMainForm::BuildAddOnsSheet(QWidget *sheet)
{
    // The splitter takes its panes in the order in which they are created with it as parent, so
    // the left pane must be constructed before the right one. The stretch factor at the end refers
    // to pane 1, the right one, which gets the extra width when the window grows.
    auto *splitter = new QSplitter(Qt::Horizontal, sheet);
    splitter->setObjectName(QStringLiteral("AddOnsSplitter"));
    splitter->setChildrenCollapsible(false);
    (new QVBoxLayout(sheet))->addWidget(splitter);

    // Pop-up of both lists.
    auto *pmModMenu = new QMenu(sheet);
    pmModMenu->setObjectName(QStringLiteral("pmModMenu"));
    // One map serves both the toolbar and the pop-up, so a button and its menu item run the same
    // method. The map is local to this method; the connections below therefore copy the function
    // they need.
    const std::map<std::string, std::function<void()>> commands = {
        {"ModRefreshBtn", [this] { ReloadAddOnList(); }},
        {"EditModBtn", [this] { EditSelectedAddOn(); }},
        {"AddModBtn", [this] { AddAddOn(); }},
        {"LocalFilesBtn", [this] { OpenAddOnLocalFolder(); }},
        {"DownloadModBtn", [this] { DownloadAddOns(); }},
        {"DeleteModBtn", [this] { DeleteSelectedAddOn(); }},
        {"RateBtn", [this] { RateSelectedAddOn(); }},
        {"ReviewsBtn", [this] { ShowAddOnReviews(); }},
        {"DeleteLocalModBtn", [this] { DeleteLocalAddOnFiles(); }},
    };
    auto popup = [&](const char *button) {
        for (const TAddOnCommand &c : kAddOnCommands)
            if (std::string_view(c.Button) == button) {
                QAction *a = pmModMenu->addAction(QString::fromUtf8(c.ItemCaption));
                a->setObjectName(c.Item);
                // This is the starting state. FillAddOnGameList disables the commands through
                // ResetAddOnView(true), and RefreshAddOns and GameModsSelectItem turn them on
                // again as a game and an add-on are chosen.
                a->setEnabled(std::string_view(button) == "ModRefreshBtn");
                connect(a, &QAction::triggered, this, [command = commands.at(button)] { command(); });
            }
    };
    for (const char *b : {"AddModBtn", "EditModBtn", "DeleteModBtn"})
        popup(b);
    pmModMenu->addSeparator();
    popup("DownloadModBtn");
    pmModMenu->addSeparator();
    popup("RateBtn");
    popup("ReviewsBtn");
    pmModMenu->addSeparator();
    popup("DeleteLocalModBtn");
    pmModMenu->addSeparator();
    popup("LocalFilesBtn");
    popup("ModRefreshBtn");
    auto showMenu = [pmModMenu](QTreeWidget *list) {
        PopupOnContextMenu(list, pmModMenu);
    };

    // Left: the games.
    auto *left = new QWidget(splitter);
    left->setMinimumWidth(100);
    auto *leftLayout = new QVBoxLayout(left);
    auto *leftBar = new QHBoxLayout;
    auto leftButton = [&](const char *name, const char *caption, std::function<void()> command) {
        auto *b = new QPushButton(QString::fromUtf8(caption), left);
        b->setObjectName(name);
        b->setToolTip(tr("Refresh games list"));
        connect(b, &QPushButton::clicked, this, [command = std::move(command)] { command(); });
        leftBar->addWidget(b);
    };
    leftButton("GameRefreshBtn", "Refresh", [this] { GameRefreshBtnClick(); });
    leftButton("RebuildCacheBtn", "Rebuild Cache", [this] { RebuildCacheBtnClick(); });
    leftLayout->addLayout(leftBar);
    GameList = ReportList(left, "GameList");
    // With one game at most selected, the other methods can take the first selected row as the
    // chosen game.
    GameList->setSelectionMode(QAbstractItemView::SingleSelection);
    GameList->setHeaderLabels({tr("Game")});
    GameList->setColumnWidth(0, 250);
    // A view does not take ownership of its delegate, so the list is also passed as the delegate's
    // parent and deletes it.
    GameList->setItemDelegate(
        new TRecordLookDelegate(GameList, [this](const TKEZData *r) { return GameListCustomDrawItem(r); }));
    connect(GameList, &QTreeWidget::itemSelectionChanged, this, [this] { GameListSelectItem(); });
    showMenu(GameList);
    leftLayout->addWidget(GameList, 1);

    // Right: toolbar, filters, add-ons, details.
    auto *right = new QWidget(splitter);
    right->setMinimumWidth(100);
    auto *rightLayout = new QVBoxLayout(right);
    auto *toolbar = new QHBoxLayout;
    for (const TAddOnCommand &c : kAddOnCommands) {
        auto *b = new QPushButton(QString::fromUtf8(c.Caption), right);
        b->setObjectName(c.Button);
        if (c.Hint)
            b->setToolTip(QString::fromUtf8(c.Hint));
        b->setEnabled(std::string_view(c.Button) == "AddModBtn");
        connect(b, &QPushButton::clicked, this, [command = commands.at(c.Button)] { command(); });
        toolbar->addWidget(b);
    }
    toolbar->addStretch(1);
    rightLayout->addLayout(toolbar);

    auto *filters = new QHBoxLayout;
    for (const TAddOnFilter &f : kAddOnFilters) {
        auto *label = new QLabel(QString::fromUtf8(f.Label), right);
        // SetAddOnFiltersEnabled builds the same name, the filter's name plus "Label", to switch
        // the label together with its combo.
        label->setObjectName(QString::fromUtf8(f.Name) + QStringLiteral("Label"));
        auto *box = new QComboBox(right);
        box->setObjectName(f.Name);
        for (const char *item : f.Items)
            box->addItem(QString::fromUtf8(item));
        box->setCurrentIndex(0);
        label->setBuddy(box);
        filters->addWidget(label);
        filters->addWidget(box);
        // Connected after the items are in, so that filling the combo does not start a refresh.
        // Passing false keeps the add-ons already loaded and just filters them again.
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!GameList->selectedItems().isEmpty())
                RefreshAddOns(GameList->selectedItems().first(), false);
        });
    }
    auto *searchLabel = new QLabel(tr("Search"), right);
    searchLabel->setObjectName(QStringLiteral("SearchFilterLabel"));
    auto *search = new QLineEdit(right);
    search->setObjectName(QStringLiteral("SearchFilter"));
    searchLabel->setBuddy(search);
    filters->addWidget(searchLabel);
    filters->addWidget(search, 1);
    connect(search, &QLineEdit::textChanged, this, [this] {
        if (!GameList->selectedItems().isEmpty())
            RefreshAddOns(GameList->selectedItems().first(), false);
    });
    rightLayout->addLayout(filters);

    GameMods = ReportList(right, "GameMods");
    // Several rows may be selected: downloading and deleting local files work through the whole
    // selection, while editing and deleting the add-on itself are enabled for a single row.
    GameMods->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GameMods->setHeaderLabels({tr("Name"), tr("#"), tr("Category"), tr("Mode"), tr("Added By"), tr("Game Modes"),
                               tr("Rating"), tr("DL"), tr("Update?")});
    // A value of -1 leaves the column at its default width. The array, the loop's limit of 9 and
    // the header labels above have to keep the same length.
    const int widths[] = {150, 25, 70, -1, 100, 125, -1, -1, 70};
    for (int c = 0; c < 9; ++c)
        if (widths[c] > 0)
            GameMods->setColumnWidth(c, widths[c]);
    for (int c : {1, 6, 7, 8})
        GameMods->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    // Sorting is done by SortGameMods and not by the widget, so the header has to be made
    // clickable here and its clicks passed on.
    GameMods->header()->setSectionsClickable(true);
    GameMods->setItemDelegate(
        new TRecordLookDelegate(GameMods, [this](const TKEZData *r) { return GameModsCustomDrawItem(r); }));
    connect(GameMods->header(), &QHeaderView::sectionClicked, this, [this](int column) { GameModsColumnClick(column); });
    connect(GameMods, &QTreeWidget::itemSelectionChanged, this, [this] { GameModsSelectItem(); });
    connect(GameMods, &QTreeWidget::itemDoubleClicked, this, [this] { GameModsDblClick(); });
    showMenu(GameMods);
    rightLayout->addWidget(GameMods, 3);

    auto *caption = new QLabel(tr(" Description"), right);
    caption->setObjectName(QStringLiteral("ModDetailsCaptionPanel"));
    rightLayout->addWidget(caption);
    auto *description = new QPlainTextEdit(right);
    description->setObjectName(QStringLiteral("ModDescription"));
    description->setReadOnly(true);
    rightLayout->addWidget(description, 1);
    splitter->setStretchFactor(1, 1);

    // The page has no OnShow of its own: its tab becoming the current one.
    connect(MainTabs, &QTabWidget::currentChanged, this, [this, sheet](int index) {
        if (MainTabs->widget(index) == sheet)
            MainAddOnsSheetShow();
    });
}

// ---------------------------------------------------------------------------
// Opening the tab and the game list
// ---------------------------------------------------------------------------

void TMainForm::MainAddOnsSheetShow()
{
    // The list is rebuilt when the tab is shown only if it is empty, the restriction setting has
    // changed or another profile is selected; otherwise the rows and the selection stay.
    // FModRestrictList and FModSelectedProfile remember what the list was built for. Profiles are
    // compared as pointers, so a new object for the same profile counts as a change.
    const std::shared_ptr<TZULUserProfile> active = FClient.SelectedProfile();
    const bool restrict = FClient.Config().RestrictGameAddOnList;
    const bool hasItems = GameList->topLevelItemCount() > 0;
    if (hasItems && restrict == FModRestrictList && active == FModSelectedProfile) {
        GameList->setFocus();
        return;
    }
    // Both fields must be set before the queued event runs, because FillAddOnGameList decides from
    // them which games to show.
    FModRestrictList = restrict;
    FModSelectedProfile = active;
    // The page is painted at once, so the user sees it before the queued work, which may take
    // time, begins.
    if (QWidget *sheet = Control("MainAddOnsSheet"))
        sheet->repaint();
    // A list that already has rows goes through the reload, which restores the selected game; an
    // empty one has no selection to keep and is simply filled.
    if (hasItems)
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { HandleAddOnsReload(); })));
    else
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { HandleAddOnsShow(); })));
    GameList->setFocus();
}

void TMainForm::HandleAddOnsShow()
{
    FillAddOnGameList();
    RemoveStaleAddOnItems();
}

void TMainForm::HandleAddOnsReload()
{
    // Reselecting the game inside this call fills the add-on list again, so stale rows are looked
    // for after it.
    ReloadAddOnGameList();
    RemoveStaleAddOnItems();
}

void TMainForm::FillAddOnGameList()
{
    // The add-on rows go first, because they belong to a game selection that ends here and refer
    // by id to lists that are emptied below.
    ResetAddOnView(true);
    std::vector<std::shared_ptr<TZULGame>> games;
    {
        // The shared pointers are copied under the lock and used after it is released. The lock is
        // thus held briefly, and the games stay alive even if they are taken out of the client's
        // list meanwhile.
        TKEZListLock lock(FClient.Games());
        for (const auto &game : FClient.Games())
            if (game)
                games.push_back(game);
    }
    // Without the blocker, clearing the list would report a selection change and run
    // GameListSelectItem in the middle of the rebuild.
    QSignalBlocker block(GameList);
    GameList->clear();
    for (const std::shared_ptr<TZULGame> &game : games) {
        if (!game->HasMods() && !game->HasMaps())
            continue;
        // With the restriction on, a game needs a place in the remembered profile to be listed. If
        // no profile is remembered, the condition fails for each game and the list stays empty.
        if (FClient.Config().RestrictGameAddOnList &&
            !(FModRestrictList && FModSelectedProfile && FModSelectedProfile->GameExistsByGameID(game->ID())))
            continue;
        // Emptying the loaded add-ons of a listed game makes the next RefreshAddOns find a count
        // of 0 and ask the client for them again.
        TKEZData *custom = game->NeedData().GetObjectValue("Custom");
        if (custom->Count() > 0)
            custom->Clear();
        // The row keeps the game's ID, not the game; SelectedAddOnGame and RefreshAddOns look the
        // object up when they need it.
        auto record = std::make_shared<TKEZData>();
        record->SetIntValue("game", game->ID());
        auto *item = new QTreeWidgetItem(GameList);
        item->setText(0, Q(game->Name()));
        // The type inside the std::any must be exactly std::shared_ptr<TKEZData>. With any other
        // type RecordOf returns null and the row is treated as having no game.
        item->setData(0, Qt::UserRole, QVariant::fromValue(std::any(record)));
    }
    // Sorted by caption, whatever the case.
    SortTreeRowsByKey(GameList, [](QTreeWidgetItem *item) { return item->text(0).toCaseFolded(); }, false);
}

void TMainForm::ReloadAddOnGameList()
{
    SetEnabled("GameRefreshBtn", false);
    const std::shared_ptr<TZULGame> selected = SelectedAddOnGame();
    // Rows do not survive the rebuild, so the selection is remembered as an ID, with 0 for no
    // selection.
    const int gameId = selected ? selected->ID() : 0;
    {
        QSignalBlocker block(GameList);
        GameList->clearSelection();
        GameList->clear();
    }
    FillAddOnGameList();
    if (gameId != 0) {
        const int index = FClient.GetGameCustomObjectListItem(*this, "GameList", gameId);
        // The game may have dropped out of the list, for instance when the restriction was just
        // turned on. Nothing is selected then, and the add-on side stays empty and disabled.
        if (QTreeWidgetItem *item = index >= 0 ? GameList->topLevelItem(index) : nullptr) {
            // Signals are not blocked here on purpose: the selection change runs
            // GameListSelectItem, which loads the game's add-ons. FillAddOnGameList has emptied
            // them, so they are fetched anew.
            GameList->setCurrentItem(item);
            item->setSelected(true);
            GameList->setFocus();
        }
    }
    SetEnabled("GameRefreshBtn", true);
}

void TMainForm::GameRefreshBtnClick()
{
    // FillAddOnGameList tests against these remembered values and MainAddOnsSheetShow compares
    // with them later, so both are brought up to date before the reload.
    FModRestrictList = FClient.Config().RestrictGameAddOnList;
    FModSelectedProfile = FClient.SelectedProfile();
    ReloadAddOnGameList();
}

void TMainForm::RemoveStaleAddOnItems()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    if (!game)
        return;
    // Removing a selected row would otherwise run GameModsSelectItem while the loop is still
    // taking rows out.
    QSignalBlocker block(GameMods);
    GameMods->setUpdatesEnabled(false);
    // Going backwards keeps the remaining indexes valid: when row 1 of 0, 1, 2 is removed, row 2
    // moves to 1, but it has already been looked at.
    for (int i = GameMods->topLevelItemCount() - 1; i >= 0; --i) {
        std::shared_ptr<TKEZData> record = RecordOf(GameMods->topLevelItem(i));
        if (!record || !game->CustomObjectExists(record->GetStringValue("id")))
            delete GameMods->takeTopLevelItem(i);
    }
    GameMods->setUpdatesEnabled(true);
}

void TMainForm::SetAddOnCommandEnabled(const char *button, bool enabled)
{
    // Button and menu item are switched as a pair, so the pop-up cannot offer a command that the
    // toolbar refuses. Plain SetEnabled on the button's name would leave the menu item as it was.
    SetEnabled(button, enabled);
    if (const char *item = PopupItemOf(button))
        SetEnabled(item, enabled);
}

void TMainForm::SetAddOnFiltersEnabled(bool enabled)
{
    for (const TAddOnFilter &f : kAddOnFilters) {
        SetEnabled(f.Name, enabled);
        SetEnabled(std::string(f.Name) + "Label", enabled);
    }
    SetEnabled("SearchFilter", enabled);
    SetEnabled("SearchFilterLabel", enabled);
}

void TMainForm::ResetAddOnView(bool disable)
{
    // RefreshAddOns passes false, since it runs at each change of a filter: a disabled widget
    // loses the keyboard focus, which would interrupt typing in the search box. True is for the
    // state with no game chosen.
    if (disable) {
        for (const TAddOnCommand &c : kAddOnCommands)
            SetAddOnCommandEnabled(c.Button, false);
        SetAddOnFiltersEnabled(false);
    }
    SetText("ModDetailsCaptionPanel", "");
    SetText("ModDescription", "");
    // With the signals blocked, GameModsSelectItem does not run for the vanished selection; that
    // is why the caption and the description are emptied by hand above.
    QSignalBlocker block(GameMods);
    GameMods->clear();
}

std::shared_ptr<TZULGame> TMainForm::SelectedAddOnGame() const
{
    // The list pointer is tested because it may not have been created yet. No selection or a row
    // without a record gives null, which callers have to check.
    const QList<QTreeWidgetItem *> selected = GameList ? GameList->selectedItems() : QList<QTreeWidgetItem *>();
    std::shared_ptr<TKEZData> record = selected.isEmpty() ? nullptr : RecordOf(selected.first());
    return record ? FClient.getGameObject(record->GetIntValue("game")) : nullptr;
}

void TMainForm::GameListSelectItem()
{
    // The selection stays while a game's add-ons are fetched.
    if (FGettingMods)
        return;
    // Moving to another game reuses add-ons that are already loaded. An empty selection, or a row
    // without a record, clears the right side and disables its commands and filters.
    const QList<QTreeWidgetItem *> selected = GameList->selectedItems();
    if (!selected.isEmpty() && RecordOf(selected.first()))
        RefreshAddOns(selected.first(), false);
    else
        ResetAddOnView(true);
}

TMainForm::TListItemLook TMainForm::GameListCustomDrawItem(const TKEZData *record) const
{
    TListItemLook look;
    const std::shared_ptr<TZULUserProfile> active = FClient.SelectedProfile();
    // Games in the selected profile get the normal list colour, the rest a fixed one. With no
    // record or no profile the game counts as not owned.
    const bool owned = record && active && active->GameExistsByGameID(record->GetIntValue("game"));
    look.FontColor = owned ? KindFontColor(FClient.Config(), ckLists) : FClient.GetColor(0x808080);
    return look;
}

// ---------------------------------------------------------------------------
// The add-on list
// ---------------------------------------------------------------------------

void TMainForm::RefreshAddOns(QTreeWidgetItem *gameItem, bool reload)
{
    // Filters, game selection and the refresh command all end up here. The rows are cleared, the
    // add-ons are taken from the game's "Custom" data or fetched if that is empty, and
    // FillAddOnList turns those that pass the filters into rows.
    std::shared_ptr<TKEZData> record = RecordOf(gameItem);
    const std::shared_ptr<TZULGame> game = record ? FClient.getGameObject(record->GetIntValue("game")) : nullptr;
    if (!game)
        return;
    // While this is set, GameListSelectItem ignores selection changes, so a click during the fetch
    // cannot start a second one. Nothing below may return early, or the flag would stay set and
    // the game list would stop responding.
    FGettingMods = true;
    ResetAddOnView(false);
    TKEZData *list = game->NeedData().GetObjectValue("Custom");
    // Emptying the list is what forces a reload: the count of 0 sends the code below into the
    // fetching branch.
    if (reload && list->Count() > 0)
        list->Clear();
    // A loaded list is reused, so changing a filter costs no request. An empty list counts as not
    // loaded, so a game without add-ons is asked for again at each refresh.
    if (list->Count() > 0) {
        FillAddOnList(list);
    } else {
        FClient.UpdateStatus("Refreshing...", StatusBar());
        // The "Custom" data is looked up again after the fetch instead of using the earlier
        // pointer, as the fetch may have changed it. If the fetch fails, the list simply stays
        // empty.
        if (FClient.GetGameCustomObjects(game->ID(), true))
            FillAddOnList(game->NeedData().GetObjectValue("Custom"));
        FClient.UpdateStatus("", StatusBar());
    }
    // These commands need just a chosen game, so they are enabled even when no add-on was loaded.
    // The others wait for a selected add-on in GameModsSelectItem.
    for (const char *button : {"ModRefreshBtn", "AddModBtn", "LocalFilesBtn"})
        SetAddOnCommandEnabled(button, true);
    SetAddOnFiltersEnabled(true);
    FGettingMods = false;
}

bool TMainForm::AddOnPassesFilters(TKEZData &gameMod, const TZULGame &game)
{
    // The filters are combined with "and": the first one that does not match rejects the add-on.
    // In each combo index 0 lets everything through.
    const int owner = ItemIndex("ModsFilter");
    if (owner == 1 && !gameMod.GetBoolValue("is_owner"))
        return false;
    const int mpType = ItemIndex("MultiplayerTypeFilter");
    if (mpType > 0 && gameMod.GetIntValue("game_type") != mpType)
        return false;
    // Index 1 is "No" and 2 is "Yes", so (singlePlayer == 2) is the wanted value. With "No" chosen
    // it is false, and an add-on whose allow_singleplayer is true differs from it and is left out.
    // The "Downloaded" filter below works the same way.
    const int singlePlayer = ItemIndex("SinglePlayerFilter");
    if (singlePlayer > 0 && gameMod.GetBoolValue("allow_singleplayer") != (singlePlayer == 2))
        return false;
    // The client is asked about its cache, because this test runs before the add-on has a row
    // whose "downloaded" flag could be read.
    const int downloaded = ItemIndex("DownloadedFilter");
    if (downloaded > 0 &&
        FClient.CustomCacheExists(gameMod.GetStringValue("id"), game.ID()) != (downloaded == 2))
        return false;
    const int mode = ItemIndex("ModeFilter");
    if (mode > 0 && gameMod.GetIntValue("mode") != mode)
        return false;
    // The match is exact: "Mods" (1) does not include add-ons filed under "Mods & Maps" (3).
    const int category = ItemIndex("CategoryFilter");
    if (category > 0 && gameMod.GetIntValue("category") != category)
        return false;
    // Case and surrounding blanks do not count. A search shorter than two characters after
    // trimming is ignored, so "a " shows the whole list and "ab" starts to filter.
    const QString search = Q(Text("SearchFilter")).trimmed().toLower();
    if (search.size() >= 2 && !Q(gameMod.GetStringValue("name")).toLower().contains(search))
        return false;
    return true;
}

void TMainForm::FillAddOnList(TKEZData *customObjects)
{
    // The list passed in has to belong to the selected game, since the game is taken from the
    // selection and not from the data. Rows are added to those present, so RefreshAddOns clears
    // the list first.
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    if (!customObjects || !game)
        return;
    GameMods->setUpdatesEnabled(false);
    for (int i = 0; i < customObjects->Count(); ++i) {
        TKEZData *gameMod = customObjects->GetItem(i);
        if (gameMod && AddOnPassesFilters(*gameMod, *game))
            FClient.AddCustomObjectToList(*gameMod, *this, "GameMods", *game, -1);
    }
    // Sorted once after the last row, in the column and direction chosen earlier, so the order
    // survives a change of filter.
    SortGameMods();
    GameMods->setUpdatesEnabled(true);
}

void TMainForm::GameModsSelectItem()
{
    const QList<QTreeWidgetItem *> selected = GameMods->selectedItems();
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    // The details follow the current row, but that row may be unselected, for example after a
    // Ctrl+click that took it out of the selection. The first selected row stands in for it then.
    QTreeWidgetItem *item = GameMods->currentItem();
    if (!item || !item->isSelected())
        item = selected.isEmpty() ? nullptr : selected.first();
    std::shared_ptr<TKEZData> record = RecordOf(item);
    // The row holds an id and a few flags; the full data is looked up in the game. An add-on that
    // the game no longer has is treated like no selection.
    TKEZData *gameMod = record && game ? game->GetCustomObjectByID(record->GetStringValue("id")) : nullptr;
    if (!gameMod) {
        for (const char *b : {"EditModBtn", "DeleteModBtn", "DownloadModBtn", "RateBtn", "ReviewsBtn",
                              "DeleteLocalModBtn"})
            SetAddOnCommandEnabled(b, false);
        SetText("ModDetailsCaptionPanel", "");
        SetText("ModDescription", "");
        return;
    }
    // Editing and deleting need the user's own add-on and exactly one selected row. The owner flag
    // is that of the row whose details are shown.
    const bool own = gameMod->GetBoolValue("is_owner") && selected.size() == 1;
    SetAddOnCommandEnabled("EditModBtn", own);
    SetAddOnCommandEnabled("DeleteModBtn", own);
    SetAddOnCommandEnabled("DownloadModBtn", true);
    SetAddOnCommandEnabled("RateBtn", true);
    SetText("ModDescription", gameMod->GetStringValue("description"));
    // Without ratings there are no reviews to open, so the same value picks the Rate tooltip and
    // enables Reviews.
    const bool rated = gameMod->GetIntValue("RatingCount") != 0;
    if (QWidget *rate = Control("RateBtn"))
        rate->setToolTip(rated ? tr("Rate this game add-on!") : tr("Be the first to rate this game add-on!"));
    SetAddOnCommandEnabled("ReviewsBtn", rated);
    SetAddOnCommandEnabled("DeleteLocalModBtn", record->GetBoolValue("downloaded"));
    const std::string name = gameMod->GetStringValue("name");
    const std::string author = gameMod->GetStringValue("author");
    SetText("ModDetailsCaptionPanel",
            author.empty() ? fmt::sprintf(" %s", name) : fmt::sprintf(" %s by %s", name, author));
}

TMainForm::TListItemLook TMainForm::GameModsCustomDrawItem(const TKEZData *record) const
{
    TListItemLook look;
    look.FontColor = KindFontColor(FClient.Config(), ckLists);
    // The update flag matters just for a downloaded add-on: with both flags set the row is bold in
    // the warning colour, with "downloaded" alone it is bold in the list colour, and without it
    // the row stays plain.
    if (record && record->GetBoolValue("downloaded")) {
        look.Bold = true;
        if (record->GetBoolValue("needs_update"))
            look.FontColor = FClient.GetColor(0x0000FF);
    }
    return look;
}

void TMainForm::GameModsColumnClick(int column)
{
    // Column and direction live in the window and not in the header, so that FillAddOnList can
    // apply them again to a refilled list.
    ListColumnClicked(column, FModListColumnIndex, FModListSortDir);
    SortGameMods();
}

void TMainForm::SortGameMods()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    const int column = FModListColumnIndex;
    const bool desc = FModListSortDir == sdDesc;
    // Column 0 compares the add-ons' names, the others the texts shown.
    auto key = [&](QTreeWidgetItem *item) {
        // If the game or the add-on cannot be found, the key falls back to the text in the column,
        // so the row still gets a place in the order.
        if (column == 0 && game) {
            std::shared_ptr<TKEZData> record = RecordOf(item);
            TKEZData *gameMod = record ? game->GetCustomObjectByID(record->GetStringValue("id")) : nullptr;
            if (gameMod)
                return Q(gameMod->GetStringValue("name")).toLower();
        }
        return item->text(column).toLower();
    };
    // Moving rows can disturb the current row and the selection. Both are saved and put back with
    // signals blocked, so GameModsSelectItem does not run for a mere change of order. The saved
    // pointers require that SortTreeRowsByKey moves the items and does not recreate them.
    QSignalBlocker block(GameMods);
    QTreeWidgetItem *current = GameMods->currentItem();
    QList<QTreeWidgetItem *> selected = GameMods->selectedItems();
    SortTreeRowsByKey(GameMods, key, desc);
    // NoUpdate moves the current row without touching the selection, which is restored separately
    // below.
    if (current)
        GameMods->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
}

// A double click does not depend on whether the Edit button is enabled; EditSelectedAddOn checks
// the ownership itself.
void TMainForm::GameModsDblClick() { EditSelectedAddOn(); }

std::vector<std::string> TMainForm::SelectedAddOnIDs(bool downloadedOnly) const
{
    std::vector<std::string> ids;
    std::vector<QTreeWidgetItem *> selected;
    // The rows are walked from top to bottom, because selectedItems() does not promise the order
    // on screen. The first id is therefore that of the topmost selected row, which the
    // single-add-on commands use.
    for (int i = 0; i < GameMods->topLevelItemCount(); ++i)
        if (GameMods->topLevelItem(i)->isSelected())
            selected.push_back(GameMods->topLevelItem(i));
    for (QTreeWidgetItem *item : selected) {
        std::shared_ptr<TKEZData> record = RecordOf(item);
        // The downloadedOnly test applies to a selection of several rows. With three rows selected
        // and one of them downloaded, one id is returned; a single selected row is returned
        // whether downloaded or not.
        if (!record || (downloadedOnly && selected.size() > 1 && !record->GetBoolValue("downloaded")))
            continue;
        ids.push_back(record->GetStringValue("id"));
    }
    return ids;
}

void TMainForm::MarkAddOnItem(const TZULGame &game, const std::string &id, bool downloaded)
{
    TKEZData *gameMod = game.GetCustomObjectByID(id);
    if (!gameMod)
        return;
    // An add-on hidden by the filters has no row, and then there is nothing to mark. The flags set
    // here are those that GameModsCustomDrawItem and GameModsSelectItem read.
    const int index = FClient.GetGameModListItem(*this, "GameMods", *gameMod);
    std::shared_ptr<TKEZData> record = index >= 0 ? RecordOf(GameMods->topLevelItem(index)) : nullptr;
    if (!record)
        return;
    record->SetBoolValue("downloaded", downloaded);
    record->SetBoolValue("needs_update", false);
    FClient.UpdateCustomObjectListItem(*gameMod, index, *this, "GameMods", game);
}

// ---------------------------------------------------------------------------
// Adding, editing, deleting
// ---------------------------------------------------------------------------

namespace {

// Runs the add-on editor as a modal dialog; its messages go through the
// window's boxes. The add-on record after OK; null when cancelled.
TKEZData *RunAddOnEditor(TZULClient &client, QWidget *parent, TDataMode mode, const std::shared_ptr<TZULGame> &game,
                         TKEZData *gameMod, const std::function<bool(const std::string &)> &confirm)
{
    // The dialog is destroyed when this function returns, while the caller goes on using the
    // add-on pointer. GameMod() therefore has to return data that is owned outside the dialog.
    // gameMod is null when adding.
    TGameModForm form(client, parent);
    // Questions go to the confirm function and its answer goes back to the dialog; other messages
    // are shown and count as accepted. Capturing by reference works because the dialog does not
    // outlive this call.
    form.OnMessage = [&client, &confirm](const std::string &msg, TZULMsgDlgType type) {
        if (type == mtConfirmation)
            return confirm(msg);
        client.ShowMessageDlg(msg, type);
        return true;
    };
    client.ApplyControlColors(&form);
    form.Setup(mode, game, gameMod);
    return form.ShowModal() == 1 ? form.GameMod() : nullptr;
}

} // namespace

void TMainForm::AddAddOn()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    if (!game)
        return;
    TKEZData *gameMod =
        RunAddOnEditor(FClient, this, dmAdd, game, nullptr, [this](const std::string &m) { return Confirm(m); });
    if (!gameMod)
        return;
    // The new row is added directly, without going through AddOnPassesFilters or SortGameMods; the
    // filters and the order apply to it at the next refill or sort.
    FClient.AddCustomObjectToList(*gameMod, *this, "GameMods", *game, -1);
    FClient.SaveGameCustomObjects(game->ID());
}

void TMainForm::EditSelectedAddOn()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    const std::vector<std::string> ids = SelectedAddOnIDs(false);
    if (!game || ids.empty())
        return;
    const std::string id = ids.front();
    TKEZData *gameMod = game->GetCustomObjectByID(id);
    // Checked again here, since the double click arrives for add-ons of other users too.
    if (!gameMod || !gameMod->GetBoolValue("is_owner"))
        return;
    // An empty path means that the file name was refused; it is handled below like an archive that
    // is not there.
    const std::string zip =
        SafeJoinPath(FClient.GetGameCustomPath(game->ID()), gameMod->GetStringValue("filename"), true);
    // The download is an offer, not a condition: after a "No" or a failed download the editor
    // still opens, provided the game still has the add-on. DownloadAddOns works on the whole
    // selection, not just on this add-on.
    if (zip.empty() || !fs::exists(zip)) {
        if (Confirm("Zip file does not exist in cache folder.\nWould you like to download it now?"))
            DownloadAddOns();
        // The download may have changed the list's records.
        gameMod = game->GetCustomObjectByID(id);
        if (!gameMod)
            return;
    }
    TKEZData *edited =
        RunAddOnEditor(FClient, this, dmEdit, game, gameMod, [this](const std::string &m) { return Confirm(m); });
    if (!edited)
        return;
    // Without a row for the add-on just the display step is skipped; the change is saved in either
    // case.
    const int index = FClient.GetGameModListItem(*this, "GameMods", *edited);
    if (index >= 0)
        FClient.UpdateCustomObjectListItem(*edited, index, *this, "GameMods", *game);
    FClient.SaveGameCustomObjects(game->ID());
}

void TMainForm::DeleteSelectedAddOn()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    const std::vector<std::string> ids = SelectedAddOnIDs(false);
    if (!game || ids.size() != 1)
        return;
    // The id is copied, because the add-on's data must not be used after DeleteCustomObject below.
    const std::string id = ids.front();
    TKEZData *gameMod = game->GetCustomObjectByID(id);
    if (!gameMod || !gameMod->GetBoolValue("is_owner") || !Confirm("Are you sure?"))
        return;
    FClient.UpdateStatus("Deleting...", StatusBar());
    // The service comes first. If it refuses, the method stops with the local cache, the game's
    // list and the row untouched, so the add-on does not vanish here while it still exists there.
    if (!FClient.deleteGameCustomObject(id)) {
        FClient.UpdateStatus("", StatusBar());
        ErrorBox(FClient.Status().description);
        return;
    }
    FClient.DeleteCustomCache(id, game->ID());
    FClient.DeleteCustomHash(id, game->ID());
    FClient.DeleteCustomCopied(id, game->ID());
    game->DeleteCustomObject(id);
    {
        // Deleting the row is kept silent and GameModsSelectItem is called once afterwards, when
        // the add-on, its cache and its row are gone, to reset the commands and the details.
        QSignalBlocker block(GameMods);
        for (QTreeWidgetItem *item : GameMods->selectedItems())
            delete item;
    }
    GameModsSelectItem();
    FClient.SaveGameCustomObjects(game->ID());
    FClient.UpdateStatus("", StatusBar());
}

// ---------------------------------------------------------------------------
// Progress window
// ---------------------------------------------------------------------------

void TMainForm::ShowAddOnProgress(const std::string &caption)
{
    // An earlier progress window is closed first, so there is one at most. FProgressForm is null
    // whenever none is open, and the other progress methods test for that.
    CloseAddOnProgress();
    FProgressForm = new TDownloadProgressForm(this);
    FClient.ApplyControlColors(FProgressForm);
    FProgressForm->SetCaption(caption);
    FProgressForm->Show();
}

void TMainForm::SetAddOnProgressLabel(const std::string &text)
{
    if (FProgressForm)
        FProgressForm->SetProgressLabel(text);
    // The hook receives the text even when no progress window is open.
    if (OnProgressLabel)
        OnProgressLabel(text);
}

void TMainForm::CloseAddOnProgress()
{
    // May be called with no window open. Setting the pointer to null afterwards makes late
    // progress calls do nothing instead of reaching a deleted window.
    if (!FProgressForm)
        return;
    FProgressForm->Close();
    delete FProgressForm;
    FProgressForm = nullptr;
}

void TMainForm::OnDownloadProgressMax(TKEZHTTPCli &sender)
{
    if (!FProgressForm)
        return;
    // The response's length becomes the end of the bar, so OnDownloadProgress can pass on byte
    // counts unchanged.
    FProgressForm->SetRange(0, sender.ResponseContentLength());
    FProgressForm->SetPosition(0);
}

void TMainForm::OnDownloadProgress(TKEZHTTPCli &, int64_t length)
{
    if (FProgressForm)
        FProgressForm->SetPosition(length);
}

// ---------------------------------------------------------------------------
// Downloading and unpacking, deleting the unpacked files
// ---------------------------------------------------------------------------

void TMainForm::DownloadAddOns()
{
    // Each selected add-on is downloaded, unpacked, entered in the cache and marked in its row
    // before the next one starts. The first failure ends the batch, but add-ons finished before it
    // stay. Errors leave the loop with break and not return, so that the progress window is closed
    // and the button enabled again at the end.
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    const std::vector<std::string> ids = SelectedAddOnIDs(false);
    if (!game || ids.empty())
        return;
    SetEnabled("DownloadModBtn", false);
    const std::string folder = FClient.GetGameCustomPath(game->ID());
    std::error_code ec;
    // The error code overload does not throw. A folder that could not be created shows itself when
    // the download fails to write its file.
    fs::create_directories(folder, ec);
    ShowAddOnProgress("Downloading...");
    // The callbacks hold a weak pointer and not the window itself. If the window's FAlive is gone,
    // lock() gives null and the call does nothing.
    std::weak_ptr<TMainForm *> alive = FAlive;
    bool first = true;
    for (const std::string &id : ids) {
        TKEZData *gameMod = game->GetCustomObjectByID(id);
        if (!gameMod)
            continue;
        const std::string filename = gameMod->GetStringValue("filename");
        SetAddOnProgressLabel(fmt::sprintf("Downloading [%s]...", filename));
        // The archive's name comes from the service: one plain file name.
        const std::string zipFile = SafeJoinPath(folder, filename, true);
        if (zipFile.empty()) {
            ErrorBox("Unable to extract zip file.");
            break;
        }
        const bool downloaded = FClient.downloadGameCustomObject(
            id, zipFile,
            [alive](TKEZHTTPCli &sender) {
                if (auto form = alive.lock())
                    (*form)->OnDownloadProgressMax(sender);
            },
            [alive](TKEZHTTPCli &sender, int64_t length) {
                if (auto form = alive.lock())
                    (*form)->OnDownloadProgress(sender, length);
            });
        if (!downloaded) {
            // An older copy of the archive may still be there; unpacking it
            // would mark the add-on as current.
            ErrorBox(FClient.Status().description);
            break;
        }
        SetAddOnProgressLabel(fmt::sprintf("Extracting [%s]...", filename));
        TKEZZipFile zip;
        try {
            // An archive that cannot be opened is deleted again; otherwise EditSelectedAddOn would
            // find the file and not offer a download.
            zip.Open(zipFile);
        } catch (const std::exception &) {
            fs::remove(zipFile, ec);
            ErrorBox("Unable to extract zip file.");
            break;
        }
        // Where the entries go: a game's map folder, a mod's own folder, a
        // standalone mod's folder named after its archive, or the game's
        // add-on folder itself.
        std::string target;
        // The order of the tests decides, and SafeJoinPath may refuse a name by returning an empty
        // path. For a standalone mod "pack.zip" gives the folder "pack". The last case cuts off
        // one character, so folder has to end with a separator: "cache/12/" becomes "cache/12".
        const int objectType = gameMod->GetIntValue("object_type");
        const std::string files = gameMod->GetStringValue("files");
        if (objectType == 2 && !game->MapGameFolder().empty())
            target = SafeJoinPath(folder, game->MapGameFolder());
        else if (objectType == 1 && game->MustSetModFolder() && !files.empty() && !game->ModFolderIsExtensionName())
            target = SafeJoinPath(folder, files);
        else if (objectType == 1 && game->ModFolderDrive() == "2" && gameMod->GetBoolValue("standalone"))
            target = SafeJoinPath(folder, fs::path(filename).stem().string(), true);
        else
            target = folder.substr(0, folder.size() - 1);
        if (target.empty()) {
            zip.Close();
            ErrorBox("Unable to extract zip file.");
            break;
        }
        // A flag is used instead of leaving from the catch block, because the list of files
        // written so far is needed for the clean-up.
        bool extracted = true;
        try {
            fs::create_directories(target, ec);
            zip.ExtractAll(target, true);
        } catch (const std::exception &) {
            extracted = false;
        }
        // Read before the archive is closed. After a failure these files are deleted; after a
        // success the list goes to the client's cache entry.
        std::vector<std::string> written = zip.ExtractedFiles();
        zip.Close();
        if (!extracted) {
            // Half an add-on is no add-on: what was written goes again.
            for (const std::string &file : written)
                fs::remove(file, ec);
            ErrorBox("Unable to extract zip file.");
            break;
        }
        // This step hands over the file list with std::move, so written must not be used after it.
        // The row is marked next, when the cache entry exists.
        FClient.UpdateCustomCache(id, game->ID(), zipFile, std::move(written));
        MarkAddOnItem(*game, id, true);
        if (first) {
            SetAddOnCommandEnabled("DeleteLocalModBtn", true);
            first = false;
        }
    }
    CloseAddOnProgress();
    SetEnabled("DownloadModBtn", true);
}

void TMainForm::DeleteLocalAddOnFiles()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    // In a selection of several rows, those not downloaded are passed over.
    const std::vector<std::string> ids = SelectedAddOnIDs(true);
    if (!game || ids.empty())
        return;
    SetEnabled("DeleteLocalModBtn", false);
    ShowAddOnProgress("Deleting Local Files...");
    bool first = true;
    for (const std::string &id : ids) {
        TKEZData *gameMod = game->GetCustomObjectByID(id);
        if (!gameMod)
            continue;
        // The row's text is used for the label if there is one; an add-on hidden by the filters is
        // named by its file.
        const int index = FClient.GetGameModListItem(*this, "GameMods", *gameMod);
        const std::string caption = index >= 0 ? GameMods->topLevelItem(index)->text(0).toStdString()
                                               : gameMod->GetStringValue("filename");
        SetAddOnProgressLabel(fmt::sprintf("Deleting local files for [%s]...", caption));
        // The add-on itself stays in the game's list and on the service; just the local traces are
        // removed, and MarkAddOnItem then takes away the row's bold look.
        FClient.DeleteCustomCache(id, game->ID());
        FClient.DeleteCustomHash(id, game->ID());
        FClient.DeleteCustomCopied(id, game->ID());
        MarkAddOnItem(*game, id, false);
        if (first) {
            SetAddOnCommandEnabled("DeleteLocalModBtn", false);
            first = false;
        }
    }
    CloseAddOnProgress();
    SetEnabled("DeleteLocalModBtn", true);
}

// ---------------------------------------------------------------------------
// Rating, reviews, the local folder, the list refresh, the cache rebuild
// ---------------------------------------------------------------------------

TKEZData *TMainForm::SelectedAddOn(std::shared_ptr<TZULGame> &game) const
{
    // The pointer returned points into the game's data. The game is handed out as well, so that
    // the caller's shared pointer keeps it alive while the add-on is in use. Of several selected
    // rows the topmost is taken.
    game = SelectedAddOnGame();
    const std::vector<std::string> ids = SelectedAddOnIDs(false);
    return game && !ids.empty() ? game->GetCustomObjectByID(ids.front()) : nullptr;
}

void TMainForm::RateSelectedAddOn()
{
    std::shared_ptr<TZULGame> game;
    TKEZData *gameMod = SelectedAddOn(game);
    if (!gameMod)
        return;
    if (!FClient.DisplayRateMod(*gameMod)) {
        ErrorBox(FClient.Status().description);
        return;
    }
    // The row is written again so that it shows the add-on's data as it is after rating.
    const int index = FClient.GetGameModListItem(*this, "GameMods", *gameMod);
    if (index >= 0)
        FClient.UpdateCustomObjectListItem(*gameMod, index, *this, "GameMods", *game);
}

void TMainForm::ShowAddOnReviews()
{
    std::shared_ptr<TZULGame> game;
    TKEZData *gameMod = SelectedAddOn(game);
    if (!gameMod)
        return;
    if (!FClient.DisplayModReviews(*gameMod, [this](const std::string &s) { FClient.UpdateStatus(s, StatusBar()); }))
        ErrorBox(FClient.Status().description);
}

void TMainForm::OpenAddOnLocalFolder()
{
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    if (!game)
        return;
    const std::string folder = FClient.GetGameCustomPath(game->ID());
    std::error_code ec;
    // Created beforehand, because a game without downloads may not have its folder yet and the
    // opener needs something to open.
    fs::create_directories(folder, ec);
    // The desktop's opener takes folders as well as web addresses.
    OpenURL(folder);
}

void TMainForm::ReloadAddOnList()
{
    const QList<QTreeWidgetItem *> selected = GameList->selectedItems();
    // True throws away the loaded add-ons and fetches them again, unlike the refresh after a
    // change of filter.
    if (!selected.isEmpty())
        RefreshAddOns(selected.first(), true);
}

void TMainForm::RebuildCacheBtnClick()
{
    SetEnabled("RebuildCacheBtn", false);
    // The shared pointer remembers the game while the selection is cleared for the rebuild. With
    // signals blocked, clearing it does not reset the add-on side.
    const std::shared_ptr<TZULGame> game = SelectedAddOnGame();
    {
        QSignalBlocker block(GameList);
        GameList->clearSelection();
    }
    ShowAddOnProgress("Rebuilding Game Add-On Cache...");
    std::weak_ptr<TMainForm *> alive = FAlive;
    FClient.BuildCustomCache(true, [alive](TZULClient &sender, int index, int count, TKEZData &data) {
        if (auto form = alive.lock())
            (*form)->OnCacheBuildProgress(sender, index, count, data);
    });
    if (game) {
        const int index = FClient.GetGameCustomObjectListItem(*this, "GameList", game->ID());
        if (QTreeWidgetItem *item = index >= 0 ? GameList->topLevelItem(index) : nullptr) {
            // Blocked so that restoring the row does not load the add-ons yet. GameListSelectItem
            // is called once below, which also covers the case that no row was restored: the
            // add-on side is then reset.
            QSignalBlocker block(GameList);
            GameList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    // The rebuild may have unpacked or dropped files: the rows say so again.
    GameListSelectItem();
    CloseAddOnProgress();
    GameList->setFocus();
    SetEnabled("RebuildCacheBtn", true);
}

void TMainForm::OnCacheBuildProgress(TZULClient &, int index, int count, TKEZData &)
{
    // The index counts from 1, and the first call sets the range before the position. With 40
    // objects it sets 0 to 40, moves the bar to 1 and shows "Processing object 1 of 40...".
    if (FProgressForm) {
        if (index == 1)
            FProgressForm->SetRange(0, count);
        FProgressForm->SetPosition(index);
    }
    SetAddOnProgressLabel(fmt::sprintf("Processing object %d of %d...", index, count));
}

} // namespace zul
