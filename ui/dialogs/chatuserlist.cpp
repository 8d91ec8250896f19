#include "ui/dialogs/chatuserlist.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace zul {

std::string TChatUserListWidgetItem::Caption() const
{
    return FRow->text(0).toStdString();
}

void TChatUserListWidgetItem::SetCaption(const std::string &caption)
{
    FRow->setText(0, QString::fromStdString(caption));
    FList.StyleRow(FRow);
    FList.sortItems(0, Qt::AscendingOrder);
}

void TChatUserListWidgetItem::SetImageIndex(int index)
{
    FImage = index;
    FRow->setIcon(0, TChatUserListWidget::ImageIcon(index));
    FRow->setData(0, kPlayerImageRole, index);
}

TChatUserListWidget::TChatUserListWidget(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName("UserListView");
    setColumnCount(1);
    setHeaderLabels({"Players"});
    setColumnWidth(0, 150);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    sortItems(0, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

TChatUserListWidget::~TChatUserListWidget()
{
    // The rows go with the widget; the items must not outlive them.
    FItems.clear();
}

TZULChatUserListItem *TChatUserListWidget::Item(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TZULChatUserListItem *TChatUserListWidget::AddItem()
{
    auto *row = new QTreeWidgetItem(this);
    FItems.push_back(std::make_unique<TChatUserListWidgetItem>(*this, row));
    return FItems.back().get();
}

void TChatUserListWidget::DeleteItem(TZULChatUserListItem *item)
{
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto &p) { return p.get() == item; });
    if (it == FItems.end())
        return;
    delete (*it)->Row();
    FItems.erase(it);
}

void TChatUserListWidget::Clear()
{
    FItems.clear();
    clear();
}

TChatUserListWidgetItem *TChatUserListWidget::Selected() const
{
    QTreeWidgetItem *row = currentItem();
    if (!row || !row->isSelected())
        return nullptr;
    for (const auto &item : FItems)
        if (item->Row() == row)
            return item.get();
    return nullptr;
}

TChatUserListWidgetItem *TChatUserListWidget::Find(const std::string &caption) const
{
    const QString wanted = QString::fromStdString(caption);
    for (const auto &item : FItems)
        if (item->Row()->text(0).compare(wanted, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void TChatUserListWidget::SetBoldCaption(std::function<bool(const std::string &caption)> bold)
{
    FBoldCaption = std::move(bold);
    for (const auto &item : FItems)
        StyleRow(item->Row());
}

void TChatUserListWidget::StyleRow(QTreeWidgetItem *row) const
{
    QFont font = this->font();
    font.setBold(FBoldCaption && FBoldCaption(row->text(0).toStdString()));
    row->setFont(0, font);
}

QIcon TChatUserListWidget::ImageIcon(int index)
{
    // Small state dots; the index is the shared user list image.
    static const QColor colors[] = {
        Qt::gray,         // offline
        Qt::green,        // online
        QColor(255, 165, 0), // idle
        Qt::darkGray,     // voice off
        Qt::blue,         // voice on
        Qt::cyan,         // (not used)
        Qt::red,          // muted
        Qt::magenta,      // downloading
        Qt::lightGray,    // no voice
    };
    if (index < 0 || index >= static_cast<int>(std::size(colors)))
        return {};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colors[index]);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

} // namespace zul
