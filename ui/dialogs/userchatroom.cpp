/*
 * Lets the user fill in a chat room and sends it to the service through TZULClient. DataMode, and
 * for dmEdit also UserChatRoom, must be set from outside before OK is pressed; btnOkClick picks
 * the create or the update call from them. The constructor builds and connects the controls but
 * does not fill them from UserChatRoom.
 */
#include "ui/dialogs/userchatroom.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace zul {

namespace {

// Counted in QString's UTF-16 units, so the UTF-8 text that is sent can be longer in bytes.
constexpr int kMaxTopicLength = 150;

} // namespace

TUserChatRoomForm::TUserChatRoomForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName("UserChatRoomForm");
    resize(431, 209);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName("NameEdit");
    NameEdit->setMaxLength(64);
    TopicMemo = new QPlainTextEdit(this);
    TopicMemo->setObjectName("TopicMemo");
    FriendsOnly = new QCheckBox("Friends Only", this);
    FriendsOnly->setObjectName("FriendsOnly");
    btnOk = new QPushButton("Ok", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");

    auto *form = new QFormLayout;
    form->addRow("Name", NameEdit);
    form->addRow("Topic", TopicMemo);
    form->addRow(QString(), FriendsOnly);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // A memo has no length limit of its own: cut what goes past it.
    connect(TopicMemo, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = TopicMemo->toPlainText();
        if (text.size() <= kMaxTopicLength)
            return;
        // setPlainText fires textChanged again; the second run finds 150 units and returns, so the
        // nesting ends there. It also puts the cursor at the start, hence the move to the end.
        TopicMemo->setPlainText(text.left(kMaxTopicLength));
        TopicMemo->moveCursor(QTextCursor::End);
    });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TUserChatRoomForm::btnOkClick()
{
    const std::string topic = TopicMemo->toPlainText().toStdString();
    bool ok = false;
    if (DataMode == dmAdd) {
        ok = FClient.createChatRoom(NameEdit->text().toStdString(), topic, FriendsOnly->isChecked(), UserChatRoom);
    } else if (DataMode == dmEdit && UserChatRoom) {
        // The name takes no part in an update: only the topic and the flag are read from the
        // controls.
        UserChatRoom->Update(topic, FriendsOnly->isChecked());
        ok = FClient.updateUserChatRoom(*UserChatRoom);
        // Only after the service took the change does a channel found under the room's IRC name
        // get the new topic.
        if (ok)
            if (std::shared_ptr<TChatChannel> channel = FClient.ChatChannels().GetChannel(UserChatRoom->IRCChannelName()))
                channel->SetTopic(UserChatRoom->Topic());
    }
    if (ok) {
        accept();
        return;
    }
    FClient.ShowMessageDlg(FClient.Status().description, mtError);
}

} // namespace zul
