/*
 * Shows a block of text in a modal window whose constructor takes the object names, the title and
 * the button text. The four derived windows pass their own values to it and share its behaviour. A
 * caller fills the window with SetText and then runs ShowModal, which blocks until it is closed.
 */
#include "ui/dialogs/viewers.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TTextViewerForm::TTextViewerForm(const char *formName, const QString &caption, const char *memoName,
                                 const QString &button, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(formName);
    setWindowTitle(caption);
    resize(634, 451);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(memoName);
    FMemo->setReadOnly(true);
    // Long lines keep their shape and scroll sideways.
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *close = new QPushButton(button, this);
    close->setObjectName("CloseBtn");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *top = new QVBoxLayout(this);
    top->addWidget(FMemo, 1);
    top->addLayout(buttons);
}

void TTextViewerForm::SetText(const std::string &text) { FMemo->setPlainText(QString::fromStdString(text)); }
std::string TTextViewerForm::Text() const { return FMemo->toPlainText().toStdString(); }
// The button accepts and gives mrOk; Escape or the title bar's close button rejects and gives
// mrCancel.
TZULModalResult TTextViewerForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

TChangeHistoryForm::TChangeHistoryForm(QWidget *parent)
    : TTextViewerForm("ChangeHistoryForm", "Change History", "History", "&Close", parent)
{
}

TWhatsNewForm::TWhatsNewForm(QWidget *parent)
    : TTextViewerForm("WhatsNewForm", "What's New", "NewStuff", "&Ok", parent)
{
    // Set while the window is still hidden, because Qt hides a visible window when its flags
    // change.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

TSystemInfoForm::TSystemInfoForm(QWidget *parent)
    : TTextViewerForm("SystemInfoForm", "System Information", "InfoMemo", "&Close", parent)
{
}

TEULAForm::TEULAForm(QWidget *parent)
    : TTextViewerForm("EULAForm", "End User License Agreement", "EULA", "&Close", parent)
{
}

} // namespace zul
