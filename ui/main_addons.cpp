// The "Game Add-Ons" tab.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildAddOnsSheet(QWidget *sheet) { (void)sheet; }

} // namespace zul
