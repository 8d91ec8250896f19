// Small pieces the dialogs share: a label that reacts to clicks like a link,
// the key filter of user names and display names, and the Ok and Cancel
// buttons with their row, an archive's file list and the typed message box.
#pragma once

#include "core/clientviews.h"

#include <QLabel>
#include <QObject>

#include <initializer_list>
#include <string>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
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

// Appends a line to a log or chat view; a view shown to its last line
// follows on to the new one, a view scrolled back stays where it is.
void AppendLineFollowing(QPlainTextEdit *memo, const QString &line);

// The dialog's default button, named "btnOk"; the caller connects it.
QPushButton *MakeOkButton(QDialog *dialog, const QString &caption = "&Ok", bool enabled = true);
// A "&Cancel" button that rejects the dialog.
QPushButton *MakeCancelButton(QDialog *dialog, const QString &name = "btnCancel");
// The buttons in a row at the right.
QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons);
// The row under an archive's file list: clear at the left, ok and a new
// "&Cancel" that rejects the dialog at the right.
QHBoxLayout *ClearOkCancelRow(QDialog *dialog, QPushButton *clear, QPushButton *ok);
// Lists an archive's entries; the one that is selected (whatever its ASCII
// case) becomes the current item.
void FillFileList(QListWidget *list, const std::vector<std::string> &entries, const std::string &selected);

// A message box over parent with its title: a confirmation asks Yes or No
// and answers true for Yes; the other kinds answer true.
bool ShowTypedMessage(QWidget *parent, const std::string &msg, TZULMsgDlgType type);

} // namespace zul
