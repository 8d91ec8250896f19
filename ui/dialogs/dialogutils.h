// Small pieces the dialogs share: a label that reacts to clicks like a link,
// the key filter of user names and display names, and the Ok and Cancel
// buttons with their row.
#pragma once

#include <QLabel>
#include <QObject>

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace zul {

// A label with a hand cursor that emits clicked() on a left click.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Swallows the refused characters typed into edit; the filter belongs to
// the edit.
void InstallHandleKeyFilter(QLineEdit *edit);

// The dialog's default button, named "btnOk"; the caller connects it.
QPushButton *MakeOkButton(QDialog *dialog, const QString &caption = "&Ok", bool enabled = true);
// A "&Cancel" button that rejects the dialog.
QPushButton *MakeCancelButton(QDialog *dialog, const QString &name = "btnCancel");
// The buttons in a row at the right.
QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons);

} // namespace zul
