#include "ui/dialogs/dialogutils.h"

#include "core/accountpage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace zul {

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

class THandleKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            if (text.size() == 1 && IsRefusedHandleChar(text.at(0).unicode()))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void InstallHandleKeyFilter(QLineEdit *edit)
{
    edit->installEventFilter(new THandleKeyFilter(edit));
}

QPushButton *MakeOkButton(QDialog *dialog, const QString &caption, bool enabled)
{
    auto *ok = new QPushButton(caption, dialog);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    ok->setEnabled(enabled);
    return ok;
}

QPushButton *MakeCancelButton(QDialog *dialog, const QString &name)
{
    auto *cancel = new QPushButton("&Cancel", dialog);
    cancel->setObjectName(name);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return cancel;
}

QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace zul
