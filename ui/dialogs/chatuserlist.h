// The player list of a chat window: a one-column report view sorted by
// caption (ignoring letter case) whose rows are the items the client core writes (caption, image
// and the chat user they show). Shared by the chat room and game room
// windows.
#pragma once

#include "core/clientviews.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

// Player list rows (in every window) keep their state image index here:
// 0 offline, 1 online, 2 AFK; -1 or no data: none.
inline constexpr int kPlayerImageRole = Qt::UserRole + 1;

class TChatUserListWidget;

// One row; the tree widget owns the row, the list owns this item.
class TChatUserListWidgetItem : public TZULChatUserListItem {
public:
    TChatUserListWidgetItem(TChatUserListWidget &list, QTreeWidgetItem *row) : FList(list), FRow(row) {}
    std::string Caption() const override;
    void SetCaption(const std::string &caption) override;
    int ImageIndex() const override { return FImage; }
    void SetImageIndex(int index) override;
    QTreeWidgetItem *Row() const { return FRow; }

private:
    TChatUserListWidget &FList;
    QTreeWidgetItem *FRow;
    int FImage = -1;
};

class TChatUserListWidget : public QTreeWidget, public TZULChatUserListView {
public:
    explicit TChatUserListWidget(QWidget *parent = nullptr);
    ~TChatUserListWidget() override;

    int Count() const override { return static_cast<int>(FItems.size()); }
    TZULChatUserListItem *Item(int index) const override;
    TZULChatUserListItem *AddItem() override;
    void DeleteItem(TZULChatUserListItem *item) override;
    void Clear() override;

    // The item of the selected row, or null.
    TChatUserListWidgetItem *Selected() const;
    // The item captioned so (case-insensitive), or null.
    TChatUserListWidgetItem *Find(const std::string &caption) const;
    // The picture of a user list image index; empty outside the list.
    static QIcon ImageIcon(int index);
    // A round dot of colour, diameter pixels wide, centred in a 16x16 icon.
    static QIcon DotIcon(const QColor &colour, int diameter);
    // Rows whose caption this accepts are drawn bold (the game room's
    // creator); the rows are restyled at once and on every caption.
    void SetBoldCaption(std::function<bool(const std::string &caption)> bold);
    void StyleRow(QTreeWidgetItem *row) const;
    // Moves a row whose caption changed to its place in the order.
    void PlaceRow(QTreeWidgetItem *row);

private:
    std::function<bool(const std::string &)> FBoldCaption;
    std::vector<std::unique_ptr<TChatUserListWidgetItem>> FItems;
};

} // namespace zul
