/*
 * Asks for a new display name in a single row of edit and buttons. The name in use is kept for
 * comparison, and each edit of the text decides anew whether "Ok" is enabled. The caller runs
 * ShowModal and reads NewHandle after mrOk.
 */
#include "ui/dialogs/changehandle.h"

#include "ui/dialogs/dialogutils.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zul {

TChangeGlobalHandleForm::TChangeGlobalHandleForm(const std::string &currentHandle, QWidget *parent)
    : QDialog(parent), FCurrentHandle(QString::fromStdString(currentHandle))
{
    setObjectName("ChangeGlobalHandleForm");
    setWindowTitle("Change Display Name");
    resize(314, 68);
    FNewHandle = new QLineEdit(this);
    FNewHandle->setObjectName("NewHandle");
    FNewHandle->setMaxLength(32);
    InstallHandleKeyFilter(FNewHandle);
    connect(FNewHandle, &QLineEdit::textChanged, this, &TChangeGlobalHandleForm::NewHandleChange);
    // Starts disabled because no name has been entered; the first change of the text re-evaluates
    // it.
    FbtnOk = MakeOkButton(this, "Ok", false);
    connect(FbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = MakeCancelButton(this);
    auto *row = new QHBoxLayout(this);
    row->addWidget(FNewHandle, 1);
    row->addWidget(FbtnOk);
    row->addWidget(cancel);
}

std::string TChangeGlobalHandleForm::NewHandle() const { return FNewHandle->text().toStdString(); }

TZULModalResult TChangeGlobalHandleForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TChangeGlobalHandleForm::NewHandleChange()
{
    // Case is ignored: with "Anna" in use, "anna" keeps "Ok" disabled and "Anna2" enables it.
    FbtnOk->setEnabled(FNewHandle->text().toLower() != FCurrentHandle.toLower());
}

} // namespace zul
