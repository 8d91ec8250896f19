// The "Servers" tab.
#include "ui/main.h"

#include <QWidget>

namespace zul {

void TMainForm::BuildServersSheet(QWidget *sheet) { (void)sheet; }

} // namespace zul
