// The lobby's chat side: chat room tabs, players, invitations, friends and
// private chats.
#include "ui/main.h"

#include "ui/dialogs/chatuserlist.h"

#include <QMenu>
#include <QTreeWidget>
#include <QWidget>

namespace zul {

void TMainForm::BuildChatSide() {}

bool TMainForm::CheckSelectedUserForChatRoomInvite(QTreeWidget *, bool, std::shared_ptr<TChatChannel>) { return false; }
bool TMainForm::CheckSelectedUserForFriendInvite(QTreeWidget *, bool) { return false; }
bool TMainForm::CheckSelectedUserForGameRoomInvite(QTreeWidget *, bool, std::shared_ptr<TZULGameRoom>) { return false; }
bool TMainForm::CheckSelectedUserForGameRoomInviteMenu(QMenu *, QTreeWidget *, bool) { return false; }
bool TMainForm::CheckSelectedUserForKick(QTreeWidget *) { return false; }
bool TMainForm::CheckSelectedUserForPrivateChat(QTreeWidget *, bool) { return false; }
void TMainForm::SendGameRoomInvite(QTreeWidget *, std::shared_ptr<TZULGameRoom>) {}
void TMainForm::SendChatRoomInvite(QTreeWidget *, std::shared_ptr<TChatChannel>) {}
void TMainForm::SendFriendInvite(QTreeWidget *) {}
void TMainForm::StartPrivateChatSession(QTreeWidget *) {}
void TMainForm::SetupInviteSubItems(QMenu *, QMenu *, QTreeWidget *, bool) {}
void TMainForm::DeleteFriend(QTreeWidget *) {}

} // namespace zul
