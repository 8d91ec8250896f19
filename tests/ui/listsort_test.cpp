// The rule of a column header click, shared by the lists that sort by
// clicked column.
#include "ui/listsort.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(ListColumnClicked, TheSortColumnTurnsRoundAnotherStartsAscending)
{
    struct TCase {
        int Column;
        int SortColumn;
        TKEZListViewSortDirection SortDir;
        int WantColumn;
        TKEZListViewSortDirection WantDir;
    };
    const TCase cases[] = {
        {2, 2, sdAsc, 2, sdDesc},
        {2, 2, sdDesc, 2, sdAsc},
        {3, 2, sdAsc, 3, sdAsc},
        {3, 2, sdDesc, 3, sdAsc},
        {0, 1, sdDesc, 0, sdAsc},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "click " << c.Column << " on " << c.SortColumn << "/" << c.SortDir);
        int column = c.SortColumn;
        TKEZListViewSortDirection dir = c.SortDir;
        ListColumnClicked(c.Column, column, dir);
        EXPECT_EQ(column, c.WantColumn);
        EXPECT_EQ(dir, c.WantDir);
    }
}

} // namespace
} // namespace zul
