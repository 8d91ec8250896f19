#include "ui/dialogs/accountdialog.h"

#include "ui/clientvcl.h"

namespace zul {

std::unique_ptr<TZULAccountView> TZULClientVCL::CreateAccountDialog()
{
    // The core has loaded the country and language lists the form fills
    // itself from.
    return std::make_unique<TAccountDialog>(*this);
}

} // namespace zul
