// The lobby's "Game Rooms" page, the room tabs and the entered rooms.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildGameRoomsSheet(QWidget *sheet) { (void)sheet; }

} // namespace zul
