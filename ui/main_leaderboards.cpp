// The "Leader Boards" tab.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildLeaderBoardsSheet(QWidget *sheet) { (void)sheet; }

} // namespace zul
