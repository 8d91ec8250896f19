// Game option rows: building them in the room editor and the room window,
// the choices written back into the option records, the saved choices file
// and the "Max Players" option.
#include "tests/core/rooms_fixture.h"

#include <fmt/printf.h>

using namespace zul;
using namespace zul::test;

namespace {

// Seven options: three choices (a mode with co-op and deathmatch values, a
// skill with a default for each, a map without either), a switch, a switch
// with a number, a switch with a number list, and a pair of choices.
const char *kOptions = R"({"GameOptions":[
 {"ID":1,"Name":"Mode","LabelText":"Game Mode","Type":1,"Values":[
   {"ID":10,"Name":"Co-op","IsCoOpFlag":true},
   {"ID":11,"Name":"Deathmatch","IsDeathmatchFlag":true,"IsDefault":true},
   {"ID":12,"Name":"Plain"}]},
 {"ID":2,"Name":"Skill","LabelText":"Skill","Type":1,"Values":[
   {"ID":20,"Name":"Easy","IsCoOpDefault":true},
   {"ID":21,"Name":"Hard","IsDeathmatchDefault":true,"IsDefault":true}]},
 {"ID":3,"Name":"Map","LabelText":"Map","Type":1,"Values":[
   {"ID":30,"Name":"E1M1","IsDefault":true},{"ID":31,"Name":"E1M2"}]},
 {"ID":4,"Name":"Monsters","LabelText":"Monsters","Type":2},
 {"ID":5,"Name":"TimeLimit","LabelText":"Time Limit","Type":3,"LowValue":1,"HighValue":120},
 {"ID":6,"Name":"FragLimit","LabelText":"Frag Limit","Type":4,"LowValue":5,"HighValue":9,"DefaultValue":7},
 {"ID":7,"Name":"Teams","LabelText":"Red team,Blue team","Type":5,"Values":[
   {"ID":70,"Name":"Marines","IsDefault":true},{"ID":71,"Name":"Imps"}]}]})";

TKEZData *Option(TKEZData &data, int index)
{
    // Points into the document rather than copying, so a check made after a pick sees what the
    // pick wrote. The index is the position from zero, not the "ID": index 0 is the option with ID
    // 1.
    return data.GetObjectValue("GameOptions")->GetItem(index);
}

// What the user does with a list: picks an item and the widget reports it.
void Pick(TGameRoomOptionControl &list, int index)
{
    // The index is set before the handler is called, because the handler reads the new choice from
    // the control it is given.
    list.ItemIndex = index;
    ASSERT_TRUE(list.OnChange);
    list.OnChange(list);
}

// Both numbers count from zero, and nth counts only the combo boxes of that row, so List(area, 6,
// 1) is the second list of the Teams pair. The check is EXPECT because ASSERT cannot be used in a
// function that returns a value.
TGameRoomOptionControl &List(TGameRoomOptionArea &area, int panel, int nth = 0)
{
    TGameRoomOptionControl *c = area.Panel(panel).FindControl(ockComboBox, nth);
    EXPECT_NE(c, nullptr);
    return *c;
}

class RoomOptionsTest : public RoomsTest {
protected:
    void SetUp() override
    {
        // The base set-up creates the client that the two steps after it work on.
        RoomsTest::SetUp();
        LoadGames();
        // The saved choices live in the account's folder.
        Login();
    }

    std::shared_ptr<TZULGameRoom> MakeRoom(const std::string &json)
    {
        TKEZData data(json);
        auto room = std::make_shared<TZULGameRoom>(data);
        // The client's room list and the caller share the same object, so a change made through
        // either is seen by both.
        client->GameRooms().Add(room);
        return room;
    }

    // The 7 is the account ID from AnswerLogin, and "doom" belongs to the rooms made with GameID
    // 5. A change to either test value has to be carried over here.
    std::string SavedFile() const { return dir.Path() + "/home/.zulclient/users/7/games/doom.saved_options.json"; }
};

} // namespace

TEST_F(RoomOptionsTest, EditorRowsTakeDefaultsAndACoOpChoiceMovesOtherModesToTheirDefaults)
{
    TKEZData data(kOptions);
    TGameRoomOptionArea area;
    area.Width = 300;
    // The window is told once, after every row is made.
    std::vector<int> told;
    area.OnChanged = [&](TGameRoomOptionArea &a) { told.push_back(a.PanelCount()); };
    // No room record, false and no window: this is how the editor asks for its rows. The room
    // window tests pass true and their form instead.
    client->CreateGameOptionControls(&data, nullptr, area, false, nullptr);

    ASSERT_EQ(area.PanelCount(), 7);
    std::vector<int> tops, heights;
    for (int i = 0; i < area.PanelCount(); ++i) {
        tops.push_back(area.Panel(i).Top);
        heights.push_back(area.Panel(i).Height);
        EXPECT_EQ(area.Panel(i).Option(), Option(data, i));
        // The link runs both ways: the row points to its option record, and the record keeps the
        // address of the row as an integer under "Panel". Rows and records therefore depend on
        // each other staying in place.
        EXPECT_EQ(Option(data, i)->GetInt64Value("Panel"), reinterpret_cast<intptr_t>(&area.Panel(i)));
    }
    // Each top is the previous top plus that row's height plus a gap of 2: 84 + 40 + 2 = 126, then
    // 126 + 24 + 2 = 152. Rows with choice lists (types 1 and 5) are 40 high, the others 24.
    EXPECT_EQ(tops, (std::vector<int>{0, 42, 84, 126, 152, 178, 204}));
    EXPECT_EQ(heights, (std::vector<int>{40, 40, 40, 24, 24, 24, 40}));
    EXPECT_EQ(area.Height, 0) << "the editor's area keeps its height";
    EXPECT_EQ(told, std::vector<int>{7});

    // Defaults are chosen and written back.
    EXPECT_EQ(Option(data, 0)->GetIntValue("SelectedValue"), 11);
    EXPECT_EQ(Option(data, 1)->GetIntValue("SelectedValue"), 21);
    EXPECT_EQ(Option(data, 2)->GetIntValue("SelectedValue"), 30);
    EXPECT_FALSE(Option(data, 3)->GetBoolValue("Selected"));
    EXPECT_EQ(Option(data, 5)->GetIntValue("SelectedValue"), 7);
    // The list runs from LowValue 5 to HighValue 9, and DefaultValue picks the entry by its
    // number, not by its position.
    EXPECT_EQ(List(area, 5).SelectedText(), "7");
    // Both lists of a pair are filled from the same values, so both start at the one marked
    // IsDefault, each under a key of its own.
    EXPECT_EQ(Option(data, 6)->GetIntValue("SelectedValue1"), 70);
    EXPECT_EQ(Option(data, 6)->GetIntValue("SelectedValue2"), 70);
    // The pair's captions and the halves of the panel.
    EXPECT_EQ(area.Panel(6).FindControl(ockLabel, 1)->Caption, "Blue team");
    // The second half starts at 153 and is 147 wide, which ends exactly at the area's width of
    // 300.
    EXPECT_EQ(List(area, 6, 1).Left, 153);
    EXPECT_EQ(List(area, 6, 1).Width, 147);

    // Co-op moves the skill to its co-op default; the map has none.
    Pick(List(area, 0), 0);
    EXPECT_EQ(Option(data, 0)->GetIntValue("SelectedValue"), 10);
    EXPECT_EQ(Option(data, 1)->GetIntValue("SelectedValue"), 20);
    // The visible list has to follow the record: Easy, value 20, is the first entry.
    EXPECT_EQ(List(area, 1).ItemIndex, 0);
    EXPECT_EQ(Option(data, 2)->GetIntValue("SelectedValue"), 30);
    // A value with neither flag changes nothing elsewhere; deathmatch does.
    Pick(List(area, 0), 2);
    // Picking "Plain" leaves the skill at 20, where co-op had put it; it does not fall back to the
    // IsDefault value 21.
    EXPECT_EQ(Option(data, 1)->GetIntValue("SelectedValue"), 20);
    Pick(List(area, 0), 1);
    EXPECT_EQ(Option(data, 1)->GetIntValue("SelectedValue"), 21);
    // The second list of the pair writes only its own key.
    Pick(List(area, 6, 1), 1);
    EXPECT_EQ(Option(data, 6)->GetIntValue("SelectedValue1"), 70);
    EXPECT_EQ(Option(data, 6)->GetIntValue("SelectedValue2"), 71);

    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/home/.zulclient/users/7/games")) << "the editor saves nothing";
}

TEST_F(RoomOptionsTest, EditorShowsTheEditedRoomsValuesAndEditsStoreTheirText)
{
    TKEZData data(kOptions);
    // The room's records carry no option IDs and are found by label: "Time Limit" matches the
    // LabelText, while that option's Name is "TimeLimit". A choice is likewise found by the name
    // of its value.
    TKEZData roomData(R"([{"Name":"map","Type":1,"ValueName":"e1m2"},{"Name":"Monsters","Type":2,"Selected":true},
        {"Name":"Time Limit","Type":3,"Selected":true,"Value":12},{"Name":"Frag Limit","Type":4,"Selected":true,"Value":8}])");
    TGameRoomOptionArea area;
    area.Width = 300;
    // Five pixels for each character replaces real font measuring, so the widths expected below
    // can be worked out by hand.
    area.TextWidth = [](const std::string &s) { return static_cast<int>(s.size()) * 5; };
    client->CreateGameOptionControls(&data, &roomData, area, false, nullptr);

    EXPECT_EQ(Option(data, 2)->GetIntValue("SelectedValue"), 31) << "names match without regard to case";
    TGameRoomOptionControl *monsters = area.Panel(3).FindControl(ockCheckBox);
    ASSERT_NE(monsters, nullptr);
    EXPECT_TRUE(monsters->Checked);
    EXPECT_TRUE(Option(data, 3)->GetBoolValue("Selected"));
    // "Monsters" has 8 characters, so its text takes 40 pixels and the box is 97 + 40 + 6 = 143
    // wide.
    EXPECT_EQ(monsters->Width, 97 + 8 * 5 + 6);

    TGameRoomOptionControl *box = area.Panel(4).FindControl(ockCheckBox);
    TGameRoomOptionControl *edit = area.Panel(4).FindControl(ockEdit);
    TGameRoomOptionControl *range = area.Panel(4).FindControl(ockLabel);
    ASSERT_TRUE(box && edit && range);
    EXPECT_TRUE(box->Checked);
    EXPECT_EQ(edit->Text, "12");
    // The room gives the number 12, but for a number edit the option record holds the text of the
    // edit, so it is compared as a string.
    EXPECT_EQ(Option(data, 4)->GetStringValue("SelectedValue"), "12");
    // Three characters are enough for the highest value, 120.
    EXPECT_EQ(edit->MaxLength, 3);
    EXPECT_EQ(edit->Left, box->Right() + 4);
    EXPECT_EQ(range->Caption, "[1-120]");
    EXPECT_EQ(List(area, 5).SelectedText(), "8");
    EXPECT_EQ(Option(data, 5)->GetIntValue("SelectedValue"), 8);

    // The user's edits and clicks; a number edit keeps only digits of what
    // reaches it, within its length.
    struct {
        const char *typed, *kept;
    } edits[] = {{"1a2", "12"}, {"x", ""}, {" 7 ", "7"}, {"-5", "5"}, {"12345", "123"}};
    // Digits are kept from the left up to three, so "12345" becomes "123", and a minus sign is
    // dropped like any other character. Only the length is limited at this point: 123 is kept
    // although the range ends at 120.
    for (const auto &e : edits) {
        edit->Text = e.typed;
        edit->OnChange(*edit);
        EXPECT_EQ(edit->Text, e.kept) << e.typed;
        EXPECT_EQ(Option(data, 4)->GetStringValue("SelectedValue"), e.kept) << e.typed;
    }
    edit->Text = "";
    edit->OnChange(*edit);
    // Clearing the edit stores an empty text instead of removing the key, so an emptied value can
    // be told from one never set.
    EXPECT_TRUE(Option(data, 4)->KeyExists("SelectedValue"));
    EXPECT_EQ(Option(data, 4)->GetStringValue("SelectedValue"), "");
    monsters->Checked = false;
    monsters->OnChange(*monsters);
    EXPECT_FALSE(Option(data, 3)->GetBoolValue("Selected"));
}

TEST_F(RoomOptionsTest, RoomWindowSavesChoicesAndTheNextRoomOfTheGameStartsWithThem)
{
    // An entry for an option this game does not offer now. It has to survive the saves below,
    // which shows that they add to the file rather than replace it.
    WriteText(SavedFile(), R"({"99":{"SelectedValue":1}})");
    auto room = MakeRoom(R"({"ID":"r1","GameID":5})");
    TKEZData data(kOptions);
    {
        TFakeRoomWindow form;
        form.GameRoom = room;
        form.OptionsPanel.Width = 300;
        client->CreateGameOptionControls(&data, nullptr, form.OptionsPanel, true, &form);
        TGameRoomOptionArea &area = form.OptionsPanel;
        // The sum is 235: a margin of 3, four rows of 40 and three of 24. Here the area takes its
        // height from its rows, while the editor's area keeps its own.
        EXPECT_EQ(area.Height, 3 + 40 + 40 + 40 + 24 + 24 + 24 + 40);

        Pick(List(area, 2), 1);    // map E1M2
        Pick(List(area, 5), 4);    // frag limit 9
        Pick(List(area, 6, 1), 1); // second team: Imps
        Pick(List(area, 0), 0);    // co-op: skill moves to Easy, unsaved
        EXPECT_EQ(Option(data, 1)->GetIntValue("SelectedValue"), 20);
    }
    const std::string saved = ReadText(SavedFile());
    // Entries are keyed by option ID and stand in the order of the picks: 3, 6, 7, 1. Option 2 is
    // missing because the skill moved only as a result of the co-op pick, and option 7 holds just
    // the key of the list that was changed.
    EXPECT_EQ(saved, R"({"99":{"SelectedValue":1},"3":{"SelectedValue":31},"6":{"SelectedValue":9},)"
                     R"("7":{"SelectedValue2":71},"1":{"SelectedValue":10}})");

    // The next room of the game starts with the saved choices.
    TKEZData again(kOptions);
    TFakeRoomWindow form;
    form.GameRoom = room;
    // The options are parsed afresh because the first document already holds the choices. What is
    // read below can then come only from the saved file or from the defaults.
    client->CreateGameOptionControls(&again, nullptr, form.OptionsPanel, true, &form);
    EXPECT_EQ(Option(again, 0)->GetIntValue("SelectedValue"), 10);
    // Restoring the saved co-op mode does not act like picking it. The skill therefore starts at
    // its IsDefault value 21, although a pick of co-op would move it to 20.
    EXPECT_EQ(Option(again, 1)->GetIntValue("SelectedValue"), 21) << "a default set by co-op was not saved";
    EXPECT_EQ(Option(again, 2)->GetIntValue("SelectedValue"), 31);
    EXPECT_EQ(Option(again, 6)->GetIntValue("SelectedValue1"), 70);
    EXPECT_EQ(Option(again, 6)->GetIntValue("SelectedValue2"), 71);
}

TEST_F(RoomOptionsTest, RoomWindowWithoutOptionsStaysThreePixelsHighWithoutColours)
{
    auto room = MakeRoom(R"({"ID":"r1","GameID":5})");
    TFakeRoomWindow form;
    form.GameRoom = room;
    // A height that no row layout here would give, so the 3 checked below must have been set by
    // the call.
    form.OptionsPanel.Height = 200;
    // The window is told of its empty area, with no rows to colour.
    std::vector<int> told;
    form.OptionsPanel.OnChanged = [&](TGameRoomOptionArea &a) { told.push_back(a.PanelCount()); };
    TKEZData empty(R"({"GameOptions":[]})");
    client->CreateGameOptionControls(&empty, nullptr, form.OptionsPanel, true, &form);
    EXPECT_EQ(form.OptionsPanel.Height, 3);
    EXPECT_EQ(form.OptionsPanel.PanelCount(), 0);
    EXPECT_EQ(told, std::vector<int>{0});
    // A null document is not the same as an empty list: the empty list above reset the area and
    // reported it, while null brings no second report.
    client->CreateGameOptionControls(nullptr, nullptr, form.OptionsPanel, true, &form);
    EXPECT_EQ(told, std::vector<int>{0}) << "no options list: the area is left alone";
}

TEST_F(RoomOptionsTest, MaxPlayersOptionFollowsTheRoom)
{
    struct {
        const char *what;
        int maxNodes, tempMaxNodes;
        bool mustWait, allowChange;
        const char *creator;
        // The list starts at 2 players, so a maximum of 8 gives 8 - 2 + 1 = 7 values.
        int values;        // 0: no option
        int defaultValue;  // the value marked IsDefault
        bool disabled;
    } cases[] = {
        {"temporary maximum preselected", 8, 4, true, false, "zoe", 7, 4, false},
        {"no temporary maximum: the maximum", 8, 0, true, false, "Zoe", 7, 8, false},
        {"not the creator, no changes allowed", 8, 4, true, false, "Kai", 7, 4, true},
        {"not the creator, changes allowed", 8, 4, true, true, "Kai", 7, 4, false},
        {"temporary maximum out of range", 8, 10, true, false, "Zoe", 7, 8, false},
        {"a maximum of 2 has no option", 2, 0, true, false, "Zoe", 0, 0, false},
        {"a room that does not wait", 8, 4, false, false, "Zoe", 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The count of rooms so far goes into the ID, so each round adds a room of its own rather
        // than repeating an ID.
        auto room = MakeRoom(fmt::sprintf(
            R"({"ID":"r%d","GameID":8,"MaxNodes":%d,"TempMaxNodes":%d,"MustWaitForMaxNodes":%s,"AllowMaxNodesChange":%s,"Creator":"%s"})",
            client->GameRooms().Count(), c.maxNodes, c.tempMaxNodes, c.mustWait ? "true" : "false",
            c.allowChange ? "true" : "false", c.creator));
        // An option that is already there shows that only the "Max Players" entry is added,
        // replaced or left out, and that it goes to the end of the list.
        room->NeedData().SetAsJSON(R"({"GameOptions":[{"ID":1,"Name":"Map","Type":1}]})");
        client->SetTempMaxNodesGameRoomOption(*room);
        client->SetTempMaxNodesGameRoomOption(*room); // replaced, not added twice
        TKEZData *options = room->Data()->GetObjectValue("GameOptions");
        if (c.values == 0) {
            EXPECT_EQ(options->Count(), 1);
            continue;
        }
        ASSERT_EQ(options->Count(), 2);
        TKEZData *max = options->GetItem(1);
        EXPECT_EQ(max->GetStringValue("LabelText"), "Max Players");
        EXPECT_TRUE(max->GetBoolValue("DoNotSend"));
        EXPECT_FALSE(max->KeyExists("ID"));
        // Disabled needs both conditions: the user is not the creator and the room does not allow
        // changes. The creator's name is compared without regard to case, so "zoe" and "Zoe" both
        // count as the logged-in user.
        EXPECT_EQ(max->GetBoolValue("Disabled"), c.disabled);
        TKEZData *values = max->GetObjectValue("Values");
        ASSERT_EQ(values->Count(), c.values);
        EXPECT_EQ(values->GetItem(0)->GetStringValue("Name"), "2");
        // Marks are counted as well as read, because a second value marked IsDefault would
        // otherwise go unnoticed. The value's "ID" is the number of players itself, so a temporary
        // maximum of 10 in a room for 8 must give 8.
        int marked = 0, markedValue = 0;
        for (int i = 0; i < values->Count(); ++i)
            if (values->GetItem(i)->GetBoolValue("IsDefault")) {
                ++marked;
                markedValue = values->GetItem(i)->GetIntValue("ID");
            }
        EXPECT_EQ(marked, 1);
        EXPECT_EQ(markedValue, c.defaultValue);
    }

    // A maximum that drops to 2 removes the option it had.
    auto room = MakeRoom(R"({"ID":"shrink","GameID":8,"MaxNodes":4,"MustWaitForMaxNodes":true})");
    client->SetTempMaxNodesGameRoomOption(*room);
    // This room came without any options, so the call also had to create the list.
    ASSERT_EQ(room->Data()->GetObjectValue("GameOptions")->Count(), 1);
    TKEZData shrunk(R"({"ID":"shrink","GameID":8,"MaxNodes":2,"MustWaitForMaxNodes":true})");
    room->Update(shrunk);
    client->SetTempMaxNodesGameRoomOption(*room);
    EXPECT_EQ(room->Data()->GetObjectValue("GameOptions")->Count(), 0);
}

TEST_F(RoomOptionsTest, ChangingMaxPlayersInTheRoomWindowTellsTheService)
{
    auto room = MakeRoom(R"({"ID":"r7","GameID":5,"MaxNodes":6,"TempMaxNodes":4,"MustWaitForMaxNodes":true,"Creator":"Kai"})");
    TFakeRoomWindow form;
    form.GameRoom = room;
    room->SetRoomForm(&form);
    // Has to come before the rows are built, since they are made from the options in the room's
    // data at that moment.
    client->SetTempMaxNodesGameRoomOption(*room);
    client->CreateGameOptionControls(room->Data(), nullptr, form.OptionsPanel, true, &form);

    ASSERT_NE(form.TempMaxPlayers, nullptr);
    TGameRoomOptionControl &list = *form.TempMaxPlayers;
    EXPECT_FALSE(list.Enabled) << "only the creator may change it here";
    EXPECT_EQ(list.Hint, "r7");
    EXPECT_EQ(list.SelectedText(), "4");

    // Entry 1 is 3 because the list starts at 2. Pick calls the handler directly, so the disabled
    // state checked above does not stop it.
    Pick(list, 1); // 3 players
    EXPECT_EQ(form.Chat, (std::vector<std::string>{"Changing max players..."}));
    // Checked as soon as Pick returns, with no message pumping, so the request must be made within
    // the handler.
    ASSERT_EQ(CallsTo("/api/zul/gameroom/updateTempMaxNodes").size(), 1u);
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).GetIntValue("TempMaxNodes"), 3);
    // The option has no "ID": its choice is saved under "0".
    const std::string saved = dir.Path() + "/home/.zulclient/users/7/games/doom.saved_options.json";
    EXPECT_EQ(ReadText(saved), R"({"0":{"SelectedValue":3}})");
    Pick(list, 1); // 3 again: now the room's own maximum, nothing sent
    EXPECT_EQ(CallsTo("/api/zul/gameroom/updateTempMaxNodes").size(), 1u);

    // The next room's list shows that room's own maximum, not the choice
    // saved in this one.
    {
        auto next = MakeRoom(R"({"ID":"r8","GameID":5,"MaxNodes":8,"TempMaxNodes":6,"MustWaitForMaxNodes":true,)"
                             R"("Creator":"Kai"})");
        TFakeRoomWindow nextForm;
        nextForm.GameRoom = next;
        next->SetRoomForm(&nextForm);
        client->SetTempMaxNodesGameRoomOption(*next);
        client->CreateGameOptionControls(next->Data(), nullptr, nextForm.OptionsPanel, true, &nextForm);
        ASSERT_NE(nextForm.TempMaxPlayers, nullptr);
        // Both rooms are of the same game, so the saved choice of 3 was there to be found; the 6
        // comes from this room's TempMaxNodes.
        EXPECT_EQ(nextForm.TempMaxPlayers->SelectedText(), "6");
        // The room stays in the client's list after this block, but nextForm does not, so the
        // room's pointer to it has to be cleared first.
        next->SetRoomForm(nullptr);
    }

    // Rebuilding drops the window's reference to the old list.
    client->SetTempMaxNodesGameRoomOption(*room);
    // Replacing the option removes the record that the row was built from. The row itself stays
    // until the controls are built again, so both the window's pointer and the row's link must be
    // cleared, or a later change would reach a removed record.
    EXPECT_EQ(form.TempMaxPlayers, nullptr);
    EXPECT_EQ(form.OptionsPanel.Panel(0).Option(), nullptr) << "the old row no longer refers to the removed option";
}
