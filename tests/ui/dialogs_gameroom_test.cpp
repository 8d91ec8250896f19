// The game room window: the Launch button the core drives, why a launch is
// refused or fails, and the game's option rows.
#include "tests/core/chat_fixture.h"
#include "tests/ui/qt_test_app.h"
#include "ui/dialogs/gameroom.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace zul::test {
namespace {

// The tests work on one client and one open form at a time, and Room keeps a handle on the form's
// room so that its state can be changed after the form has it.
class GameRoomFormTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // A skip or a fatal failure ends the base SetUp but still returns to this one, so it is
        // checked before a client is added.
        if (IsSkipped() || HasFatalFailure())
            return;
        Client = &AddClient({"ann", 7, UserDoc(7, "")});
    }
    // Puts a new room in Room, replacing that of an earlier call, and gives the caller a form that
    // shares it.
    std::unique_ptr<TGameRoomForm> OpenRoom(const std::string &json)
    {
        TKEZData data(json);
        Room = std::make_shared<TZULGameRoom>(data);
        auto form = std::make_unique<TGameRoomForm>(*Client);
        form->RoomID = Room->ID();
        form->SetGameRoom(Room);
        return form;
    }
    static void AddPlayers(TGameRoomForm &form, int n)
    {
        for (int i = 0; i < n; ++i)
            form.UserList()->AddItem()->SetCaption("p" + std::to_string(i));
    }
    // Counts the requests that carried n as the temporary maximum. Path and body must both match;
    // the comparison gives a bool, which adds 1 or 0.
    size_t TempMaxRequests(int n)
    {
        size_t count = 0;
        for (const TRecordedRequest &r : ServiceOf(0).Requests())
            count += r.Path == "/api/zul/gameroom/updateTempMaxNodes" &&
                     r.Body.find("\"TempMaxNodes\":" + std::to_string(n)) != std::string::npos;
        return count;
    }

    TTestChatClient *Client = nullptr;
    std::shared_ptr<TZULGameRoom> Room;
};

TEST_F(GameRoomFormTest, LaunchButtonFollowsTheCoreAndRefusesUntilReady)
{
    std::unique_ptr<TGameRoomForm> form = OpenRoom(R"({"ID":"r1","GameName":"Doom","MaxNodes":4})");
    auto *launch = form->findChild<QToolButton *>("btnLaunch");
    ASSERT_NE(launch, nullptr);
    EXPECT_FALSE(launch->isEnabled());
    EXPECT_EQ(launch->toolTip(), "Launch Doom!");
    form->SetLaunchEnabled(true);
    EXPECT_TRUE(form->LaunchEnabled());

    // Before the room's channel is joined, and while the game runs.
    form->PressLaunch();
    // With the room ready the first reason for refusal is gone, so the second press gets as far as
    // the check for a running game.
    form->SetRoomReady(true);
    Room->SetGameRunning(true);
    form->PressLaunch();
    EXPECT_EQ(Client->Messages, (std::vector<std::string>{"Game room is not ready yet.", "Game is already running."}));
    EXPECT_TRUE(launch->isEnabled());
}

TEST_F(GameRoomFormTest, WaitingRoomSendsTheTemporaryMaximumAndAFailedLaunchSaysWhy)
{
    struct TCase {
        std::string Room;
        int Players;
        bool SendsTempMax;
    };
    const std::string base = R"("MustWaitForMaxNodes":true,"MaxNodes":8)";
    // With 5 of 8 players the launch sends 5 as the temporary maximum. The second room already has
    // 5 active and the third has a single player, so neither sends it.
    for (const TCase &c : {TCase{R"({"ID":"r2",)" + base + "}", 5, true},
                           TCase{R"({"ID":"r3",)" + base + R"(,"TempNodesActive":true,"TempMaxNodes":5})", 5, false},
                           TCase{R"({"ID":"r4",)" + base + "}", 1, false}}) {
        SCOPED_TRACE(c.Room);
        // The service and the client outlive each case, so both records are emptied to keep an
        // earlier case out of the checks.
        ServiceOf(0).ClearRequests();
        Client->Messages.clear();
        std::unique_ptr<TGameRoomForm> form = OpenRoom(c.Room);
        AddPlayers(*form, c.Players);
        form->SetRoomReady(true);
        form->SetLaunchEnabled(true);
        Room->SetIsFull(true);
        form->LaunchGame();
        EXPECT_EQ(TempMaxRequests(c.Players), c.SendsTempMax ? 1u : 0u);
        // The launch call fails here: the room is full, so it stays entered
        // and Launch stays off while the core says it cannot launch.
        EXPECT_EQ(Client->Messages.back(), "Game room is full.");
        EXPECT_FALSE(form->LaunchEnabled());
    }
}

TEST_F(GameRoomFormTest, OptionRowsFollowTheirControlsBothWays)
{
    std::unique_ptr<TGameRoomForm> form = OpenRoom(R"({"ID":"r5"})");
    TKEZData data(R"({"GameOptions":[
        {"ID":1,"Name":"Mode","LabelText":"Game Mode","Type":1,"Values":[
          {"ID":10,"Name":"Co-op","IsCoOpFlag":true},{"ID":11,"Name":"Deathmatch","IsDefault":true}]},
        {"ID":2,"Name":"Skill","LabelText":"Skill","Type":1,"Values":[
          {"ID":20,"Name":"Easy","IsCoOpDefault":true},{"ID":21,"Name":"Hard","IsDefault":true}]},
        {"ID":3,"Name":"TimeLimit","LabelText":"Time Limit","Type":3,"LowValue":1,"HighValue":120}]})");
    // The controls write choices back into data, which is where the test looks for SelectedValue.
    Client->CreateGameOptionControls(&data, nullptr, form->OptionsPanel, true, form.get());
    auto *panel = form->findChild<QWidget *>("OptionsPanel");
    ASSERT_NE(panel, nullptr);
    const QList<QComboBox *> lists = panel->findChildren<QComboBox *>();
    ASSERT_EQ(lists.size(), 2);
    // IsDefault decides the first choice, not the order: both defaults stand second in their
    // lists.
    EXPECT_EQ(lists[0]->currentText(), "Deathmatch");
    EXPECT_EQ(lists[1]->currentText(), "Hard");
    auto *minutes = panel->findChild<QLineEdit *>();
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(minutes->maxLength(), 3);
    // The number edit takes digits only: letters typed into it are refused.
    minutes->setEnabled(true);
    minutes->setFocus();
    QTest::keyClicks(minutes, "1x2");
    EXPECT_EQ(minutes->text(), "12");

    // The user's choice reaches the option; the default it sets on another
    // row shows in that row's list.
    lists[0]->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // test emits it.
    emit lists[0]->activated(0);
    TKEZData *options = data.GetObjectValue("GameOptions");
    // The option stores the ID of the value, 10, and not its row, 0. Co-op carries IsCoOpFlag, so
    // Skill moves from Hard to Easy, the value marked IsCoOpDefault.
    EXPECT_EQ(options->GetItem(0)->GetIntValue("SelectedValue"), 10);
    EXPECT_EQ(lists[1]->currentText(), "Easy");
}

} // namespace
} // namespace zul::test
