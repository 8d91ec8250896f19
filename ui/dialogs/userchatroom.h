// The dialog that creates a user chat room or edits one of the user's own:
// name, topic and the friends-only flag. OK sends the room to the service;
// a refused call keeps the dialog open with the service's reason.
#pragma once

#include "core/client.h"
#include "core/clientviews.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zul {

class TUserChatRoomForm : public QDialog, public TZULView {
public:
    explicit TUserChatRoomForm(TZULClient &client, QWidget *parent = nullptr);

    // The room edited, or after OK in dmAdd the room created; null until then.
    std::shared_ptr<TZULUserChatRoom> UserChatRoom;
    TDataMode DataMode = dmNone;

    QLineEdit *NameEdit;
    QPlainTextEdit *TopicMemo;
    QCheckBox *FriendsOnly;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Sends the room; closes the dialog with OK only when the service took it.
    void btnOkClick();

private:
    TZULClient &FClient;
};

} // namespace zul
