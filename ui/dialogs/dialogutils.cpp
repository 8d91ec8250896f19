/*
 * Holds the building blocks that dialogs put together: widget factories that set object names and
 * basic connections, layout helpers, event filters and message boxes. The factories leave the
 * remaining signals to the caller, as with the Ok button, which is created unconnected.
 * MakeArchiveFileList and ChosenArchiveFile belong together, the second reading the list the first
 * fills. AskConfirmation falls back on ShowTypedMessage when no callback is set, so a caller can
 * answer questions without a box.
 */
#include "ui/dialogs/dialogutils.h"

#include "core/accountpage.h"
#include "foundation/KEZUtils.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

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
    // A press that is dragged off the label and released outside it does not count as a click.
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
            // Returning true ends the event before the edit sees it. Keys whose text is not
            // exactly one character, such as the arrows with their empty text, pass on.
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

void AppendLineFollowing(QPlainTextEdit *memo, const QString &line)
{
    QScrollBar *bar = memo->verticalScrollBar();
    // Read this before appending: the new line can raise the maximum, and a view that was at its
    // end would then look scrolled back.
    const bool atEnd = bar->value() >= bar->maximum();
    memo->appendPlainText(line);
    if (atEnd)
        bar->setValue(bar->maximum());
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

TBarRows AddBarRows(QWidget *panel)
{
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    TBarRows bars{new QHBoxLayout, new QHBoxLayout};
    rows->addLayout(bars.Top);
    rows->addLayout(bars.Bottom);
    return bars;
}

QHBoxLayout *ClearOkCancelRow(QDialog *dialog, QPushButton *clear, QPushButton *ok)
{
    auto *row = new QHBoxLayout;
    row->addWidget(clear);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(MakeCancelButton(dialog));
    return row;
}

QListWidget *MakeArchiveFileList(const std::vector<std::string> &entries, const std::string &selected)
{
    auto *list = new QListWidget;
    list->setObjectName("FilesInZip");
    list->setSortingEnabled(true);
    for (const std::string &e : entries) {
        // Giving the list as parent inserts the item at its sorted place. The current item is set
        // by pointer, so later insertions that shift the rows do not matter; if several entries
        // match, the last one wins.
        auto *item = new QListWidgetItem(QString::fromStdString(e), list);
        if (SameTextAscii(e, selected))
            list->setCurrentItem(item);
    }
    return list;
}

std::string ChosenArchiveFile(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    // An item can stay current after it is deselected, so both states are checked.
    return item && item->isSelected() ? item->text().toStdString() : std::string();
}

void PopupOnContextMenu(QWidget *widget, QMenu *menu, std::function<void()> beforePopup)
{
    // The menu is the connection's context, so the connection ends when the menu is destroyed.
    // popup() returns at once, which is why beforePopup has to run ahead of it to affect what is
    // shown.
    QObject::connect(widget, &QWidget::customContextMenuRequested, menu,
                     [widget, menu, before = std::move(beforePopup)](const QPoint &at) {
                         if (before)
                             before();
                         // A scroll area reports the point on its viewport.
                         auto *area = qobject_cast<QAbstractScrollArea *>(widget);
                         menu->popup((area ? area->viewport() : widget)->mapToGlobal(at));
                     });
}

bool ShowTypedMessage(QWidget *parent, const std::string &msg, TZULMsgDlgType type)
{
    const QString text = QString::fromStdString(msg);
    // The parent must not be null, since its title is read. Only a confirmation can give false;
    // the other kinds return true once the box is closed.
    switch (type) {
    case mtConfirmation:
        return QMessageBox::question(parent, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    case mtError: QMessageBox::critical(parent, parent->windowTitle(), text); break;
    default: QMessageBox::information(parent, parent->windowTitle(), text); break;
    }
    return true;
}

bool AskConfirmation(QWidget *parent, const std::function<bool(const std::string &)> &confirm,
                     const std::string &question)
{
    return confirm ? confirm(question) : ShowTypedMessage(parent, question, mtConfirmation);
}

} // namespace zul
