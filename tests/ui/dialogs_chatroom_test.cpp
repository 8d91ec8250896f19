// The chat room window against a real client on a private chat server: the
// join when first shown, what the core writes into it, sending, the buttons
// and the auto-join mark; and the user chat room editor.
#include "tests/core/chat_fixture.h"
#include "tests/ui/qt_test_app.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/userchatroom.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zul::test {
namespace {

const TChatAccount kAnn{"ann", 7, UserDoc(7, "")};

// Gives each test one client and opens windows on it. The helpers reach controls by object name,
// so renaming a control in a form breaks them at run time, not when compiling.
class ChatRoomFormTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // A skip or fatal failure in the base only leaves the base's own SetUp, so it has to be
        // checked here before a client is added.
        if (IsSkipped() || HasFatalFailure())
            return;
        Client = &AddClient(kAnn);
        // Without timestamps a memo line can be looked up by its text, as in "<ann> hello there".
        Client->Config().DisplayMessageTimestamps = false;
    }

    // A window for a new channel entry, as the main window makes it.
    std::unique_ptr<TChatRoomForm> OpenRoom(const std::string &key, bool privateSession = false)
    {
        auto form = std::make_unique<TChatRoomForm>(*Client);
        // The form has to exist first, because the channel is given a pointer to it. The caller
        // owns the form; the channel only gets the raw pointer.
        std::shared_ptr<TChatChannel> channel =
            Client->ChatChannels().AddChannel(key, form.get(), "Room " + key, privateSession, "");
        form->SetChatChannel(channel);
        return form;
    }
    template <class T> static T *Child(QWidget &form, const char *name)
    {
        // Both the type and the object name must match; a miss is reported with the name that was
        // asked for.
        T *w = form.findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static std::string MemoText(QWidget &form)
    {
        return Child<QPlainTextEdit>(form, "ChatMemo")->toPlainText().toStdString();
    }
    static void Type(QWidget &form, const QString &text)
    {
        QLineEdit *input = Child<QLineEdit>(form, "ChatInput");
        input->setText(text);
        // Only Return goes through as a key event. The text is set directly, which emits
        // textChanged but not textEdited.
        QTest::keyClick(input, Qt::Key_Return);
    }
    size_t RequestsTo(const std::string &method, const std::string &path)
    {
        size_t n = 0;
        // Each comparison adds 0 or 1. Method and path must both match exactly, so a POST and a
        // DELETE to one path are counted apart.
        for (const TRecordedRequest &r : ServiceOf(0).Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }

    // Set in SetUp, and still null when the base skipped or failed.
    TTestChatClient *Client = nullptr;
};

TEST_F(ChatRoomFormTest, JoinsWhenShownListsPlayersAndSendsTypedLines)
{
    ASSERT_TRUE(ConnectToLobby(*Client));
    TPeer bob("bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    std::vector<std::string> heard;
    std::mutex heardLock;
    // Stores channel, sender and text in one string, so a single comparison checks all three. The
    // handler and the test share the list and take the lock for each access.
    bob.Irc().OnChannelMessage = [&](TKEZIRCCli *, auto channel, auto nick, auto, auto, auto msg) {
        std::lock_guard lock(heardLock);
        heard.push_back(std::string(channel) + " " + std::string(nick) + ": " + std::string(msg));
    };
    // Bob is in the room before the window opens, so he can hear ann's first line and is there to
    // be listed.
    ASSERT_TRUE(bob.Join("zul-den"));

    std::unique_ptr<TChatRoomForm> form = OpenRoom("zul-den");
    // Typed before the join is confirmed: neither shown nor sent, and kept.
    Type(*form, "too early");
    EXPECT_EQ(Child<QLineEdit>(*form, "ChatInput")->text(), "too early");

    form->show();
    // The join is confirmed by the server some time after show(), so events are pumped until then;
    // on a timeout the memo's text tells how far it got.
    ASSERT_TRUE(Pump([&] { return form->RoomReady(); })) << MemoText(*form);
    EXPECT_EQ(form->ChannelName(), "zul-den");
    EXPECT_NE(MemoText(*form).find("*Chat room is ready*"), std::string::npos) << MemoText(*form);
    EXPECT_EQ(Child<QLabel>(*form, "RoomStatusImage")->toolTip(), "Chat room is ready");

    // The core lists both players with their images, sorted by caption.
    auto *list = Child<TChatUserListWidget>(*form, "UserListView");
    // Waits separately from the join, since a ready room does not yet mean a filled list.
    ASSERT_TRUE(Pump([&] { return list->Count() == 2; }));
    EXPECT_EQ(list->topLevelItem(0)->text(0), "ann");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "bob");
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_GE(list->Item(i)->ImageIndex(), 0);

    // A second show (a tab switch) does not join again.
    form->hide();
    form->show();

    // Blank lines and the hint in any case are not sent; Enter never
    // reaches the edit.
    for (const QString &nothing : {QString("   "), QString("type A MESSAGE...")})
        Type(*form, nothing);
    // The spaces around the line are cut off before it is shown and sent, and the edit is emptied
    // afterwards, unlike the early line, which stayed in it.
    Type(*form, "  hello there  ");
    EXPECT_EQ(Child<QLineEdit>(*form, "ChatInput")->text(), "");
    EXPECT_NE(MemoText(*form).find("<ann> hello there"), std::string::npos) << MemoText(*form);
    // The own line is in the memo at once, but bob's copy has to cross the server. The lock is
    // taken per poll, so the handler can get in between two polls.
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(heardLock);
        return !heard.empty();
    }));
    std::lock_guard lock(heardLock);
    // Comparing the whole list also proves what was not sent: the early line, the blanks and the
    // hint were typed first and would have arrived before this one.
    EXPECT_EQ(heard, std::vector<std::string>{"zul-den ann: hello there"});
    EXPECT_EQ(MemoText(*form).find("too early"), std::string::npos);
}

TEST_F(ChatRoomFormTest, PrivateSessionHidesAutoJoinAndSendsPrivateMessages)
{
    ASSERT_TRUE(ConnectToLobby(*Client));
    TPeer bob("bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    std::vector<std::string> heard;
    std::mutex heardLock;
    bob.Irc().OnPrivateMessage = [&](TKEZIRCCli *, auto nick, auto, auto, auto msg) {
        std::lock_guard lock(heardLock);
        heard.push_back(std::string(nick) + ": " + std::string(msg));
    };

    // For a private session the key is the other player's nick, not a channel name.
    std::unique_ptr<TChatRoomForm> form = OpenRoom("bob", true);
    form->show();
    // A child counts as visible only once its window is shown, so this check means something only
    // after show().
    EXPECT_FALSE(Child<QCheckBox>(*form, "cbAutoJoin")->isVisible());
    // Marks the room ready by hand, as the test does not wait for a join; a line typed into a room
    // that is not ready would just stay in the edit.
    form->SetRoomReady(true);
    Type(*form, "psst");
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(heardLock);
        return !heard.empty();
    }));
    std::lock_guard lock(heardLock);
    EXPECT_EQ(heard, std::vector<std::string>{"ann: psst"});
}

TEST_F(ChatRoomFormTest, HelpAndEditButtonsFollowTheChannel)
{
    // Gives the user a room with id 12, the number that "zul-user-12" below refers to. No room has
    // id 99.
    Client->User()->ChatRooms().Add(
        std::make_shared<TZULUserChatRoom>(12, "ann", "Den", "", false, true, true));
    struct TCase {
        std::string Key;
        bool HelpEnabled;
        bool EditVisible;
        bool EditEnabled;
    };
    // The help room has its own help button disabled. Edit shows for the "zul-user-" keys only,
    // and is enabled for 12, which is in the user's list, but not for 99, which is not.
    for (const TCase &c : {TCase{"zul-help", false, false, false}, TCase{"zul-games", true, false, false},
                           TCase{"zul-user-12", true, true, true}, TCase{"zul-user-99", true, true, false}}) {
        std::unique_ptr<TChatRoomForm> form = OpenRoom(c.Key);
        EXPECT_EQ(Child<QToolButton>(*form, "btnHelpChatroom")->isEnabled(), c.HelpEnabled) << c.Key;
        // These windows are never shown, so isVisible() would be false for every button;
        // isVisibleTo() tells whether the button would appear with its form.
        EXPECT_EQ(Child<QToolButton>(*form, "btnEdit")->isVisibleTo(form.get()), c.EditVisible) << c.Key;
        if (c.EditVisible) {
            EXPECT_EQ(Child<QToolButton>(*form, "btnEdit")->isEnabled(), c.EditEnabled) << c.Key;
        }
    }
}

TEST_F(ChatRoomFormTest, AutoJoinMarkFollowsTheServiceAndTheLimit)
{
    TZULUserAutoJoinChatRooms &autoJoin = Client->User()->AutoJoinChatRooms();
    // Put straight into the client's list, so the mark exists without a request to the service.
    autoJoin.Add(std::make_unique<TZULUserAutoJoinChatRoom>("zul-marked", "Marked", nullptr));
    const std::string path = "/api/zul/user/autojoinchatroom";

    // Opening a marked room shows the box ticked and sends nothing.
    std::unique_ptr<TChatRoomForm> marked = OpenRoom("zul-marked");
    marked->show();
    auto *box = Child<QCheckBox>(*marked, "cbAutoJoin");
    EXPECT_TRUE(box->isChecked());
    // Ticking the box from code while the room opens must not be taken for the user's click, or
    // each opening would post the mark again.
    EXPECT_EQ(RequestsTo("POST", path) + RequestsTo("DELETE", path), 0u);

    // Unticking fails at the service: ticked again, with its reason.
    ServiceOf(0).AnswerJSON("DELETE", path, ZulFail(5, "Cannot remove that."));
    box->click();
    // Nothing is pumped after click(), so the request and the return to the ticked state must both
    // be over when click() returns.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(Client->Messages, std::vector<std::string>{"Cannot remove that."});

    // Ticking another room: a refusal unticks, a success keeps the mark.
    std::unique_ptr<TChatRoomForm> other = OpenRoom("zul-other");
    other->show();
    auto *otherBox = Child<QCheckBox>(*other, "cbAutoJoin");
    ServiceOf(0).AnswerJSON("POST", path, ZulFail(6, "No more rooms."));
    otherBox->click();
    EXPECT_FALSE(otherBox->isChecked());
    // Messages keeps the earlier texts, so from here on only the last one is compared.
    EXPECT_EQ(Client->Messages.back(), "No more rooms.");
    ServiceOf(0).AnswerJSON("POST", path, ZulOk());
    otherBox->click();
    EXPECT_TRUE(otherBox->isChecked());
    // After a success the room is in the client's own list too, not just ticked in the window.
    EXPECT_TRUE(autoJoin.Exists("zul-other"));

    // At the limit the box is unticked at once and nothing is sent.
    while (autoJoin.Count() < autoJoin.Limit())
        autoJoin.Add(std::make_unique<TZULUserAutoJoinChatRoom>("zul-x" + std::to_string(autoJoin.Count()), "", nullptr));
    std::unique_ptr<TChatRoomForm> full = OpenRoom("zul-full");
    full->show();
    // The earlier ticks have already posted to this path, so the count is compared with its value
    // before the click and not with zero.
    const size_t posts = RequestsTo("POST", path);
    Child<QCheckBox>(*full, "cbAutoJoin")->click();
    EXPECT_FALSE(Child<QCheckBox>(*full, "cbAutoJoin")->isChecked());
    EXPECT_EQ(Client->Messages.back(), "Auto-join chat room limit reached.");
    EXPECT_EQ(RequestsTo("POST", path), posts);
}

TEST_F(ChatRoomFormTest, UserChatRoomEditorCreatesAndEdits)
{
    const std::string path = "/api/zul/user/chatroom";
    TUserChatRoomForm create(*Client);
    create.DataMode = dmAdd;
    create.NameEdit->setText("Den");
    create.TopicMemo->setPlainText(QString(200, 'x'));
    // The topic is limited to 150 characters: of the 200 set here the last 50 are dropped, even
    // though the text comes from code and not from typing.
    EXPECT_EQ(create.TopicMemo->toPlainText().size(), 150);
    create.TopicMemo->setPlainText("Games");
    ServiceOf(0).AnswerJSON("POST", path, ZulOk(R"("ID":12)"));
    // open() returns at once, where exec() would block, so the test can press the button itself.
    create.open();
    create.btnOk->click();
    EXPECT_EQ(create.result(), QDialog::Accepted);
    ASSERT_NE(create.UserChatRoom, nullptr);
    // The channel's name is built from the id in the service's answer: 12 gives "zul-user-12".
    EXPECT_EQ(create.UserChatRoom->IRCChannelName(), "zul-user-12");

    // A refused update keeps the dialog open with the service's reason; the
    // room keeps the values given.
    std::shared_ptr<TChatChannel> channel =
        Client->ChatChannels().AddChannel("zul-user-12", nullptr, "User :: Den", false, "Games");
    TUserChatRoomForm edit(*Client);
    edit.DataMode = dmEdit;
    // Both dialogs share one room object, so what this one changes is changed in the room just
    // created.
    edit.UserChatRoom = create.UserChatRoom;
    edit.TopicMemo->setPlainText("Quiet");
    edit.FriendsOnly->setChecked(true);
    ServiceOf(0).AnswerJSON("PUT", path, ZulFail(9, "Topic refused."));
    edit.open();
    edit.btnOk->click();
    EXPECT_TRUE(edit.isVisible());
    EXPECT_EQ(Client->Messages, std::vector<std::string>{"Topic refused."});
    // The room takes the new topic before the service has agreed, while the open channel keeps
    // "Games" until an update is accepted.
    EXPECT_EQ(edit.UserChatRoom->Topic(), "Quiet");
    EXPECT_EQ(channel->Topic(), "Games");

    // Accepted: the open channel takes the new topic.
    ServiceOf(0).AnswerJSON("PUT", path, ZulOk());
    // Pressing OK again in the same dialog is enough; nothing has to be entered a second time
    // after a refusal.
    edit.btnOk->click();
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_EQ(channel->Topic(), "Quiet");
    EXPECT_TRUE(edit.UserChatRoom->FriendsOnly());
}

} // namespace
} // namespace zul::test
