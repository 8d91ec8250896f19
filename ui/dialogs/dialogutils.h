// Small pieces the dialogs share: a label that reacts to clicks like a link,
// the key filter of user names and display names, and the Ok and Cancel
// buttons with their row, an archive's file list and the typed message box.
#pragma once

#include "core/clientviews.h"

#include <QLabel>
#include <QObject>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QMenu;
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
// Two rows of controls in panel, one above the other, edge to edge.
struct TBarRows {
    QHBoxLayout *Top;
    QHBoxLayout *Bottom;
};
TBarRows AddBarRows(QWidget *panel);
// The row under an archive's file list: clear at the left, ok and a new
// "&Cancel" that rejects the dialog at the right.
QHBoxLayout *ClearOkCancelRow(QDialog *dialog, QPushButton *clear, QPushButton *ok);
// An archive's file list ("FilesInZip", sorted) with its entries; the one
// that is selected (whatever its ASCII case) becomes the current item.
QListWidget *MakeArchiveFileList(const std::vector<std::string> &entries, const std::string &selected);
// The file chosen in such a list: its current item while that is selected;
// empty otherwise.
std::string ChosenArchiveFile(const QListWidget *list);

// Pops menu up where the user asks for widget's context menu (the widget's
// policy must be Qt::CustomContextMenu); beforePopup, when set, runs first.
void PopupOnContextMenu(QWidget *widget, QMenu *menu, std::function<void()> beforePopup = {});

// A message box over parent with its title: a confirmation asks Yes or No
// and answers true for Yes; the other kinds answer true.
bool ShowTypedMessage(QWidget *parent, const std::string &msg, TZULMsgDlgType type);
// Asks question through confirm where that is set, else in a Yes or No box
// over parent; true for Yes.
bool AskConfirmation(QWidget *parent, const std::function<bool(const std::string &)> &confirm,
                     const std::string &question);

} // namespace zul
