#include "ui/dialogs/chatuserlist.h"

#include "ui/dialogs/playerlist.h"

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
    FList.PlaceRow(FRow);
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
    // Sorted by caption: each row is put in its place when its caption is
    // set (a whole re-sort for every joining player would not keep up with
    // a crowded lobby).
    setSortingEnabled(false);
    // One line a row: the view need not measure every row to lay them out.
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TChatUserListWidget::PlaceRow(QTreeWidgetItem *row)
{
    const int count = topLevelItemCount();
    int at = indexOfTopLevelItem(row);
    if (at < 0)
        return;
    const bool afterPrevious = at == 0 || !(*row < *topLevelItem(at - 1));
    const bool beforeNext = at == count - 1 || !(*topLevelItem(at + 1) < *row);
    if (afterPrevious && beforeNext)
        return;
    const bool current = currentItem() == row;
    const bool selected = row->isSelected();
    takeTopLevelItem(at);
    // The first row that sorts after this one; equal captions keep their
    // order of arrival.
    int low = 0, high = count - 1;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (*row < *topLevelItem(mid))
            high = mid;
        else
            low = mid + 1;
    }
    insertTopLevelItem(low, row);
    if (current)
        setCurrentItem(row);
    row->setSelected(selected);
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
    auto *row = new TPlayerListItem(this);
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

QIcon TChatUserListWidget::DotIcon(const QColor &colour, int diameter)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    const int margin = (16 - diameter) / 2;
    painter.drawEllipse(margin, margin, diameter, diameter);
    painter.end();
    return QIcon(pixmap);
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
    constexpr int kCount = static_cast<int>(std::size(colors));
    if (index < 0 || index >= kCount)
        return {};
    // Drawn once; every row shares them.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> all;
        for (const QColor &color : colors)
            all.push_back(DotIcon(color, 10));
        return all;
    }();
    return icons[static_cast<size_t>(index)];
}

} // namespace zul
