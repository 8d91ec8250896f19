/*
 * Sets up player lists and ties their popup commands to the main window. A window prepares its
 * list with SetupPlayerList, builds the menu with AddPlayerCommands and passes the returned items
 * to ConnectPlayerCommands once. UpdatePlayerCommands then sets the items' state for the current
 * selection, so it has to run again before the popup is shown. Items left out of the layout stay
 * null, and the later steps skip them.
 */
#include "ui/dialogs/playerlist.h"

#include "ui/dialogs/chatuserlist.h"
#include "ui/main.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

namespace zul {

// Compares the column the list is sorted by, so a click on another header changes the order.
// "alice" comes before "Bob" although capitals have lower codes. An item outside a list compares
// by column 0.
bool TPlayerListItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *list = treeWidget();
    const int column = list ? list->sortColumn() : 0;
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

void TPlayerListItem::SetStateImage(int index)
{
    setIcon(0, TChatUserListWidget::ImageIcon(index));
    // The index is stored beside the icon because it cannot be read back from a QIcon.
    setData(0, kPlayerImageRole, index);
}

int PlayerStateImage(bool isOnline, bool isIdle)
{
    // Idle is tested first and wins even when isOnline is false.
    return isIdle ? uiIdle : (isOnline ? uiOnline : uiOffline);
}

void SetupPlayerList(QTreeWidget *list, const QStringList &columns, const std::vector<int> &widths,
                     const std::vector<int> &centred)
{
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    // Columns past the end of widths keep their default width, as those marked -1 do.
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
    // Sorting stays enabled, so rows added later are sorted in as they arrive; this call fixes the
    // starting column and direction.
    list->sortItems(0, Qt::AscendingOrder);
    // With this policy the list emits customContextMenuRequested and shows no menu itself; the
    // window has to connect that signal.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
}

TPlayerCommandItems AddPlayerCommands(QMenu *menu, const char *layout)
{
    TPlayerCommandItems items;
    // "GC-F", for instance, gives the two current-room invitations, a separator and the friend
    // request. Letters without a case are skipped. A letter used twice adds two entries, and the
    // later one is returned.
    for (const char *at = layout; *at; ++at) {
        switch (*at) {
        case 'G':
            items.InviteToCurrentGameRoom =
                AddNamedAction(menu, "Invite to Current &Game Room", "pmiInviteToCurrentGameRoom");
            break;
        case 'g':
            items.InvitetoGameRoom = AddNamedMenu(menu, "Invite to Game Room", "pmiInvitetoGameRoom");
            break;
        case 'C':
            items.InviteToCurrentChatRoom =
                AddNamedAction(menu, "Invite to Current &Chat Room", "pmiInviteToCurrentChatRoom");
            break;
        case 'c':
            items.InvitetoChatRoom = AddNamedMenu(menu, "Invite to Chat Room", "pmiInvitetoChatRoom");
            break;
        case 'P':
            items.StartPrivateChatSession =
                AddNamedAction(menu, "Start &Private Chat Session", "pmiStartPrivateChatSession");
            break;
        case 'F':
            items.SendFriendRequest = AddNamedAction(menu, "Send &Friend Request", "pmiSendFriendRequest");
            break;
        case '-':
            menu->addSeparator();
            break;
        default:
            break;
        }
    }
    return items;
}

// The handlers keep the bare list pointer, so the list must live as long as context and the
// actions. The sub-menus are not wired here; SetupInviteSubItems handles them.
void ConnectPlayerCommands(QObject *context, const TPlayerCommandItems &items, QTreeWidget *list,
                           TMainFormSource mainForm)
{
    const auto wire = [&](QAction *item, std::function<void(TMainForm &)> command) {
        if (!item)
            return;
        // The main window is asked for at each click and not kept, so it may appear or go after
        // the menu was wired.
        QObject::connect(item, &QAction::triggered, context, [mainForm, command = std::move(command)] {
            if (TMainForm *main = mainForm ? mainForm() : nullptr)
                command(*main);
        });
    };
    wire(items.InviteToCurrentGameRoom, [list](TMainForm &m) { m.SendGameRoomInvite(list, nullptr); });
    wire(items.InviteToCurrentChatRoom, [list](TMainForm &m) { m.SendChatRoomInvite(list, nullptr); });
    wire(items.StartPrivateChatSession, [list](TMainForm &m) { m.StartPrivateChatSession(list); });
    wire(items.SendFriendRequest, [list](TMainForm &m) { m.SendFriendInvite(list); });
}

void UpdatePlayerCommands(const TPlayerCommandItems &items, QTreeWidget *list, TMainForm *mainForm,
                          bool checkOnlineStatus)
{
    const auto enable = [&](QAction *item, const std::function<bool(TMainForm &)> &check) {
        // Without a main window the check is not run and the item is disabled.
        if (item)
            item->setEnabled(mainForm && check(*mainForm));
    };
    enable(items.InviteToCurrentGameRoom,
           [&](TMainForm &m) { return m.CheckSelectedUserForGameRoomInvite(list, checkOnlineStatus); });
    enable(items.InviteToCurrentChatRoom,
           [&](TMainForm &m) { return m.CheckSelectedUserForChatRoomInvite(list, checkOnlineStatus); });
    enable(items.StartPrivateChatSession,
           [&](TMainForm &m) { return m.CheckSelectedUserForPrivateChat(list, checkOnlineStatus); });
    enable(items.SendFriendRequest,
           [&](TMainForm &m) { return m.CheckSelectedUserForFriendInvite(list, checkOnlineStatus); });
    // SetupInviteSubItems takes both sub-menus together, so a popup offering just one of them gets
    // neither filled here.
    if (!items.InvitetoGameRoom || !items.InvitetoChatRoom)
        return;
    if (mainForm) {
        mainForm->SetupInviteSubItems(items.InvitetoGameRoom, items.InvitetoChatRoom, list, checkOnlineStatus);
        return;
    }
    // Entries from an earlier update are removed, so none of them can be chosen while no main
    // window answers.
    for (QMenu *menu : {items.InvitetoGameRoom, items.InvitetoChatRoom}) {
        menu->clear();
        menu->setEnabled(false);
    }
}

QAction *AddNamedAction(QMenu *menu, const char *caption, const char *name)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QMenu *AddNamedMenu(QMenu *menu, const char *caption, const char *name)
{
    QMenu *sub = menu->addMenu(caption);
    sub->setObjectName(name);
    return sub;
}

QStatusBar *MakeStatusBar(QWidget *parent)
{
    auto *bar = new QStatusBar(parent);
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    return bar;
}

void ShowStatusNow(QStatusBar *bar, const std::string &text)
{
    if (text.empty())
        bar->clearMessage();
    else
        bar->showMessage(QString::fromStdString(text));
    // repaint draws immediately, where a normal update would wait for the event loop.
    bar->repaint();
}

} // namespace zul
