/*
 * Builds Qt widgets for a game's option controls and keeps the two in step in both directions. The
 * constructor picks the widget by the control's kind, hooks itself in as the control's View and
 * runs ControlChanged once for the first fill. Later, user input is written to the control and
 * then raised through Changed, while changes of the control come back through ControlChanged.
 * Rebuild replaces the whole set on a host.
 */
#include "ui/dialogs/optionwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>

namespace zul {

namespace {
// QLineEdit's own limit, which stands for "no limit".
constexpr int kNoMaxLength = 32767;
} // namespace

// The signals used (clicked, textEdited, activated) come from user input and not from setters, so
// filling a widget from its control does not raise OnChange.
TGameRoomOptionWidget::TGameRoomOptionWidget(TGameRoomOptionControl &control, QWidget *parent) : FControl(control)
{
    if (control.Kind() == ockCheckBox) {
        auto *box = new QCheckBox(parent);
        QObject::connect(box, &QCheckBox::clicked, box, [this](bool on) {
            FControl.Checked = on;
            Changed();
        });
        FWidget = box;
    } else if (control.Kind() == ockEdit) {
        auto *edit = new QLineEdit(parent);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString &t) {
            FControl.Text = t.toStdString();
            Changed();
        });
        FWidget = edit;
    } else if (control.Kind() == ockComboBox) {
        auto *combo = new QComboBox(parent);
        QObject::connect(combo, &QComboBox::activated, combo, [this](int i) {
            FControl.ItemIndex = i;
            Changed();
        });
        FWidget = combo;
    } else {
        FWidget = new QLabel(parent);
    }
    // The view is hooked in after FWidget exists, because ControlChanged works on it. The explicit
    // show is needed since Qt leaves a child hidden when it is added to a parent that is already
    // visible.
    control.View = this;
    ControlChanged(control);
    FWidget->show();
}

// Unhooks the control but leaves the Qt widget to its parent. The test keeps a view that has since
// taken this one's place.
TGameRoomOptionWidget::~TGameRoomOptionWidget()
{
    if (FControl.View == this)
        FControl.View = nullptr;
}

void TGameRoomOptionWidget::ControlChanged(TGameRoomOptionControl &c)
{
    const QSignalBlocker block(FWidget);
    // Positions add up: a panel at Left 10 with a control at Left 5 puts the widget at x 15 on the
    // host.
    FWidget->setGeometry(c.Parent().Left + c.Left, c.Parent().Top + c.Top, c.Width, c.Height);
    FWidget->setEnabled(c.Enabled);
    const QString caption = QString::fromStdString(c.Caption);
    if (auto *box = qobject_cast<QCheckBox *>(FWidget)) {
        box->setText(caption);
        box->setChecked(c.Checked);
    } else if (auto *edit = qobject_cast<QLineEdit *>(FWidget)) {
        // The limit is set before the text because setText cuts to the limit in force.
        edit->setMaxLength(c.MaxLength > 0 ? c.MaxLength : kNoMaxLength);
        // A number edit takes digits only, typed or pasted.
        if (c.NumbersOnly && !edit->validator())
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // An unchanged text is not set again, since setText moves the cursor to the end and drops
        // the undo history.
        if (edit->text().toStdString() != c.Text)
            edit->setText(QString::fromStdString(c.Text));
    } else if (auto *combo = qobject_cast<QComboBox *>(FWidget)) {
        combo->clear();
        for (const std::string &item : c.Items)
            combo->addItem(QString::fromStdString(item));
        // Set last: clear resets the index and the first addItem selects entry 0. An ItemIndex of
        // -1 leaves nothing chosen.
        combo->setCurrentIndex(c.ItemIndex);
    } else if (auto *label = qobject_cast<QLabel *>(FWidget)) {
        label->setText(caption);
    }
}

void TGameRoomOptionWidget::Changed()
{
    if (FControl.OnChange)
        FControl.OnChange(FControl);
}

void TGameRoomOptionWidgets::Rebuild(TGameRoomOptionArea &area, QWidget *host)
{
    // The old items go first, and their destructors still write to their controls, so those
    // controls must be alive here.
    FItems.clear();
    // Direct children are enough, as each takes its own children with it; a recursive list would
    // delete those twice.
    qDeleteAll(host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    for (int p = 0; p < area.PanelCount(); ++p) {
        TGameRoomOptionPanel &panel = area.Panel(p);
        for (int c = 0; c < panel.ControlCount(); ++c)
            FItems.push_back(std::make_unique<TGameRoomOptionWidget>(panel.Control(c), host));
    }
}

} // namespace zul
