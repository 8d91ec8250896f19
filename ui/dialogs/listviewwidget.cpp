/*
 * Shows the items of a list as tree rows, with row i standing for Items[i]. Changes come in
 * through ItemChanged and ListChanged: the first rewrites one row where it can, the second
 * rebuilds them all, or waits for the outermost EndUpdate. Whenever the number of rows differs
 * from the number of items, the rows are out of date and are not mapped to items. Selection moves
 * both ways through SelectRow and SelectionChanged, and FReported remembers the last item told to
 * OnSelectItem, so the same selection is not reported twice.
 */
#include "ui/dialogs/listviewwidget.h"

#include "ui/colors.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace zul {

namespace {

// Paints every row on the lists' background in the lists' font colour.
class TListRowDelegate : public QStyledItemDelegate {
public:
    TListRowDelegate(const TZULClientConfig *config, QObject *parent) : QStyledItemDelegate(parent), FConfig(config) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // Must come first: it fills the option from the model and would overwrite the colours set
        // below.
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush = TColorToQColor(KindBackgroundColor(*FConfig, ckLists));
        const QColor font = TColorToQColor(KindFontColor(*FConfig, ckLists));
        option->palette.setColor(QPalette::Text, font);
        option->palette.setColor(QPalette::WindowText, font);
    }

private:
    // Not owned, and read each time a row is styled, so it must outlive the delegate; changed
    // colours show at the next repaint.
    const TZULClientConfig *FConfig;
};

} // namespace

TZULListViewWidget::TZULListViewWidget(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    // The header emits this only while its sections are clickable, which is off until
    // SetColumnClicks turns it on.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (OnColumnClick)
            OnColumnClick(column);
    });
}

// Widths of 0 or less leave the column's width as it is. All alignments go back to left, so call
// SetColumnRightAligned afterwards.
void TZULListViewWidget::SetColumns(const std::vector<std::pair<std::string, int>> &columns)
{
    Columns.clear();
    QStringList captions;
    for (const auto &c : columns) {
        Columns.push_back(c.first);
        captions << QString::fromStdString(c.first);
    }
    setColumnCount(static_cast<int>(columns.size()));
    setHeaderLabels(captions);
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].second > 0)
            setColumnWidth(static_cast<int>(i), columns[i].second);
    FRightAligned.assign(columns.size(), false);
}

void TZULListViewWidget::SetColumnRightAligned(int column, bool right)
{
    if (column < 0)
        return;
    // Grows as needed: column 3 with two entries stored makes four, the new ones left-aligned.
    // Existing rows take the alignment when they are next written.
    if (static_cast<size_t>(column) >= FRightAligned.size())
        FRightAligned.resize(static_cast<size_t>(column) + 1, false);
    FRightAligned[static_cast<size_t>(column)] = right;
    if (QTreeWidgetItem *head = headerItem())
        head->setTextAlignment(column, right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

void TZULListViewWidget::SetColumnClicks(bool enabled) { header()->setSectionsClickable(enabled); }

void TZULListViewWidget::SetImages(std::vector<QIcon> images) { FImages = std::move(images); }

void SetListRowColors(QAbstractItemView *list, const TZULClientConfig *config)
{
    if (!list)
        return;
    QAbstractItemDelegate *old = list->itemDelegate();
    list->setItemDelegate(config ? new TListRowDelegate(config, list) : new QStyledItemDelegate(list));
    // A view does not own its delegate, so the replaced one is freed here, but only if it is the
    // list's own child; one shared from elsewhere is left alone.
    if (old && old->parent() == list)
        old->deleteLater();
}

void TZULListViewWidget::SetRowColors(const TZULClientConfig *config) { SetListRowColors(this, config); }

// Calls nest: only the first one stops painting, and only the matching last EndUpdate resumes it.
void TZULListViewWidget::BeginUpdate()
{
    if (FUpdating++ == 0)
        setUpdatesEnabled(false);
}

void TZULListViewWidget::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored, which keeps the counter from going negative.
    if (FUpdating == 0)
        return;
    if (--FUpdating == 0) {
        setUpdatesEnabled(true);
        if (FChangedWhileUpdating) {
            // However many changes came in during the update, they cost one rebuild.
            FChangedWhileUpdating = false;
            Rebuild();
        }
    }
}

// An item that is not in the list is ignored. Rewriting in place does not sort again, so a changed
// sort key moves the row only at the next rebuild.
void TZULListViewWidget::ItemChanged(TZULListItem &item)
{
    const int index = IndexOf(&item);
    if (index < 0)
        return;
    if (QTreeWidgetItem *row = topLevelItem(index); row && topLevelItemCount() == Count())
        WriteRow(row, item);
    else
        ListChanged();
}

void TZULListViewWidget::ListChanged()
{
    if (FUpdating > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    Rebuild();
}

// Column 0 is the caption and column n is SubItems[n - 1], so column 3 reads SubItems[2]. Missing
// sub items give empty text.
std::string TZULListViewWidget::CellText(const TZULListItem &item, int column)
{
    if (column <= 0)
        return item.Caption;
    const size_t sub = static_cast<size_t>(column - 1);
    return sub < item.SubItems.size() ? item.SubItems[sub] : std::string();
}

void TZULListViewWidget::WriteRow(QTreeWidgetItem *row, const TZULListItem &item)
{
    const int columns = std::max(columnCount(), 1);
    for (int c = 0; c < columns; ++c) {
        row->setText(c, QString::fromStdString(CellText(item, c)));
        const bool right = static_cast<size_t>(c) < FRightAligned.size() && FRightAligned[static_cast<size_t>(c)];
        row->setTextAlignment(c, right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // An index outside FImages, such as -1, clears the icon, so a rewritten row does not keep its
    // old one.
    const bool image = UseImages && item.ImageIndex >= 0 && static_cast<size_t>(item.ImageIndex) < FImages.size();
    row->setIcon(0, image ? FImages[static_cast<size_t>(item.ImageIndex)] : QIcon());
}

void TZULListViewWidget::Rebuild()
{
    // Remembered by address because sorting changes its index. The sort moves the owning pointers,
    // not the items, so the address stays good.
    TZULListItem *keep = SelectedItem();
    if (FCompare) {
        // Stable, so items that compare equal keep their order from one rebuild to the next.
        std::stable_sort(Items.begin(), Items.end(),
                         [this](const std::unique_ptr<TZULListItem> &a, const std::unique_ptr<TZULListItem> &b) {
                             return FCompare(*a, *b) < 0;
                         });
        Selected = keep ? IndexOf(keep) : -1;
    }
    {
        // Blocked so that SelectionChanged does not run while the rows are being replaced and
        // record a selection that is only passing.
        const QSignalBlocker blocker(this);
        clear();
        QList<QTreeWidgetItem *> rows;
        rows.reserve(Count());
        for (const auto &item : Items) {
            auto *row = new QTreeWidgetItem;
            WriteRow(row, *item);
            rows.append(row);
        }
        addTopLevelItems(rows);
        if (keep) {
            QTreeWidgetItem *row = topLevelItem(Selected);
            row->setSelected(true);
            setCurrentItem(row);
        }
    }
    // Selection is reported by the row it stands on; a rebuild that loses
    // the selected row ends the selection.
    if (FReported && FReported != keep) {
        // Updated before the callback, so a call back into the widget sees the new state. When the
        // selection is lost the callback gets null, not the old item, which may already be freed.
        FReported = keep;
        if (OnSelectItem)
            OnSelectItem(keep, keep != nullptr);
    }
    viewport()->update();
}

// Null while rows and items differ in number, since the index could then name the wrong item.
TZULListItem *TZULListViewWidget::RowOf(const QTreeWidgetItem *item) const
{
    if (!item || topLevelItemCount() != Count())
        return nullptr;
    const int index = indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
    return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].get() : nullptr;
}

// Going straight from one item to another reports only the new one, with true. The old item is
// passed, with false, only when nothing is selected any more.
void TZULListViewWidget::SelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    TZULListItem *item = selected.isEmpty() ? nullptr : RowOf(selected.first());
    Selected = item ? IndexOf(item) : -1;
    if (item == FReported)
        return;
    TZULListItem *previous = const_cast<TZULListItem *>(FReported);
    FReported = item;
    if (!OnSelectItem)
        return;
    if (item)
        OnSelectItem(item, true);
    else
        OnSelectItem(previous, false);
}

void TZULListViewWidget::SelectRow(int index)
{
    if (index < 0 || index >= Count() || topLevelItemCount() != Count()) {
        clearSelection();
        // Needed even if no row was selected and no signal came, to bring Selected and FReported
        // in line. If the signal did come, this second call reports nothing.
        SelectionChanged();
        return;
    }
    QTreeWidgetItem *row = topLevelItem(index);
    {
        // Clearing and selecting would each raise a signal; blocked, the move is reported once by
        // the call below.
        const QSignalBlocker blocker(this);
        clearSelection();
        row->setSelected(true);
        setCurrentItem(row);
    }
    SelectionChanged();
}

void TZULListViewWidget::DeleteRow(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Ends the selection while the item still exists, so OnSelectItem receives a live pointer.
    if (Selected == index)
        SelectRow(-1);
    Delete(index);
    // One row too many, such as 5 rows for 4 items, means the rows were up to date before the
    // delete and one can be taken out. Any other difference needs a rebuild.
    if (topLevelItemCount() == Count() + 1) {
        const QSignalBlocker blocker(this);
        delete takeTopLevelItem(index);
    } else {
        ListChanged();
    }
}

// The sorting itself happens in Rebuild, and only when FCompare is set; during an update it waits
// for EndUpdate.
void TZULListViewWidget::Sort() { ListChanged(); }

// Reads the items and not the rows, so the result is right even while a rebuild is pending.
std::vector<std::string> TZULListViewWidget::ColumnTexts(int column) const
{
    std::vector<std::string> out;
    for (const auto &item : Items)
        out.push_back(CellText(*item, column));
    return out;
}

} // namespace zul
