// The lobby's chat side: chat room tabs, players, invitations, friends and
// private chats.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildChatSide() {}

} // namespace zul
