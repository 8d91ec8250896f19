// The sort order of a list view that sorts by a clicked column header.
#pragma once

namespace zul {

// Sort direction of a list view column.
enum TKEZListViewSortDirection { sdAsc = 0, sdDesc = 1 };

// A click on column's header: the column the list is sorted by turns its
// order round; another column becomes the sort column, ascending.
inline void ListColumnClicked(int column, int &sortColumn, TKEZListViewSortDirection &sortDir)
{
    if (column == sortColumn) {
        sortDir = sortDir == sdAsc ? sdDesc : sdAsc;
    } else {
        sortColumn = column;
        sortDir = sdAsc;
    }
}

} // namespace zul
