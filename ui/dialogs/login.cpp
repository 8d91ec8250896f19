/*
 * Collects a user name and password and hands them to the core through the TLoginView accessors.
 * ShowModal runs the dialog; showing it goes through showEvent to FormShow, which resets the skip
 * flag and the password before the user types. Ok and the skip link both end in mrOk, so SkipLogin
 * has to be read along with the result. The create-account link calls OnCreateAccount and leaves
 * the dialog open.
 */
#include "ui/dialogs/login.h"

#include "ui/dialogs/dialogutils.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zul {

namespace {
// Applies to both edits. Qt cuts text set by code at this length too, so SetUsername with 40
// characters keeps the first 32.
constexpr int kMaxLength = 32;
}

// CustomizeWindowHint with just the title hint drops the default title-bar buttons, so the user
// leaves through the dialog's own controls or Escape.
TLoginForm::TLoginForm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("LoginForm");
    setWindowTitle("Login to Zulmara");
    resize(288, 142);

    FUsernameEdit = new QLineEdit(this);
    FUsernameEdit->setObjectName("UsernameEdit");
    FUsernameEdit->setMaxLength(kMaxLength);

    FPasswordEdit = new QLineEdit(this);
    FPasswordEdit->setObjectName("PasswordEdit");
    FPasswordEdit->setMaxLength(kMaxLength);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    // The edit starts out masked, so this icon and tip must match the ones
    // PasswordEditRightButtonClick sets when it masks again.
    FPasswordButton = FPasswordEdit->addAction(style()->standardIcon(QStyle::SP_DialogYesButton),
                                               QLineEdit::TrailingPosition);
    FPasswordButton->setObjectName("PasswordEditRightButton");
    FPasswordButton->setToolTip("Show password");
    connect(FPasswordButton, &QAction::triggered, this, &TLoginForm::PasswordEditRightButtonClick);

    FRememberMe = new QCheckBox("Remember me", this);
    FRememberMe->setObjectName("RememberMe");

    FLabel3 = new TLinkLabel("Create New Account", this);
    FLabel3->setObjectName("Label3");
    connect(FLabel3, &TLinkLabel::clicked, this, &TLoginForm::Label3Click);
    FLabel4 = new TLinkLabel("Continue without logging in", this);
    FLabel4->setObjectName("Label4");
    connect(FLabel4, &TLinkLabel::clicked, this, &TLoginForm::Label4Click);

    FButton1 = new QPushButton("&Ok", this);
    FButton1->setObjectName("Button1");
    FButton1->setDefault(true);
    connect(FButton1, &QPushButton::clicked, this, &QDialog::accept);
    FButton2 = new QPushButton("&Cancel", this);
    FButton2->setObjectName("Button2");
    connect(FButton2, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow("Username", FUsernameEdit);
    form->addRow("Password", FPasswordEdit);
    form->addRow(QString(), FRememberMe);

    auto *links = new QVBoxLayout;
    links->addWidget(FLabel3);
    links->addWidget(FLabel4);
    auto *buttons = new QHBoxLayout;
    buttons->addLayout(links);
    buttons->addStretch();
    buttons->addWidget(FButton1);
    buttons->addWidget(FButton2);

    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

void TLoginForm::SetCaption(const std::string &text) { setWindowTitle(QString::fromStdString(text)); }
void TLoginForm::SetUsername(const std::string &text) { FUsernameEdit->setText(QString::fromStdString(text)); }
void TLoginForm::SetPassword(const std::string &text) { FPasswordEdit->setText(QString::fromStdString(text)); }
std::string TLoginForm::Username() const { return FUsernameEdit->text().toStdString(); }
std::string TLoginForm::Password() const { return FPasswordEdit->text().toStdString(); }
bool TLoginForm::RememberMe() const { return FRememberMe->isChecked(); }
bool TLoginForm::PasswordShown() const { return FPasswordEdit->echoMode() == QLineEdit::Normal; }

// Any end other than accept, Escape included, comes back as mrCancel.
TZULModalResult TLoginForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TLoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Runs on show, so a password set before ShowModal is cleared; one set by OnCreateAccount while
// the dialog is open stays.
void TLoginForm::FormShow()
{
    // Without this reset a second ShowModal would still report the skip chosen in the first.
    FSkipLogin = false;
    FPasswordEdit->clear();
    if (!FUsernameEdit->text().isEmpty())
        FPasswordEdit->setFocus();
    else
        FUsernameEdit->setFocus();
}

void TLoginForm::Label3Click()
{
    if (OnCreateAccount)
        OnCreateAccount(*this);
}

void TLoginForm::Label4Click()
{
    // Set before accept: the result is mrOk as for a normal login, and this flag is what tells the
    // two apart.
    FSkipLogin = true;
    accept();
}

void TLoginForm::PasswordEditRightButtonClick()
{
    // The echo mode itself is the state; icon and tip show what the next click will do.
    if (PasswordShown()) {
        FPasswordEdit->setEchoMode(QLineEdit::Password);
        FPasswordButton->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
        FPasswordButton->setToolTip("Show password");
    } else {
        FPasswordEdit->setEchoMode(QLineEdit::Normal);
        FPasswordButton->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
        FPasswordButton->setToolTip("Hide password");
    }
}

} // namespace zul
