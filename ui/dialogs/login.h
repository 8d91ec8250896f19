// The login dialog of the start-up: user name, password, "Remember me", and
// the links to create an account or to go on without logging in.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zul {

class TLinkLabel;

class TLoginForm : public QDialog, public TLoginView {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget *parent = nullptr);

    // TLoginView
    void SetCaption(const std::string &text) override;
    void SetUsername(const std::string &text) override;
    void SetPassword(const std::string &text) override;
    std::string Username() const override;
    std::string Password() const override;
    bool RememberMe() const override;
    bool SkipLogin() const override { return FSkipLogin; }
    TZULModalResult ShowModal() override;

    // Whether the password shows as typed.
    bool PasswordShown() const;

    // "Create New Account": the opener shows the account dialog and copies
    // the new account's user name and password into this dialog.
    std::function<void(TLoginForm &form)> OnCreateAccount;

public slots:
    void Label3Click();
    void Label4Click();
    void PasswordEditRightButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    QLineEdit *FUsernameEdit;
    QLineEdit *FPasswordEdit;
    QAction *FPasswordButton;
    QCheckBox *FRememberMe;
    TLinkLabel *FLabel3;
    TLinkLabel *FLabel4;
    QPushButton *FButton1;
    QPushButton *FButton2;
    bool FSkipLogin = false;
};

} // namespace zul
