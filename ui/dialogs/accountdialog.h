// The account dialog as the client core opens it: a created account's user
// name and password go back to the opener.
#pragma once

#include "ui/dialogs/account.h"

namespace zul {

class TAccountDialog : public TAccountForm, public TZULAccountView {
public:
    using TAccountForm::TAccountForm;

    // True when an account was created.
    bool Execute() override { return ShowModal() == mrOk; }
    std::string Username() const override { return TAccountForm::Username(); }
    std::string Password() const override { return TAccountForm::Password(); }
};

} // namespace zul
