/*
 * Asks for a password in a small modal dialog, with the input masked and the answer left in the
 * edit for Password to read after ShowModal.
 */
#include "ui/dialogs/password.h"

#include "ui/dialogs/dialogutils.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TPasswordForm::TPasswordForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("PasswordForm");
    setWindowTitle("Password Required");
    resize(273, 90);
    FPasswordEdit = new QLineEdit(this);
    FPasswordEdit->setObjectName("PasswordEdit");
    // The limit also cuts a text given through SetPassword.
    FPasswordEdit->setMaxLength(32);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    auto *ok = MakeOkButton(this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = MakeCancelButton(this);

    auto *form = new QFormLayout;
    form->addRow("Password", FPasswordEdit);
    auto *buttons = ButtonRow({ok, cancel});
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

std::string TPasswordForm::Password() const { return FPasswordEdit->text().toStdString(); }
void TPasswordForm::SetPassword(const std::string &text) { FPasswordEdit->setText(QString::fromStdString(text)); }
// Escape and the title bar's close button end exec with Rejected as well, so they count as
// mrCancel.
TZULModalResult TPasswordForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

} // namespace zul
