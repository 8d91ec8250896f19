/*
 * Builds a dialog with a list of available add-ons above a list of selected ones, and keeps a
 * details area in step with whichever list has the current row. The widgets are created in code
 * and given object names, and nearly all later access goes through those names, so a renamed
 * widget must be changed in every lookup too. FSelection does the listing, filtering, adding,
 * removing, ordering and saving, and writes its results back through this form as its view. The
 * handlers here pass it row numbers, show its errors and remember the add-on on display, which the
 * edit, delete, rate and review actions work on. SetUserGame has to run before the lists have a
 * game to work with.
 */
#include "ui/dialogs/usergamecustom.h"

#include "core/client.h"
#include "ui/dialogs/gamemod.h"
#include "ui/rowsort.h"
#include "ui/controllookup.h"
#include "ui/dialogs/dialogutils.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>

namespace zul {

namespace {

// The order matters beyond the captions: column 0 is a row's Text and column n is its SubItems[n -
// 1], which SortBy relies on. The widths set in ModList also go by these positions.
const QStringList kColumns = {"Name", "#", "Category", "Mode", "Added By", "Game Modes", "Rating", "DL", "Update?"};

// Both lists share this setup, so they show the same columns. In-place editing is off because a
// double click is used to add or remove the row.
QTreeWidget *ModList(const char *name, const char *hint)
{
    auto *t = new QTreeWidget;
    t->setObjectName(name);
    t->setHeaderLabels(kColumns);
    t->setRootIsDecorated(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setToolTip(hint);
    t->header()->resizeSection(0, 150);
    t->header()->resizeSection(1, 25);
    t->header()->resizeSection(4, 100);
    t->header()->resizeSection(5, 125);
    return t;
}

QPushButton *Button(const char *name, const char *caption, const char *hint = nullptr)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    if (hint)
        b->setToolTip(hint);
    return b;
}

// Each filter in this dialog has "All" as its first item, so starting at index 0 means a new
// dialog filters nothing out.
QComboBox *Filter(const char *name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

// Goes through QString so that letters outside ASCII are lowered as well, which a byte-by-byte
// tolower would not do for UTF-8.
std::string Lower(const std::string &s) { return QString::fromStdString(s).toLower().toStdString(); }

} // namespace

TUserGameCustomForm::TUserGameCustomForm(TZULClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULControlsView>(this), FClient(client), FSelection(client)
{
    setObjectName("UserGameCustomForm");
    setWindowTitle("Game Add-Ons");
    // Questions raised inside FSelection go through Message, so an OnMessage hook answers them as
    // it does the form's own confirmations.
    FSelection.Ask = [this](const std::string &q) { return Message(q, mtConfirmation); };
    BuildControls();
}

void TUserGameCustomForm::BuildControls()
{
    resize(539 * 2, 511);
    // One page, "Custom", that the add-on selection turns to.
    auto *pages = new QTabWidget(this);
    pages->setObjectName("GameCustomPages");
    auto *custom = new QWidget;
    custom->setObjectName("tsCustom");
    pages->addTab(custom, "Custom");
    (new QVBoxLayout(this))->addWidget(pages);
    auto *v = new QVBoxLayout(custom);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Available"));
    bar->addStretch();
    QPushButton *rate = Button("RateModBtn", "0.00");
    // Rate, Edit and Delete act on the add-on on display, so they start disabled; ShowDetails
    // enables them and ClearDetails disables them again.
    rate->setEnabled(false);
    bar->addWidget(rate);
    bar->addWidget(Button("AddModBtn", "Add", "Add a mod to the cloud"));
    QPushButton *edit = Button("EditModBtn", "Edit");
    edit->setEnabled(false);
    bar->addWidget(edit);
    QPushButton *del = Button("DeleteModBtn", "Delete");
    del->setEnabled(false);
    bar->addWidget(del);
    bar->addWidget(Button("RefreshModsBtn", "Refresh", "Refresh available mods"));
    v->addLayout(bar);
    QTreeWidget *available = ModList("AvailableMods", "Doube click to add a mod file to the selected list");
    v->addWidget(available);

    auto *filters = new QHBoxLayout;
    auto add = [filters](const char *label, QWidget *w) {
        filters->addWidget(new QLabel(label));
        filters->addWidget(w);
    };
    add("Owner", Filter("ModsFilter", {"All", "Mine"}));
    add("MP", Filter("ModsMultiplayerTypeFilter", {"All", "Any", "Deathmatch Only", "Co-Op Only", "None"}));
    add("SP", Filter("ModsSinglePlayerFilter", {"All", "No", "Yes"}));
    add("Downloaded", Filter("ModsDownloadedFilter", {"All", "No", "Yes"}));
    add("Mode", Filter("ModsModeFilter", {"All", "Live", "Test"}));
    add("Category", Filter("CategoryFilter", {"All", "Mods", "Maps", "Mods & Maps", "Sounds", "Music",
                                              "Sounds & Music", "Total Conversion"}));
    auto *search = new QLineEdit;
    search->setObjectName("SearchFilter");
    add("Search", search);
    v->addLayout(filters);

    auto *selHead = new QHBoxLayout;
    auto *selLabel = new QLabel("Selected");
    selLabel->setObjectName("SelectedModsLabel");
    selHead->addWidget(selLabel);
    selHead->addStretch();
    selHead->addWidget(Button("MoveModFileUp", "/\\", "Move mod file up"));
    selHead->addWidget(Button("MoveModFileDown", "\\/", "Move mod file down"));
    v->addLayout(selHead);
    QTreeWidget *selected = ModList("SelectedMods", "Double click to remove a mod file");
    v->addWidget(selected);

    auto *caption = new QLabel(" Description");
    caption->setObjectName("ModDetailsCaptionPanel");
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    v->addWidget(caption);
    auto *desc = new QPlainTextEdit;
    desc->setObjectName("ModDescription");
    desc->setReadOnly(true);
    v->addWidget(desc);

    auto *buttons = new QHBoxLayout;
    auto *status = new QLabel;
    status->setObjectName("StatusBar");
    buttons->addWidget(status, 1);
    QPushButton *ok = Button("btnOk", "&Ok");
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(Button("btnCancel", "&Cancel"));
    v->addLayout(buttons);

    // Being a child of the dialog, the menu is deleted with it, and ShowDetails can find the
    // pmiModReviews action by searching down from the dialog.
    auto *menu = new QMenu(this);
    menu->setObjectName("RateModMenu");
    QAction *rateAction = menu->addAction("&Rate");
    rateAction->setObjectName("pmiRateMod");
    QAction *reviews = menu->addAction("&View Reviews");
    reviews->setObjectName("pmiModReviews");
    reviews->setEnabled(false);
    connect(rateAction, &QAction::triggered, this, [this] { RateSelected(); });
    connect(reviews, &QAction::triggered, this, [this] { ShowReviews(); });
    // Clicking the button only opens the menu at the mouse position; rating and reviews start from
    // the menu's two actions.
    connect(rate, &QPushButton::clicked, this, [menu] { menu->popup(QCursor::pos()); });

    // The core works with row numbers rather than Qt items, so the clicked item is turned into its
    // top-level index first.
    connect(available, &QTreeWidget::itemDoubleClicked, this,
            [this, available](QTreeWidgetItem *item) { AvailableDoubleClick(available->indexOfTopLevelItem(item)); });
    connect(selected, &QTreeWidget::itemDoubleClicked, this,
            [this, selected](QTreeWidgetItem *item) { SelectedDoubleClick(selected->indexOfTopLevelItem(item)); });
    connect(available, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged("AvailableMods"); });
    connect(selected, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged("SelectedMods"); });
    // A header emits sectionClicked only while its sections are clickable. Just the available list
    // sorts this way; the order of the selected list is the user's own, changed with the two move
    // buttons.
    available->header()->setSectionsClickable(true);
    connect(available->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
    // The activated signal, like textEdited below, fires for user input and not for changes made
    // by code, so setting a filter from code does not rebuild the list. The lookups need the
    // widgets to exist already, hence the wiring at the end of this function.
    for (const char *n : {"ModsFilter", "ModsMultiplayerTypeFilter", "ModsSinglePlayerFilter", "ModsDownloadedFilter",
                          "ModsModeFilter", "CategoryFilter"})
        connect(Get<QComboBox>(n), &QComboBox::activated, this, [this] { FSelection.ListMods(*this, false); });
    connect(search, &QLineEdit::textEdited, this, [this] { FSelection.ListMods(*this, false); });
    // Looks the button up by name and stores a copy of the handler in the connection, so the
    // handler outlives this function. The inner lambda drops the checked flag that clicked
    // carries.
    auto click = [this](const char *n, std::function<void()> f) {
        connect(Get<QAbstractButton>(n), &QAbstractButton::clicked, this, [f] { f(); });
    };
    click("MoveModFileUp", [this] { FSelection.MoveSelected(*this, -1); });
    click("MoveModFileDown", [this] { FSelection.MoveSelected(*this, 1); });
    click("AddModBtn", [this] { ClickAdd(); });
    click("EditModBtn", [this] { ClickEdit(); });
    click("DeleteModBtn", [this] { ClickDelete(); });
    click("RefreshModsBtn", [this] { ClickRefresh(); });
    click("btnOk", [this] { ClickOk(); });
    click("btnCancel", [this] { reject(); });
}

// The details are cleared after the switch because the remembered record and id came from the
// earlier selection.
void TUserGameCustomForm::SetUserGame(std::shared_ptr<TZULUserGame> userGame)
{
    FSelection.SetUserGame(*this, std::move(userGame));
    ClearDetails();
}

// Gives 1 for an accepted dialog and 2 for anything else, including closing the window; RunEditor
// tests its own form for the same 1.
int TUserGameCustomForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

// An OnMessage hook replaces the message box completely, and its result is what callers such as
// ClickDelete take as the answer.
bool TUserGameCustomForm::Message(const std::string &msg, TZULMsgDlgType type)
{
    if (OnMessage)
        return OnMessage(msg, type);
    return ShowTypedMessage(this, msg, type);
}

void TUserGameCustomForm::SetStatus(const std::string &text)
{
    SetText("StatusBar", text);
    // Paints at once, because callers go on to blocking work in the same handler and the event
    // loop would not get to draw the text until that work was over.
    if (QWidget *w = Find("StatusBar"))
        w->repaint();
}

void TUserGameCustomForm::AvailableDoubleClick(int row)
{
    std::string msg;
    // AddMod can fail without a message, for instance when there is nothing to tell the user; a
    // box appears only if it supplied text.
    if (!FSelection.AddMod(*this, row, msg) && !msg.empty())
        Message(msg, mtInformation);
}

void TUserGameCustomForm::SelectedDoubleClick(int row) { FSelection.RemoveMod(*this, row); }

// Keeps at most one of the two lists with a selection. Selecting a row in one clears the other and
// shows that row's record. When a list loses its selection, the details are cleared only if the
// other list has no row either, so they are not wiped while still in use.
void TUserGameCustomForm::SelectionChanged(const std::string &list)
{
    const std::string other = list == "AvailableMods" ? "SelectedMods" : "AvailableMods";
    int row = ItemIndex(list);
    if (row >= 0) {
        auto *o = Get<QTreeWidget>(other);
        // Without the blocker, clearing the other list would call this handler again for that list
        // in the middle of the switch.
        QSignalBlocker block(o);
        o->clearSelection();
        ShowDetails(FSelection.RowRecord(*this, list, row));
    } else if (ItemIndex(other) < 0) {
        ClearDetails();
    }
}

// Remembers both the record pointer and a copy of its id: rating and reviews use the pointer,
// while editing and deleting go by the id. A null record is treated as no selection.
void TUserGameCustomForm::ShowDetails(TKEZData *mod)
{
    if (!mod) {
        ClearDetails();
        return;
    }
    FSelectedGameMod = mod;
    FSelectedGameModID = mod->GetStringValue("id");
    SetText("ModDescription", mod->GetStringValue("description"));
    std::string author = mod->GetStringValue("author");
    // With an author the caption reads like " Name by Author"; without one it is just " Name".
    SetText("ModDetailsCaptionPanel", author.empty() ? fmt::sprintf(" %s", mod->GetStringValue("name"))
                                                     : fmt::sprintf(" %s by %s", mod->GetStringValue("name"), author));
    bool own = mod->GetBoolValue("is_owner");
    SetEnabled("EditModBtn", own);
    SetEnabled("DeleteModBtn", own);
    SetEnabled("RateModBtn", true);
    // AvgRating is a whole number of hundredths, so 437 is shown as "4.37". Dividing by 100.0
    // rather than 100 keeps the decimals.
    SetText("RateModBtn", fmt::sprintf("%.2f", mod->GetIntValue("AvgRating") / 100.0));
    if (QWidget *b = Find("RateModBtn"))
        b->setToolTip("Rate this game add-on or view its reviews");
    if (auto *reviews = NamedChild<QAction>(this, "pmiModReviews"))
        reviews->setEnabled(mod->GetIntValue("RatingCount") > 0);
}

void TUserGameCustomForm::ClearDetails()
{
    SetText("ModDetailsCaptionPanel", "");
    SetText("ModDescription", "");
    for (const char *n : {"EditModBtn", "RateModBtn", "DeleteModBtn"})
        SetEnabled(n, false);
    SetText("RateModBtn", "0.00");
    FSelectedGameMod = nullptr;
    FSelectedGameModID.clear();
}

// Selects the first row whose record has this id. If there is none, the selection and the details
// stay as they are.
void TUserGameCustomForm::SelectByID(const std::string &id, bool inAvailable)
{
    const char *list = inAvailable ? "AvailableMods" : "SelectedMods";
    TZULViewItems items = Items(list);
    for (size_t i = 0; i < items.size(); ++i) {
        // The pointer form of any_cast gives null when the row holds another type instead of
        // throwing, so such rows are skipped. The shared_ptr inside can be empty too, hence the
        // second test.
        auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&items[i].Object);
        if (record && *record && (*record)->GetStringValue("id") == id) {
            SetItemIndex(list, static_cast<int>(i));
            // Called directly so that the details are filled in without depending on SetItemIndex
            // to raise a selection signal.
            SelectionChanged(list);
            return;
        }
    }
}

// A click on the current sort column reverses the direction, and a click on another column starts
// ascending. Clicking column 2 and then 2 again, having come from column 0, sorts it ascending and
// then descending.
void TUserGameCustomForm::SortBy(int column)
{
    if (column == FListColumnIndex)
        FListSortAscending = !FListSortAscending;
    else {
        FListColumnIndex = column;
        FListSortAscending = true;
    }
    TZULViewItems items = Items("AvailableMods");
    auto key = [this, column](const TZULViewItem &item) {
        // The name column sorts by the name in the game's own record, found by id, and falls back
        // to the row's text when there is no game or no such record.
        if (column == 0) {
            auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&item.Object);
            TKEZData *mod = record && *record && FSelection.Game()
                                ? FSelection.Game()->GetCustomObjectByID((*record)->GetStringValue("id"))
                                : nullptr;
            return Lower(mod ? mod->GetStringValue("name") : item.Text);
        }
        // Column 2, "Category", reads SubItems[1]. A row with too few sub-items gets an empty key
        // rather than an out-of-range read.
        size_t sub = static_cast<size_t>(column - 1);
        return Lower(sub < item.SubItems.size() ? item.SubItems[sub] : std::string());
    };
    SortByKey(items, key, !FListSortAscending);
    SetItems("AvailableMods", std::move(items));
}

// The dialog closes only after a successful save; on failure it stays open with the selection
// intact so the user can correct it and try again.
void TUserGameCustomForm::ClickOk()
{
    std::string error;
    if (FSelection.Save(*this, error))
        accept();
    else
        Message(error, mtError);
}

void TUserGameCustomForm::ClickDelete()
{
    // The id is tested first, so no question is asked when no add-on is on display.
    if (FSelectedGameModID.empty() || !Message("Are you sure?", mtConfirmation))
        return;
    SetStatus("Deleting...");
    // A copy of the id is used because selection changes during the list updates below can reach
    // ClearDetails, which empties the member while the row filter still needs it.
    std::string error, id = FSelectedGameModID;
    bool ok = FSelection.DeleteMod(id, error);
    SetStatus("");
    if (!ok) {
        Message(error, mtError);
        return;
    }
    // The add-on may have a row in either list, so both are filtered. Removing the rows directly
    // leaves the other rows in their current order.
    for (const char *list : {"AvailableMods", "SelectedMods"}) {
        TZULViewItems items = Items(list);
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const TZULViewItem &i) {
                                       auto *r = std::any_cast<std::shared_ptr<TKEZData>>(&i.Object);
                                       return r && *r && (*r)->GetStringValue("id") == id;
                                   }),
                    items.end());
        SetItems(list, std::move(items));
    }
    ClearDetails();
}

void TUserGameCustomForm::ClickRefresh()
{
    if (!FSelection.Game())
        return;
    SetStatus("Refreshing mods...");
    // The lists are rebuilt only when the fetch reports success; otherwise the rows already shown
    // stay in place.
    if (FClient.GetGameCustomObjects(FSelection.Game()->ID(), true))
        FSelection.ListMods(*this, true);
    SetStatus("");
}

namespace {

// Runs the add-on editor modally and returns true only if it was accepted. The form lives on the
// stack, so it is gone by the time the caller saves. For dmAdd the record is null.
bool RunEditor(TZULClient &client, QWidget *parent, const std::shared_ptr<TZULGame> &game, TDataMode mode,
               TKEZData *gameMod)
{
    TGameModForm form(client, parent);
    client.ApplyControlColors(&form);
    form.Setup(mode, game, gameMod);
    return form.ShowModal() == 1;
}

} // namespace

void TUserGameCustomForm::ClickAdd()
{
    std::shared_ptr<TZULGame> game = FSelection.Game();
    if (!game)
        return;
    // OnEditAddOn, when set, stands in for the built-in editor and must likewise return true only
    // when there is something to save.
    bool ok = OnEditAddOn ? OnEditAddOn(dmAdd, nullptr) : RunEditor(FClient, this, game, dmAdd, nullptr);
    if (!ok)
        return;
    FClient.SaveGameCustomObjects(game->ID());
    FSelection.ListMods(*this, true);
}

// Looks the record up again by id in the current game, so nothing happens if no add-on is on
// display or the game no longer has it.
void TUserGameCustomForm::ClickEdit()
{
    std::shared_ptr<TZULGame> game = FSelection.Game();
    TKEZData *mod = game ? game->GetCustomObjectByID(FSelectedGameModID) : nullptr;
    if (!mod)
        return;
    // The list and id are noted before the editor runs, because ListMods rebuilds the rows
    // afterwards and SelectByID needs both to return to the same add-on.
    bool inAvailable = ItemIndex("AvailableMods") >= 0;
    std::string id = FSelectedGameModID;
    bool ok = OnEditAddOn ? OnEditAddOn(dmEdit, mod) : RunEditor(FClient, this, game, dmEdit, mod);
    if (!ok)
        return;
    FClient.SaveGameCustomObjects(game->ID());
    FSelection.ListMods(*this, true);
    SelectByID(id, inAvailable);
}

void TUserGameCustomForm::RateSelected()
{
    if (!FSelectedGameMod)
        return;
    // On success the same record is shown again, so that the rating button and the reviews action
    // pick up its current values.
    if (FClient.DisplayRateMod(*FSelectedGameMod))
        ShowDetails(FSelectedGameMod);
    else
        Message(FClient.Status().description, mtError);
}

void TUserGameCustomForm::ShowReviews()
{
    if (!FSelectedGameMod)
        return;
    // The callback lets the client report progress in the status bar while it works; a false
    // result shows the client's own status description.
    if (!FClient.DisplayModReviews(*FSelectedGameMod, [this](const std::string &s) { SetStatus(s); }))
        Message(FClient.Status().description, mtError);
}

} // namespace zul
