#include "ui/dialogs/playerlist.h"

#include "ui/dialogs/chatuserlist.h"

#include <QHeaderView>

namespace zul {

bool TPlayerListItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *list = treeWidget();
    const int column = list ? list->sortColumn() : 0;
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

void TPlayerListItem::SetStateImage(int index)
{
    setIcon(0, TChatUserListWidget::ImageIcon(index));
    setData(0, kPlayerImageRole, index);
}

int TPlayerListItem::StateImage() const
{
    const QVariant v = data(0, kPlayerImageRole);
    return v.isValid() ? v.toInt() : -1;
}

int PlayerStateImage(bool isOnline, bool isIdle)
{
    return isIdle ? uiIdle : (isOnline ? uiOnline : uiOffline);
}

void SetupPlayerList(QTreeWidget *list, const QStringList &columns, const std::vector<int> &widths,
                     const std::vector<int> &centred)
{
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i] >= 0)
            list->setColumnWidth(static_cast<int>(i), widths[i]);
    for (int column : centred)
        list->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(true);
    list->sortItems(0, Qt::AscendingOrder);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
}

} // namespace zul
