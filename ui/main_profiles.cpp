// The "Game Profiles" tab: the profile editor.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildGameProfilesSheet(QWidget *sheet) { (void)sheet; }

} // namespace zul
