// The small dialogs as the views the client core opens them through: each
// adapter owns its form and answers the core's view with it.
#pragma once

#include "core/clientviews.h"

#include <memory>

class QWidget;

namespace zul {

std::unique_ptr<TZULPasswordPromptView> MakePasswordPromptView(QWidget *parent);
std::unique_ptr<TZULTextDialogView> MakeTextDialogView(TZULTextDialogKind kind, QWidget *parent);
std::unique_ptr<TZULChangeGlobalHandleView> MakeChangeGlobalHandleView(QWidget *parent);
std::unique_ptr<TZULReportView> MakeReportView(QWidget *parent);

} // namespace zul
