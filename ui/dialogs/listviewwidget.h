// A report-style list widget over the rows the client core keeps
// (TZULListView): the core fills and rewrites TZULListItem rows and tells
// the widget through ListChanged and ItemChanged; the widget shows them in
// the same order, keeps TZULListView::Selected in step with the user's
// selection and can sort the rows themselves.
#pragma once

#include "core/clientconfig.h"
#include "core/clientviews.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemView;

namespace zul {

// Paints every row of a list on the lists' background in the lists' font
// colour of these settings (null: the list's own palette again). A row's
// own font (bold, italic) stays.
void SetListRowColors(QAbstractItemView *list, const TZULClientConfig *config);

class TZULListViewWidget : public QTreeWidget, public TZULListView {
    Q_OBJECT
public:
    explicit TZULListViewWidget(QWidget *parent = nullptr);

    // The header: captions with their widths (0 leaves the width alone);
    // they become Columns too.
    void SetColumns(const std::vector<std::pair<std::string, int>> &columns);
    // Right-aligned cells of a column.
    void SetColumnRightAligned(int column, bool right);
    // Whether a header click reaches OnColumnClick.
    void SetColumnClicks(bool enabled);
    // The images the rows' ImageIndex picks from.
    void SetImages(std::vector<QIcon> images);
    // Rows painted in the lists' colours of these settings (null: the
    // widget's own palette).
    void SetRowColors(const TZULClientConfig *config);

    // TZULListView
    void BeginUpdate() override;
    void EndUpdate() override;
    void ItemChanged(TZULListItem &item) override;
    void ListChanged() override;

    // The row of a widget item; null when there is none.
    TZULListItem *RowOf(const QTreeWidgetItem *item) const;
    // Selects a row (-1: none) as a click does, telling OnSelectItem.
    void SelectRow(int index);
    // Removes a row from the list and the widget; a selected row is
    // deselected first (OnSelectItem is told).
    void DeleteRow(int index);
    // The order of the rows: every fill and Sort put them in this order
    // (stable; <0, 0, >0). Without one the rows stay as the core adds them.
    using TCompare = std::function<int(const TZULListItem &, const TZULListItem &)>;
    void SetCompare(TCompare compare) { FCompare = std::move(compare); }
    // Sorts the rows again; the selection stays on its row.
    void Sort();
    // The texts of one column, in row order (0: the captions).
    std::vector<std::string> ColumnTexts(int column) const;
    // A cell: the caption for column 0, else that sub-item ("" when none).
    static std::string CellText(const TZULListItem &item, int column);

    // A row was selected (selected true) or the selection ended (item is
    // the row that was selected, or null when it is gone).
    std::function<void(TZULListItem *item, bool selected)> OnSelectItem;
    std::function<void(int column)> OnColumnClick;

private:
    void WriteRow(QTreeWidgetItem *row, const TZULListItem &item);
    void SelectionChanged();
    void Rebuild();

    int FUpdating = 0;
    bool FChangedWhileUpdating = false;
    // The row the widget last reported as selected.
    const TZULListItem *FReported = nullptr;
    std::vector<QIcon> FImages;
    std::vector<bool> FRightAligned;
    TCompare FCompare;
};

} // namespace zul
