/*
 * Builds the add-on page from two tables, one for the list columns and one for the filters, so
 * both lists share a layout and the filters are made in a loop. Widgets carry object names instead
 * of being kept as fields, and Connect finds them again by those names. A user action then reaches
 * the editor as a row number, a column number or a plain call. Connect comes after construction,
 * once the editor exists, and the editor must outlive the signals because the handlers hold a
 * reference to it.
 */
#include "ui/dialogs/gameroomaddons.h"

#include "core/gameroomedit.h"
#include "ui/dialogs/listviewwidget.h"
#include "ui/controllookup.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace zul {

namespace {

// A Width of 0 leaves the section at the header's default size. Centred applies to the header
// caption, not to the cells below it.
struct TColumn {
    const char *Caption;
    int Width;
    bool Centred;
};

// The position in this table is the column number that AvailableModsColumnClick receives: a click
// on "Category" passes 2. Reordering the entries therefore changes what the editor is told.
const TColumn kColumns[] = {{"Name", 150, false},    {"#", 25, true},      {"Category", 70, false},
                            {"Mode", 0, false},      {"Added By", 100, false}, {"Game Modes", 125, false},
                            {"Rating", 0, true},     {"DL", 0, true},      {"Update?", 70, true}};

// Name becomes the combo box's object name, by which Connect looks it up; Label is the text shown
// above the box.
struct TFilter {
    const char *Name;
    const char *Label;
    QStringList Entries;
};

// Entry 0 is "All" in each filter and is the starting choice. A filter added here gets both its
// widget and its signal without further code.
const TFilter kFilters[] = {
    {"ModsFilter", "Owner", {"All", "Mine"}},
    {"ModsMultiplayerTypeFilter", "MP", {"All", "Any", "Deathmatch Only", "Co-Op Only", "None"}},
    {"ModsSinglePlayerFilter", "SP", {"All", "No", "Yes"}},
    {"ModsDownloadedFilter", "Downloaded", {"All", "No", "Yes"}},
    {"ModsModeFilter", "Mode", {"All", "Live", "Test"}},
    {"CategoryFilter",
     "Category",
     {"All", "Mods", "Maps", "Mods & Maps", "Sounds", "Music", "Sounds & Music", "Total Conversion"}},
};

QTreeWidget *AddOnList(QWidget *parent, const char *name, const char *hint)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setToolTip(hint);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList captions;
    for (const TColumn &c : kColumns)
        captions << c.Caption;
    list->setHeaderLabels(captions);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        if (kColumns[i].Width > 0)
            list->header()->resizeSection(i, kColumns[i].Width);
        if (kColumns[i].Centred)
            list->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    }
    return list;
}

// A null hint leaves the button without a tooltip. The enabled argument sets just the starting
// state.
QPushButton *PageButton(QWidget *parent, const char *name, const char *caption, const char *hint, bool enabled)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (hint)
        button->setToolTip(hint);
    button->setEnabled(enabled);
    return button;
}

// Row of the selected item, or -1 when there is none. The current item alone is not enough: Qt can
// keep an item current after it has been deselected, and such an item must count as no selection.
int CurrentRow(QTreeWidget *list)
{
    QTreeWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
}

} // namespace

TGameRoomAddOnsPage::TGameRoomAddOnsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("tsAddOns");
    auto *page = new QVBoxLayout(this);

    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel("Available", this));
    head->addStretch();
    head->addWidget(PageButton(this, "RateModBtn", "0.00", nullptr, false));
    head->addWidget(PageButton(this, "AddModBtn", "Add", "Add a mod to the cloud", true));
    head->addWidget(PageButton(this, "EditModBtn", "Edit", nullptr, false));
    head->addWidget(PageButton(this, "DeleteModBtn", "Delete", "Add a mod to the cloud", false));
    head->addWidget(PageButton(this, "RefreshModsBtn", "Refresh", "Refresh available mods", true));
    page->addLayout(head);
    page->addWidget(AddOnList(this, "AvailableMods", "Doube click to add a mod file to the selected list"), 2);

    // Labels go in grid row 0 and their controls in row 1. The six filters take columns 0 to 5,
    // which leaves column at 6 for the search field.
    auto *filters = new QGridLayout;
    int column = 0;
    for (const TFilter &f : kFilters) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(f.Name);
        combo->addItems(f.Entries);
        combo->setCurrentIndex(0);
        filters->addWidget(new QLabel(f.Label, this), 0, column);
        filters->addWidget(combo, 1, column++);
    }
    auto *search = new QLineEdit(this);
    search->setObjectName("SearchFilter");
    filters->addWidget(new QLabel("Search", this), 0, column);
    filters->addWidget(search, 1, column);
    page->addLayout(filters);

    auto *selectedHead = new QHBoxLayout;
    auto *selectedLabel = new QLabel("Selected", this);
    selectedLabel->setObjectName("SelectedModsLabel");
    selectedHead->addWidget(selectedLabel);
    selectedHead->addStretch();
    selectedHead->addWidget(PageButton(this, "MoveModFileUp", "/\\", "Move mod file up", true));
    selectedHead->addWidget(PageButton(this, "MoveModFileDown", "\\/", "Move mod file down", true));
    page->addLayout(selectedHead);
    page->addWidget(AddOnList(this, "SelectedMods", "Double click to remove a mod file"), 1);

    auto *caption = new QLabel(" Description", this);
    caption->setObjectName("ModDetailsCaptionPanel");
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    page->addWidget(caption);
    auto *description = new QPlainTextEdit(this);
    description->setObjectName("ModDescription");
    description->setReadOnly(true);
    description->setMaximumHeight(80);
    page->addWidget(description);

    FRateMenu = new QMenu(this);
    FRateMenu->setObjectName("RateModMenu");
    FRate = FRateMenu->addAction("&Rate");
    FRate->setObjectName("pmiRateMod");
    FReviews = FRateMenu->addAction("&View Reviews");
    FReviews->setObjectName("pmiModReviews");
    // Starts disabled; the dialog switches it through the control name "pmiModReviews".
    FReviews->setEnabled(false);
}

void TGameRoomAddOnsPage::SetRowColors(const TZULClientConfig *config)
{
    for (const char *name : {"AvailableMods", "SelectedMods"})
        SetListRowColors(NamedChild<QTreeWidget>(this, name), config);
}

// Call this once per page. A second call would add a second set of connections, and each user
// action would then run its handler twice.
void TGameRoomAddOnsPage::Connect(TZULGameRoomEdit &edit)
{
    auto *available = NamedChild<QTreeWidget>(this, "AvailableMods");
    auto *selected = NamedChild<QTreeWidget>(this, "SelectedMods");
    connect(available, &QTreeWidget::itemDoubleClicked, this, [&edit, available](QTreeWidgetItem *item) {
        edit.AvailableModsDblClick(available->indexOfTopLevelItem(item));
    });
    connect(selected, &QTreeWidget::itemDoubleClicked, this, [&edit, selected](QTreeWidgetItem *item) {
        edit.SelectedModsDblClick(selected->indexOfTopLevelItem(item));
    });
    // The selection signal also fires when a row is deselected, so the editor hears of that too,
    // as row -1.
    connect(available, &QTreeWidget::itemSelectionChanged, this,
            [&edit, available] { edit.ModsSelectItem("AvailableMods", CurrentRow(available)); });
    connect(selected, &QTreeWidget::itemSelectionChanged, this,
            [&edit, selected] { edit.ModsSelectItem("SelectedMods", CurrentRow(selected)); });
    // The header emits sectionClicked only while its sections are clickable. The selected list
    // gets no such handler, as its order is changed with the Move buttons.
    available->header()->setSectionsClickable(true);
    connect(available->header(), &QHeaderView::sectionClicked, this,
            [&edit](int column) { edit.AvailableModsColumnClick(column); });
    // The activated signal comes from a user's choice, not from setCurrentIndex, so code can
    // change a filter without reloading the lists. It also fires when the same entry is picked
    // again.
    for (const TFilter &f : kFilters)
        connect(NamedChild<QComboBox>(this, f.Name), &QComboBox::activated, this,
                [&edit] { edit.LoadAddOnLists(true, false); });
    // Reloads on each edit the user makes; text set by code does not emit textEdited.
    connect(NamedChild<QLineEdit>(this, "SearchFilter"), &QLineEdit::textEdited, this,
            [&edit] { edit.LoadAddOnLists(true, false); });

    const std::pair<const char *, std::function<void()>> buttons[] = {
        {"MoveModFileUp", [&edit] { edit.MoveModFileUpClick(); }},
        {"MoveModFileDown", [&edit] { edit.MoveModFileDownClick(); }},
        {"AddModBtn", [&edit] { edit.AddModBtnClick(); }},
        {"EditModBtn", [&edit] { edit.EditModBtnClick(); }},
        {"DeleteModBtn", [&edit] { edit.DeleteModBtnClick(); }},
        {"RefreshModsBtn", [&edit] { edit.RefreshModsBtnClick(); }},
    };
    // connect copies the handler, so the connections stay valid after the local table is gone.
    for (const auto &[name, handler] : buttons)
        connect(NamedChild<QPushButton>(this, name), &QPushButton::clicked, this, handler);
    // Rating takes two steps: the button just opens the menu at the mouse pointer, and the menu's
    // actions call the editor.
    connect(NamedChild<QPushButton>(this, "RateModBtn"), &QPushButton::clicked, this,
            [this] { FRateMenu->popup(QCursor::pos()); });
    connect(FRate, &QAction::triggered, this, [&edit] { edit.RateModClick(); });
    connect(FReviews, &QAction::triggered, this, [&edit] { edit.ModReviewsClick(); });
}

} // namespace zul
