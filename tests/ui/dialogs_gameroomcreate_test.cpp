// The game room editor as a Qt form against the stand-in service: the
// player maximum, server, voice and flag rules of page "Setup", the room
// record sent on OK (created and edited), a refused OK, and the add-on
// selection of page "Add-Ons".
#include "tests/core/rooms_fixture.h"
#include "tests/ui/qt_test_app.h"
#include "ui/colors.h"
#include "ui/dialogs/gameroomcreate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <deque>

using namespace zul;
using namespace zul::test;

namespace {

// Doom: up to 40 players, add-ons with a 3-file limit. Duke waits for its
// player maximum. Solo has one player. Quake takes one add-on only.
// Heretic takes one WAD file. Hexen has game options.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":20,"Name":"Doom","MaxNodes":40,"HasMods":true,"ModFileLimit":3},)"
    R"({"ID":21,"Name":"Duke","MaxNodes":4,"MustWaitForMaxNodes":true},)"
    R"({"ID":22,"Name":"Solo","MaxNodes":1},)"
    R"({"ID":23,"Name":"Quake","MaxNodes":8,"HasMods":true,"ModFolderDrive":"1"},)"
    R"({"ID":24,"Name":"Heretic","MaxNodes":8,"HasMods":true,"ModFileExtensionLimits":"WAD=1"},)"
    R"({"ID":25,"Name":"Hexen","MaxNodes":4,"HasOptions":true,"OptionsFilename":"hexen"}]})";

const std::string kServers = R"({"RequestDateTime":45000.25,"Servers":[{"ID":"s1","Name":"Relay 1","Online":true},)"
                             R"({"ID":"s2","Name":"Relay 2","Online":true}]})";

// s1 is the user's own, with voice up to codec 2 quality 3 and a password;
// s2 has no voice.
const std::string kAvailable =
    R"("LocalServer":{"Enabled":true},"Servers":[)"
    R"({"ID":"s1","Name":"Relay 1","CountryCode":"DE","IsOwner":true,"HasPassword":true,)"
    R"("AllowAudioChat":true,"MaxCodecID":2,"MaxCodecQualityID":3},)"
    R"({"ID":"s2","Name":"Relay 2","CountryCode":"XX"}])";

// A quality has an ID, which the room record carries, and a Value, which the drop-down shows: Opus
// quality 3 reads 7 and runs at 24000. Opus quality 4 lies above the maximum of s1, and codec 4
// lies above what the user's own machine takes, so the tests can see both lists being cut off.
const std::string kCodecs =
    R"({"AudioChatCodecs":[)"
    R"({"ID":1,"Name":"Speex","Qualities":[{"ID":1,"Value":1,"Bitrate":8000},{"ID":2,"Value":4,"Bitrate":12000}]},)"
    R"({"ID":2,"Name":"Opus","Qualities":[{"ID":1,"Value":1,"Bitrate":8000},{"ID":2,"Value":4,"Bitrate":12000},)"
    R"({"ID":3,"Value":7,"Bitrate":24000},{"ID":4,"Value":10,"Bitrate":48000}]},)"
    R"({"ID":3,"Name":"Opus Music","Qualities":[{"ID":11,"Value":5,"Bitrate":16000}]},)"
    R"({"ID":4,"Name":"Other","Qualities":[{"ID":1,"Value":1,"Bitrate":1000}]}]})";

// Opens the editor on a client that already knows its games, servers, countries and codecs.
// Messages the form raises through OnMessage end up in client->Script.Boxes, and what it sends is
// read back from svc, so a test can check both sides of a click.
class RoomEditorTest : public RoomsTest {
protected:
    void SetUp() override
    {
        RoomsTest::SetUp();
        LoadGames(kGames);
        LoadServers(kServers);
        WriteText(dir.File("countries.json"), R"({"Countries":[{"ID":276,"Name":"Germany","Code":"DE"}]})");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with half
        // of its data loaded.
        ASSERT_TRUE(client->getCountries(dir.File("countries.json")));
        WriteText(dir.File("codecs.json"), kCodecs);
        ASSERT_TRUE(client->getAudioChatCodecs(dir.File("codecs.json")));
        Login();
        svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers", ZulOk(kAvailable));
        // The game has no add-ons unless a test sets another answer before it opens the form.
        svc.AnswerJSON("GET", "/api/zul/gamecustomobjects", ZulOk(R"("Custom":[])"));
        // New rooms therefore start with voice on, which is why Relay 2 is missing from the server
        // list until a test turns voice off.
        client->Config().DefaultAllowAudioChatOn = true;
    }

    // Opens the form for a new room of gameId, where 0 means no game, or for editing room. The
    // argument that does not belong to the mode is ignored. The message handler goes in first, so
    // that it also catches what is raised while the form is being filled.
    std::unique_ptr<TGameRoomCreateForm> Open(TDataMode mode, int gameId = 0,
                                              const std::shared_ptr<TZULGameRoom> &room = nullptr)
    {
        auto form = std::make_unique<TGameRoomCreateForm>(*client);
        form->OnMessage = [this](const std::string &msg, TZULMsgDlgType type) {
            // Information and errors need no answer: they are recorded with a prefix that tells
            // them apart, and the handler returns true.
            if (type != mtConfirmation) {
                client->Script.Boxes.push_back((type == mtError ? "error: " : "info: ") + msg);
                return true;
            }
            client->Script.Boxes.push_back("ask: " + msg);
            // A question takes the next scripted answer off the queue. With an empty queue the
            // answer is no, so a test has to allow an action such as a deletion explicitly.
            bool yes = !client->Script.Answers.empty() && client->Script.Answers.front();
            if (!client->Script.Answers.empty())
                client->Script.Answers.pop_front();
            return yes;
        };
        std::vector<std::shared_ptr<TZULGame>> games;
        for (int id : {20, 21, 22, 23, 24, 25})
            games.push_back(client->getGameObject(id));
        // The mode and the games are set before the selection, which is one of these games or a
        // room that refers to one.
        form->SetDataMode(mode);
        form->SetGames(games);
        if (mode == dmAdd)
            form->SetSelectedGame(gameId ? client->getGameObject(gameId) : nullptr);
        else
            form->SetGameRoom(room);
        return form;
    }
    // What the user does: picks an entry of a drop-down, or clicks a box.
    static void Pick(TGameRoomCreateForm &f, const char *name, int index)
    {
        QComboBox *combo = f.Get<QComboBox>(name);
        // A failed ASSERT leaves this helper alone, and the calling test carries on. The name in
        // the message tells which control was not found.
        ASSERT_NE(combo, nullptr) << name;
        combo->setCurrentIndex(index);
        // Setting the index does not emit activated, the signal Qt sends for a choice by the user,
        // so it is emitted by hand.
        emit combo->activated(index);
    }
    // Finds the entry by its text, so that a test does not depend on row numbers. A missing entry
    // fails here and never reaches Pick as index -1.
    static void PickText(TGameRoomCreateForm &f, const char *name, const std::string &text)
    {
        int index = f.Get<QComboBox>(name)->findText(QString::fromStdString(text));
        ASSERT_GE(index, 0) << name << " has no " << text;
        Pick(f, name, index);
    }
    // A disabled button ignores click(), as it would the mouse, so the control has to be enabled
    // for this to have an effect. On a check box each call toggles the tick.
    static void Click(TGameRoomCreateForm &f, const char *name) { f.Get<QAbstractButton>(name)->click(); }
    static std::vector<std::string> Texts(const TGameRoomCreateForm &f, const char *name)
    {
        std::vector<std::string> out;
        for (const TZULViewItem &i : f.Items(name))
            out.push_back(i.Text);
        return out;
    }
    // Searches from the newest request back, so a body sent earlier to the same path does not hide
    // the latest. If there is none, the test is marked as failed and goes on with an empty
    // document.
    TKEZData LastBody(const std::string &method, const std::string &path) const
    {
        const auto requests = svc.Requests();
        // Both iterators have to come from the same list, hence the one local copy.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->Method == method && it->Path == path)
                return TKEZData(it->Body);
        ADD_FAILURE() << "no " << method << " " << path;
        return TKEZData();
    }
    // Hands out the list itself, so that a test running several cases can clear it between them.
    std::vector<std::string> &Boxes() { return client->Script.Boxes; }
};

TEST_F(RoomEditorTest, CreatingARoomOnAListedServerWithVoiceSendsTheWholeRecord)
{
    client->Config().GameRoomLobbyAnnounce = true;
    auto f = Open(dmAdd, 20);
    EXPECT_EQ(f->windowTitle(), "Create Game Room");
    EXPECT_EQ(f->Text("RoomName"), "Zoe's Room");
    EXPECT_TRUE(f->Checked("GameRoomLobbyAnnounce"));
    // The choices run from 2 up to Doom's 40, which makes 39 entries.
    EXPECT_EQ(f->Items("MaxPlayers").size(), 39u);
    // No maximum is preselected. Until one is chosen the servers stay hidden and OK stays off.
    EXPECT_EQ(f->ItemIndex("MaxPlayers"), -1);
    EXPECT_FALSE(f->Visible("Servers"));
    EXPECT_FALSE(f->Enabled("btnOk"));
    EXPECT_TRUE(f->Visible("tsAddOns"));
    EXPECT_FALSE(f->Visible("tsOptions"));

    // Choosing the maximum is what makes the form ask for the servers.
    PickText(*f, "MaxPlayers", "4");
    EXPECT_TRUE(f->Visible("Servers"));
    // Voice is on: the server without voice is not offered; the user's own
    // machine comes last.
    EXPECT_EQ(Texts(*f, "Servers"), (std::vector<std::string>{"Relay 1 - [Germany / -1]", "I will be the server"}));
    EXPECT_EQ(f->ItemIndex("Servers"), -1);
    EXPECT_FALSE(f->Enabled("btnOk"));

    PickText(*f, "Servers", "Relay 1 - [Germany / -1]");
    EXPECT_TRUE(f->Visible("ServerOptionsPanel"));
    EXPECT_TRUE(f->Enabled("MakePermanent"));
    EXPECT_TRUE(f->Enabled("AllowFriends"));
    // Codecs up to the server's maximum, the last chosen; its qualities up
    // to the server's maximum quality.
    EXPECT_EQ(Texts(*f, "ACCodecs"), (std::vector<std::string>{"Speex", "Opus"}));
    EXPECT_EQ(f->Text("ACCodecs"), "Opus");
    EXPECT_EQ(Texts(*f, "ACCodecQualities"), (std::vector<std::string>{"1", "4", "7"}));
    // The label follows the chosen quality: Opus quality 3 has a bit rate of 24000, shown with a
    // thousands separator.
    EXPECT_EQ(f->Text("ACBitRateLabel"), "24,000 bps");
    EXPECT_TRUE(f->Visible("ACCodecs"));
    // A server with a password keeps the room's own password closed.
    EXPECT_FALSE(f->Enabled("PrivateBox"));
    EXPECT_TRUE(f->Enabled("btnOk"));

    // The POST is answered with the new ID alone, and the GET supplies the record for it. Both
    // answers have to be in place before OK is clicked.
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulOk(R"("ID":"new-1")"));
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(R"("ID":"new-1","Name":"Zoe's Room","GameID":20)"));
    f->ClickOk();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    ASSERT_NE(f->GameRoom(), nullptr);
    EXPECT_EQ(f->GameRoom()->ID(), "new-1");
    TKEZData body = LastBody("POST", "/api/zul/gameroom");
    EXPECT_EQ(body.GetStringValue("Name"), "Zoe's Room");
    EXPECT_EQ(body.GetIntValue("GameID"), 20);
    EXPECT_EQ(body.GetIntValue("MaxNodes"), 4);
    EXPECT_EQ(body.GetStringValue("ServerID"), "s1");
    EXPECT_TRUE(body.GetBoolValue("AllowAudioChat"));
    EXPECT_EQ(body.GetIntValue("AudioChatCodecID"), 2);
    // The record carries the quality's ID, 3, where the drop-down shows its value, 7.
    EXPECT_EQ(body.GetIntValue("AudioChatCodecQualityID"), 3);
    EXPECT_TRUE(body.GetBoolValue("AnnounceToLobby"));
    EXPECT_FALSE(body.GetBoolValue("IsP2P"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RoomEditorTest, ARefusedRoomKeepsTheDialogOpenWithEveryValue)
{
    auto f = Open(dmAdd, 20);
    f->SetText("RoomName", "Frag Fest");
    PickText(*f, "MaxPlayers", "8");
    // A peer-to-peer room needs no server from the list, so OK can be clicked without choosing
    // one.
    Click(*f, "IsP2P");
    f->SetText("Password", "secret");
    f->Edit().PasswordChange();
    // The refusal comes from the service and not from a check in the form: the POST is sent, and
    // its error text is shown as it stands.
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulFail(2100, "Room name is taken."));
    f->ClickOk();
    EXPECT_NE(f->result(), QDialog::Accepted);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"error: Room name is taken."}));
    EXPECT_EQ(f->Text("RoomName"), "Frag Fest");
    EXPECT_EQ(f->Text("MaxPlayers"), "8");
    EXPECT_TRUE(f->Checked("IsP2P"));
    EXPECT_EQ(f->Text("Password"), "secret");
    EXPECT_TRUE(f->Enabled("btnOk"));
    TKEZData body = LastBody("POST", "/api/zul/gameroom");
    // A peer-to-peer room is marked by the fixed text p2p in place of a server's ID.
    EXPECT_EQ(body.GetStringValue("ServerID"), "p2p");
    EXPECT_EQ(body.GetStringValue("Password"), "secret");
}

TEST_F(RoomEditorTest, PlayerMaximumDecidesWhatThePlayersCanHave)
{
    // One player: nothing to choose, OK stays off.
    auto solo = Open(dmAdd, 22);
    // Choices start at 2, so a maximum of 1 leaves the list empty. OK waits for a choice and
    // cannot come on.
    EXPECT_TRUE(solo->Items("MaxPlayers").empty());
    EXPECT_FALSE(solo->Enabled("btnOk"));

    // Above 32 players: no peer-to-peer relay, and no voice on the user's
    // own machine.
    auto f = Open(dmAdd, 20);
    PickText(*f, "MaxPlayers", "8");
    // Voice was on by default; turning on the relay unticks it and closes the server list, as the
    // next checks show.
    Click(*f, "IsP2P");
    EXPECT_TRUE(f->Checked("IsP2P"));
    EXPECT_FALSE(f->Enabled("Servers"));
    EXPECT_FALSE(f->Checked("AllowAC"));
    // 33 is the first value past the limit. The box is not just closed but also unticked, and the
    // server list opens again.
    PickText(*f, "MaxPlayers", "33");
    EXPECT_FALSE(f->Enabled("IsP2P"));
    EXPECT_FALSE(f->Checked("IsP2P"));
    EXPECT_TRUE(f->Enabled("Servers"));
    // Without voice both servers are offered.
    EXPECT_EQ(f->Items("Servers").size(), 3u);
    // With voice on again, choosing the user's own machine for 33 players breaks the limit of 32.
    Click(*f, "AllowAC");
    PickText(*f, "Servers", "I will be the server");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"info: Local server using audio chat must be setup for 32 or less players."}));
    // The refused choice is taken back to no server at all, so the server's options stay hidden
    // and OK stays off.
    EXPECT_EQ(f->ItemIndex("Servers"), -1);
    EXPECT_FALSE(f->Visible("ServerOptionsPanel"));
    EXPECT_FALSE(f->Enabled("btnOk"));

    // Up to 32 the own machine takes voice with the codecs up to 3.
    PickText(*f, "MaxPlayers", "32");
    PickText(*f, "Servers", "I will be the server");
    EXPECT_EQ(Texts(*f, "ACCodecs"), (std::vector<std::string>{"Speex", "Opus", "Opus Music"}));
    // Opus Music is the last codec allowed and so the one chosen. Its single quality gives the
    // 16000.
    EXPECT_EQ(f->Text("ACBitRateLabel"), "16,000 bps");
    // The own machine has no password of its own, unlike s1, so the room may have one.
    // MakePermanent, which is open on s1, is closed here.
    EXPECT_TRUE(f->Enabled("PrivateBox"));
    EXPECT_FALSE(f->Enabled("MakePermanent"));
    EXPECT_TRUE(f->Enabled("btnOk"));
}

TEST_F(RoomEditorTest, NoServersClearsThePlayerMaximumAndAFailedFetchKeepsTheList)
{
    auto f = Open(dmAdd, 20);
    PickText(*f, "MaxPlayers", "4");
    PickText(*f, "Servers", "Relay 1 - [Germany / -1]");
    ASSERT_TRUE(f->Enabled("btnOk"));

    // This answer stands in for a service that is down while the user changes the maximum from 4
    // to 5. The two entries fetched before stay in the list.
    svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers", ZulFail(500, "down"));
    PickText(*f, "MaxPlayers", "5");
    EXPECT_EQ(f->Items("Servers").size(), 2u);

    // This time the fetch succeeds but offers nothing, not even the user's own machine, since
    // LocalServer is absent. That is a different case from the failure above.
    svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers", ZulOk(R"("Servers":[])"));
    // Changing the voice box asks for the servers again, as a new maximum does.
    Click(*f, "AllowAC");
    // The list holds this one message, so the failed fetch before it raised no box.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"error: No servers available at this time."}));
    // The maximum is cleared along with the servers, so the user has to choose it again, which
    // starts a new fetch. CurrentMaxPlayers gives 0 for no choice.
    EXPECT_EQ(f->ItemIndex("MaxPlayers"), -1);
    EXPECT_EQ(f->Edit().CurrentMaxPlayers(), 0);
    EXPECT_FALSE(f->Enabled("btnOk"));
}

TEST_F(RoomEditorTest, RoomFlagsAndThePrivateBoxFollowEachOther)
{
    // Duke waits for its player maximum: auto launch is offered.
    auto f = Open(dmAdd, 21);
    PickText(*f, "MaxPlayers", "4");
    // s1 belongs to the user, which opens MakePermanent; the clicks below would do nothing on a
    // closed box.
    PickText(*f, "Servers", "Relay 1 - [Germany / -1]");
    EXPECT_TRUE(f->Checked("AutoLaunch"));
    EXPECT_FALSE(f->Enabled("AllowMaxNodesChange"));

    // A permanent room excludes auto launch: that box is unticked and closed, and changing the
    // maximum is ticked in its place.
    Click(*f, "MakePermanent");
    EXPECT_FALSE(f->Enabled("AutoLaunch"));
    EXPECT_FALSE(f->Checked("AutoLaunch"));
    EXPECT_TRUE(f->Checked("AllowMaxNodesChange"));
    // Taking the flag back opens both boxes but does not bring back the tick of AutoLaunch, so the
    // next click on it turns it on.
    Click(*f, "MakePermanent");
    EXPECT_TRUE(f->Enabled("AutoLaunch"));
    EXPECT_TRUE(f->Enabled("AllowMaxNodesChange"));
    Click(*f, "AutoLaunch");
    EXPECT_TRUE(f->Checked("AutoLaunch"));
    // Auto launch and a changeable maximum exclude each other, so the tick left over from the
    // permanent room goes as well.
    EXPECT_FALSE(f->Enabled("AllowMaxNodesChange"));
    EXPECT_FALSE(f->Checked("AllowMaxNodesChange"));

    // A peer-to-peer room opens the password; the friends box needs one.
    Click(*f, "IsP2P");
    EXPECT_TRUE(f->Enabled("PrivateBox"));
    EXPECT_FALSE(f->Enabled("RoomAllowFriends"));
    // Typed keys make the field emit textEdited, so the friends box opens without a further call.
    QTest::keyClicks(f->Get<QLineEdit>("Password"), "pw");
    EXPECT_TRUE(f->Enabled("RoomAllowFriends"));
    Click(*f, "RoomAllowFriends");
    f->Get<QLineEdit>("Password")->clear();
    // clear() changes the text without emitting textEdited, which Qt sends for edits by the user,
    // so the signal is emitted here.
    emit f->Get<QLineEdit>("Password")->textEdited("");
    // Without a password the tick has to go too; closing the box alone would leave the flag set.
    EXPECT_FALSE(f->Checked("RoomAllowFriends"));
    EXPECT_FALSE(f->Enabled("RoomAllowFriends"));
}

TEST_F(RoomEditorTest, EditingKeepsTheGameAndSendsTheRoomsChoices)
{
    // The room names its add-on by ID alone. The name Beta comes from the game's add-on list,
    // which therefore has to be answered before the form opens.
    TKEZData data(R"({"ID":"r9","Name":"Old","GameID":20,"MaxNodes":6,"ServerID":"s1","IsDedicated":true,)"
                  R"("AllowsAudioChat":true,"AudioChatCodecID":1,"AudioChatCodecQualityID":2,"IsPermanent":true,)"
                  R"("Custom":[{"id":"m2"}]})");
    auto room = std::make_shared<TZULGameRoom>(data);
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects",
                   ZulOk(R"("Custom":[{"id":"m1","name":"Alpha","object_type":1,"file_count":1},)"
                         R"({"id":"m2","name":"Beta","object_type":1,"file_count":1}])"));
    auto f = Open(dmEdit, 0, room);
    EXPECT_EQ(f->windowTitle(), "Edit Game Room");
    EXPECT_EQ(f->Text("RoomName"), "Old");
    // The game of an existing room is fixed: its drop-down is closed, and the record sent on OK
    // leaves GameID out.
    EXPECT_FALSE(f->Enabled("Games"));
    EXPECT_FALSE(f->Visible("GameRoomLobbyAnnounce"));
    EXPECT_FALSE(f->Visible("GameRoomDiscordAnnounce"));
    EXPECT_EQ(f->Text("MaxPlayers"), "6");
    EXPECT_EQ(f->Text("Servers"), "Relay 1 - [Germany / -1]");
    EXPECT_TRUE(f->Checked("MakePermanent"));
    // The room's own codec 1 and quality 2 are kept, where a new room on s1 would start with the
    // highest allowed. Quality 2 shows its value, 4.
    EXPECT_EQ(f->Text("ACCodecs"), "Speex");
    EXPECT_EQ(f->Text("ACCodecQualities"), "4");
    EXPECT_EQ(Texts(*f, "SelectedMods"), std::vector<std::string>{"Beta"});
    EXPECT_EQ(Texts(*f, "AvailableMods"), std::vector<std::string>{"Alpha"});
    // The room's server is kept when its maximum is asked for.
    EXPECT_NE(CallsTo("/api/zul/gameroom/availableServers").back().find("serverid=s1"), std::string::npos);

    f->SetText("RoomName", "New");
    svc.AnswerJSON("PUT", "/api/zul/gameroom", ZulOk(R"("ID":"r9")"));
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(R"("ID":"r9","Name":"New","GameID":20)"));
    f->ClickOk();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    TKEZData body = LastBody("PUT", "/api/zul/gameroom");
    EXPECT_EQ(body.GetStringValue("ID"), "r9");
    EXPECT_EQ(body.GetStringValue("Name"), "New");
    EXPECT_FALSE(body.KeyExists("GameID"));
    EXPECT_FALSE(body.KeyExists("AnnounceToLobby"));
    EXPECT_TRUE(body.GetBoolValue("IsPermanent"));
    // The add-on goes out with its name and its place in the selection, counted from 1.
    EXPECT_EQ(body.GetObjectValue("Custom")->AsJSON(), R"([{"id":"m2","name":"Beta","idx":1}])");
    // The form updates the room object it was given, so whoever shares it sees the new name.
    EXPECT_EQ(room->Name(), "New");
}

TEST_F(RoomEditorTest, GameOptionsShowOnTheirPageAndGoWithTheRoom)
{
    // Hexen's OptionsFilename leads to this file. It has to exist before the game is selected,
    // because the option rows are built from it.
    WriteText(ProgramDir() + "conf/games/hexen.options.json",
              R"([{"ID":4,"Name":"Monsters","LabelText":"Monsters","Type":2}])");
    TZULClientConfig &config = client->Config();
    config.CustomControlColors = config.CustomFontColor = true;
    config.FontColor = 0x0000FF;
    // The colour applies just to the kinds of control whose bit is set, here check boxes, the kind
    // that option type 2 produces.
    config.FontColorControls.SetBit(ckCheckboxes, true);
    // The client colours the dialog before it is given its games.
    auto f = Open(dmAdd, 25);
    EXPECT_TRUE(f->Visible("tsOptions"));
    EXPECT_FALSE(f->Visible("tsAddOns"));
    QWidget *panel = f->Find("GameOptionsPanel");
    ASSERT_NE(panel, nullptr);
    auto *monsters = panel->findChild<QCheckBox *>();
    ASSERT_NE(monsters, nullptr);
    EXPECT_EQ(monsters->text(), "Monsters");
    monsters->click();
    EXPECT_EQ(ControlFontColor(monsters), 0x0000FFu) << "an option row takes the theme's colours";

    PickText(*f, "MaxPlayers", "4");
    // The relay spares the test a choice of server; OK needs one or the other.
    Click(*f, "IsP2P");
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulOk(R"("ID":"new-3")"));
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(R"("ID":"new-3","GameID":25)"));
    f->ClickOk();
    TKEZData body = LastBody("POST", "/api/zul/gameroom");
    // Checked as fatal because the next line reads item 0.
    ASSERT_EQ(body.GetObjectValue("GameOptions")->Count(), 1);
    EXPECT_TRUE(body.GetObjectValue("GameOptions")->GetItem(0)->GetBoolValue("Selected"));
}

TEST_F(RoomEditorTest, RefreshingServersFetchesAndPingsThenAsksForTheServersAgain)
{
    // The refresh reports back through the GUI event queue, so the queue has to exist before the
    // click and is taken down at the end of the test.
    TestGUIPump gui;
    CreateGUIEventQueue();
    auto f = Open(dmAdd, 20);
    PickText(*f, "MaxPlayers", "4");
    // Opening the form and choosing a maximum have already asked for servers, so the test compares
    // with this count and not with a fixed number.
    const size_t fetches = CallsTo("/api/zul/gameroom/availableServers").size();
    svc.AnswerJSON("GET", "/api/zul/servers",
                   ZulOk(R"("RequestDateTime":45001,"Servers":[{"ID":"s1","Name":"Relay 1","Online":true}])"));
    Click(*f, "btnRefreshServers");
    // The button is still off right after the click, which shows that the work has not finished
    // inside it. PumpUntil then runs events until the button is back.
    EXPECT_FALSE(f->Enabled("btnRefreshServers"));
    EXPECT_TRUE(f->Edit().RefreshingServers());
    ASSERT_TRUE(gui.PumpUntil([&] { return f->Enabled("btnRefreshServers"); }));
    EXPECT_FALSE(f->Edit().RefreshingServers());
    EXPECT_EQ(CallsTo("/api/zul/servers").size(), 1u);
    // The same choices are fetched again; s2 is no longer a known server.
    EXPECT_EQ(CallsTo("/api/zul/gameroom/availableServers").size(), fetches + 1);
    EXPECT_EQ(Texts(*f, "Servers"), (std::vector<std::string>{"Relay 1 - [Germany / -1]", "I will be the server"}));
    EXPECT_EQ(f->Text("StatusBar"), "");
    DestroyGUIEventQueue();
}

// --- Page "Add-Ons" ------------------------------------------------------------

class RoomAddOnsTest : public RoomEditorTest {
protected:
    // The game's add-ons: (id, name, files, extra members).
    void Mods(const std::vector<std::tuple<std::string, std::string, std::string, std::string>> &mods)
    {
        std::string list;
        for (const auto &[id, name, files, extra] : mods) {
            // The count is the number of commas plus one: "a.wad,b.deh" gives 2. An empty text has
            // no comma but also no file, so it is handled apart.
            const int count = files.empty() ? 0 : static_cast<int>(std::count(files.begin(), files.end(), ',')) + 1;
            // The extra members come last. A game_type among them follows the default 1 and is the
            // one that counts, which the add-on without multiplayer relies on.
            list += std::string(list.empty() ? "" : ",") + R"({"id":")" + id + R"(","name":")" + name +
                    R"(","object_type":1,"game_type":1,"files":")" + files + R"(","file_count":)" +
                    std::to_string(count) + (extra.empty() ? "" : ",") + extra + "}";
        }
        svc.AnswerJSON("GET", "/api/zul/gamecustomobjects", ZulOk(R"("Custom":[)" + list + "]"));
    }
    // Gives the row in the order shown. A missing name fails the test and returns the row past the
    // end.
    static int Row(const TGameRoomCreateForm &f, const char *list, const std::string &name)
    {
        auto names = Texts(f, list);
        auto it = std::find(names.begin(), names.end(), name);
        EXPECT_NE(it, names.end()) << name;
        return static_cast<int>(it - names.begin());
    }
    // Adds by double-click, as a user would. The row is looked up on each call because every move
    // shifts the rows of the list.
    static void Add(TGameRoomCreateForm &f, const std::string &name)
    {
        f.Edit().AvailableModsDblClick(Row(f, "AvailableMods", name));
    }
};

TEST_F(RoomAddOnsTest, ListsLeaveOutNoMultiplayerAddOnsAndSearchFromTwoCharacters)
{
    Mods({{"m1", "Zeta Maps", "z.wad", ""},
          {"m2", "alpha pack", "a.wad", ""},
          {"m3", "Solo Story", "s.wad", R"("game_type":4)"},
          {"m4", "Zap", "p.wad", ""}});
    auto f = Open(dmAdd, 20);
    // Sorted by name; the add-on without multiplayer never shows.
    EXPECT_EQ(Texts(*f, "AvailableMods"), (std::vector<std::string>{"alpha pack", "Zap", "Zeta Maps"}));
    // The add-ons on show all have game type 1, so this filter leaves none.
    PickText(*f, "ModsMultiplayerTypeFilter", "None");
    EXPECT_TRUE(f->Items("AvailableMods").empty());
    PickText(*f, "ModsMultiplayerTypeFilter", "All");

    QLineEdit *search = f->Get<QLineEdit>("SearchFilter");
    // One character does not filter yet. The second makes the text "za", which is found in Zap but
    // not in Zeta Maps, and upper and lower case count as equal.
    QTest::keyClicks(search, "z");
    EXPECT_EQ(f->Items("AvailableMods").size(), 3u);
    QTest::keyClicks(search, "a");
    EXPECT_EQ(Texts(*f, "AvailableMods"), (std::vector<std::string>{"Zap"}));

    // The header sorts, a second click reverses.
    search->clear();
    emit search->textEdited("");
    // The list opens sorted by this column, so a single click already reverses it.
    f->Edit().AvailableModsColumnClick(0);
    EXPECT_EQ(Texts(*f, "AvailableMods"), (std::vector<std::string>{"Zeta Maps", "Zap", "alpha pack"}));
}

TEST_F(RoomAddOnsTest, SelectionRulesRefuseWithTheGamesLimits)
{
    struct TCase {
        int Game;
        std::vector<std::tuple<std::string, std::string, std::string, std::string>> Mods;
        std::string First, Second, Refusal;
    };
    // Quake takes one add-on whatever its files. For Doom 2 + 2 files make 4, past the limit of 3.
    // For Heretic the second WAD breaks the limit of 1, while the .deh file beside it has no
    // limit.
    const TCase cases[] = {
        {23, {{"q1", "One", "a.pak", ""}, {"q2", "Two", "b.pak", ""}}, "One", "Two",
         "info: You may only select one game add-on for this game.\nYou must remove all other game add-ons first."},
        {20, {{"d1", "Pair", "a.wad,b.deh", ""}, {"d2", "More", "c.wad,d.deh", ""}}, "Pair", "More",
         "info: Cannot exceed modification file limit of 3."},
        {24, {{"h1", "Maps", "m.wad", ""}, {"h2", "Other", "o.wad,o.deh", ""}}, "Maps", "Other",
         "info: Cannot exceed limit of 1 WAD file."},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Refusal);
        Boxes().clear();
        Mods(c.Mods);
        auto f = Open(dmAdd, c.Game);
        Add(*f, c.First);
        EXPECT_EQ(Texts(*f, "SelectedMods"), std::vector<std::string>{c.First});
        Add(*f, c.Second);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.Refusal});
        // A refused add-on stays where it was: neither list changes.
        EXPECT_EQ(Texts(*f, "SelectedMods"), std::vector<std::string>{c.First});
        EXPECT_EQ(Texts(*f, "AvailableMods"), std::vector<std::string>{c.Second});
    }
}

TEST_F(RoomAddOnsTest, OrderRemovalRefreshAndTheSelectionSentOnOk)
{
    Mods({{"m1", "Alpha", "a.wad", ""}, {"m2", "Beta", "b.wad", ""}, {"m3", "Gamma", "c.wad", ""}});
    auto f = Open(dmAdd, 20);
    // Gamma goes in before Alpha, so the selection shows the order of choosing and not the order
    // of names.
    Add(*f, "Gamma");
    Add(*f, "Alpha");
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (2 of 3 file limit)");

    // The first cannot go up, the last cannot go down.
    f->SetItemIndex("SelectedMods", 0);
    f->Edit().MoveModFileUpClick();
    f->SetItemIndex("SelectedMods", 1);
    f->Edit().MoveModFileDownClick();
    EXPECT_EQ(Texts(*f, "SelectedMods"), (std::vector<std::string>{"Gamma", "Alpha"}));
    // The refused move left row 1 selected, so this one takes Alpha above Gamma.
    f->Edit().MoveModFileUpClick();
    EXPECT_EQ(Texts(*f, "SelectedMods"), (std::vector<std::string>{"Alpha", "Gamma"}));

    // A filter keeps the choice; a removed add-on goes back in name order.
    PickText(*f, "ModsModeFilter", "All");
    EXPECT_EQ(Texts(*f, "SelectedMods"), (std::vector<std::string>{"Alpha", "Gamma"}));
    f->Edit().SelectedModsDblClick(0);
    EXPECT_EQ(Texts(*f, "AvailableMods"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (1 of 3 file limit)");
    // Beta joins at the end, behind Gamma, which gives the idx values 1 and 2 in the record below.
    Add(*f, "Beta");

    PickText(*f, "MaxPlayers", "4");
    Click(*f, "IsP2P");
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulOk(R"("ID":"new-2")"));
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(R"("ID":"new-2","GameID":20)"));
    f->ClickOk();
    EXPECT_EQ(LastBody("POST", "/api/zul/gameroom").GetObjectValue("Custom")->AsJSON(),
              R"([{"id":"m3","name":"Gamma","idx":1},{"id":"m2","name":"Beta","idx":2}])");

    // A refresh starts the choice again.
    Click(*f, "RefreshModsBtn");
    EXPECT_TRUE(f->Items("SelectedMods").empty());
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (0 of 3 file limit)");
    EXPECT_EQ(f->Items("AvailableMods").size(), 3u);
}

TEST_F(RoomAddOnsTest, DetailsFollowTheCursorAndADeletedChosenAddOnLeavesTheCount)
{
    // The rating is held in hundredths, so 425 shows as 4.25. The is_owner flag belongs to the
    // add-on whose delete button is expected to be open.
    Mods({{"m1", "Alpha", "a.wad", R"("author":"Kai","description":"Maps","is_owner":true,"AvgRating":425,"RatingCount":2)"},
          {"m2", "Beta", "b.wad,c.wad", ""}});
    auto f = Open(dmAdd, 20);
    Add(*f, "Alpha");
    Add(*f, "Beta");
    // 1 + 2 files reach the limit of 3 exactly, which is still allowed.
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (3 of 3 file limit)");
    f->Edit().ModsSelectItem("SelectedMods", 0);
    EXPECT_EQ(f->Text("ModDetailsCaptionPanel"), " Alpha by Kai");
    EXPECT_EQ(f->Text("ModDescription"), "Maps");
    EXPECT_EQ(f->Text("RateModBtn"), "4.25");
    EXPECT_TRUE(f->Enabled("DeleteModBtn"));
    EXPECT_TRUE(f->Enabled("pmiModReviews"));

    // One yes for the one question; without it the handler in Open would answer no and nothing
    // would be deleted.
    client->Script.Answers = {true};
    Click(*f, "DeleteModBtn");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ask: Are you sure?"});
    EXPECT_EQ(Texts(*f, "SelectedMods"), std::vector<std::string>{"Beta"});
    // Alpha's single file leaves the count, 3 - 1 = 2, and the details of the deleted add-on are
    // emptied.
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (2 of 3 file limit)");
    EXPECT_EQ(f->Text("ModDetailsCaptionPanel"), "");
    EXPECT_FALSE(f->Enabled("RateModBtn"));
    // The add-on is gone from the game's own data too, so rebuilding the lists cannot bring it
    // back.
    EXPECT_EQ(client->getGameObject(20)->GetCustomObjectByID("m1"), nullptr);
}

TEST_F(RoomAddOnsTest, AnAddOnAddedToTheCloudKeepsTheChoiceMadeSoFar)
{
    TKEZData data(R"({"ID":"r9","Name":"Old","GameID":20,"MaxNodes":4,"ServerID":"s1","IsDedicated":true,)"
                  R"("Custom":[{"id":"m1"},{"id":"m2"}]})");
    auto room = std::make_shared<TZULGameRoom>(data);
    Mods({{"m1", "Alpha", "a.wad", ""}, {"m2", "Beta", "b.wad", ""}});
    auto f = Open(dmEdit, 0, room);
    ASSERT_EQ(Texts(*f, "SelectedMods"), (std::vector<std::string>{"Alpha", "Beta"}));
    // Alpha is taken out in the form alone; the room still names it. Filling the lists from the
    // room again would wrongly select it, which the checks after the click would show.
    f->Edit().SelectedModsDblClick(0);
    // Takes the place of the add-on editor. A new add-on is asked for with dmAdd and no record;
    // the handler puts Gamma into the game's data itself and returns true for a completed edit.
    f->OnEditAddOn = [this](TDataMode mode, TKEZData *gameMod) {
        EXPECT_EQ(mode, dmAdd);
        EXPECT_EQ(gameMod, nullptr);
        client->getGameObject(20)->NeedData().GetObjectValue("Custom")->Add()->Assign(
            TKEZData(R"({"id":"m3","name":"Gamma","object_type":1,"game_type":1,"file_count":1})"));
        return true;
    };
    Click(*f, "AddModBtn");
    EXPECT_EQ(Texts(*f, "SelectedMods"), std::vector<std::string>{"Beta"});
    // Gamma is offered but not selected, so the count stays at Beta's one file.
    EXPECT_EQ(Texts(*f, "AvailableMods"), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(f->Text("SelectedModsLabel"), "Selected (1 of 3 file limit)");
}

} // namespace

TEST_F(RoomAddOnsTest, BothAddOnListsAreDrawnInTheListColours)
{
    TZULClientConfig &config = client->Config();
    // The background takes effect through the general switch, its own switch and the bit for lists
    // together.
    config.CustomControlColors = true;
    config.CustomBackgroundColor = true;
    config.BackgroundColor = 0x203040;
    config.BackgroundColorControls.SetBit(ckLists, true);
    Mods({{"m1", "Zeta Maps", "z.wad", ""}, {"m2", "alpha pack", "a.wad", ""}});
    auto f = Open(dmAdd, 20);
    // Moving one of the two add-ons gives each list a row to draw.
    Add(*f, "Zeta Maps");
    f->show();
    QApplication::processEvents();
    const QColor expected = TColorToQColor(KindBackgroundColor(config, ckLists));
    // If the theme's colour equalled the default one, the comparison at the end would pass without
    // the theme being applied.
    ASSERT_NE(expected, QApplication::palette().color(QPalette::Base));
    for (const char *name : {"AvailableMods", "SelectedMods"}) {
        SCOPED_TRACE(name);
        auto *list = f->findChild<QTreeWidget *>(name);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->topLevelItemCount(), 0);
        // A row as the list's painter draws it, past its text.
        QImage image(200, 20, QImage::Format_ARGB32);
        // White differs from the expected colour, so a painter that draws no background is
        // noticed.
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = image.rect();
        // A selected row would be drawn in the highlight colour and hide the background under
        // test.
        option.state &= ~QStyle::State_Selected;
        list->itemDelegate()->paint(&painter, option, list->model()->index(0, 0));
        painter.end();
        // Pixel 195 of 200 lies to the right of these short names, so it shows background and not
        // text.
        EXPECT_EQ(image.pixelColor(195, 10), expected);
    }
}
