// What the player lists of the friends, player search and game users windows
// share: rows that sort by their texts ignoring letter case and show the
// player's state image (kPlayerImageRole, ui/dialogs/chatuserlist.h), and
// the set-up of such a list.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <vector>

namespace zul {

class TPlayerListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
    // 0 offline, 1 online, 2 AFK.
    void SetStateImage(int index);
    int StateImage() const;
};

// The state image of a listed player: 2 AFK, else 1 online, else 0.
int PlayerStateImage(bool isOnline, bool isIdle);

// A read-only report view with one selected row at a time, sorted by its
// first column, with a popup on request. widths: -1 leaves a column as it
// is; centred: the columns whose texts are centred.
void SetupPlayerList(QTreeWidget *list, const QStringList &columns, const std::vector<int> &widths,
                     const std::vector<int> &centred = {});

} // namespace zul
