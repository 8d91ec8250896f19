// Theme presets and voice presence in game rooms.
#include "tests/core/lifecycle_fixture.h"

#include <map>

using namespace zul;
using namespace zul::test;

class LifeCycleThemes : public LifeCycleTest {};

TEST_F(LifeCycleThemes, APresetRoundTripsTheColourSettingsAndNothingElse)
{
    MakeClient();
    // A reference to the client's live settings, not a copy. SaveThemePreset gets this same
    // object, so the values set below are the ones written.
    TZULClientConfig &cfg = client->Config();
    // The fourteen settings of a preset follow. The values differ from one another within each
    // kind, so a value stored under a neighbour's name would show up after loading.
    cfg.EnableRuntimeThemes = true;
    cfg.RuntimeThemeName = "Carbon";
    cfg.CustomControlColors = true;
    cfg.CustomFontColor = true;
    cfg.CustomBackgroundColor = false;
    // One colour has a leading zero byte and the other has its top bit set. The first needs
    // padding when written as hex; the second would be negative if it were read as a signed 32-bit
    // number.
    cfg.FontColor = 0x00FFA0B1;
    cfg.BackgroundColor = 0x80102030;
    cfg.FontColorControls.SetValue(0x1234);
    cfg.BackgroundColorControls.SetValue(0x00F0);
    cfg.CustomFontColorControls.SetValue(0x8001);
    cfg.CustomControlFontColors.SetColor(3, 0xABCDEF);
    cfg.CustomBackgroundColorControls.SetValue(0x0102);
    cfg.CustomControlBackgroundColors.SetColor(15, 0x123456);
    cfg.CustomColors = "ColorA=FFFFFF,ColorB=000000";
    const std::string file = dir.File("mine.ztps");
    ASSERT_TRUE(client->SaveThemePreset(cfg, file));
    {
        TKEZData saved;
        ASSERT_TRUE(saved.LoadJSONFromFile(file));
        // Colours are stored as text with eight hex digits, leading zeros included. The sets of
        // controls are stored as plain numbers, as the next test's documents show.
        EXPECT_EQ(saved.GetStringValue("FontColor"), "00FFA0B1");
        EXPECT_EQ(saved.GetStringValue("BackgroundColor"), "80102030");
        // The fourteen settings assigned above and nothing more. A setting added to the presets
        // changes this number and also needs its own check after loading.
        EXPECT_EQ(saved.ObjectCount(), 14);
    }

    // A second settings object takes the preset, so what it holds afterwards comes from the file
    // and not from the values still in cfg.
    TZULClientConfig other(nullptr, false, paths);
    other.Load();
    // Set after Load, which could otherwise replace it. The idle timeout is no part of a preset,
    // so the 17 must survive LoadThemePreset.
    other.AFKTimeout = 17;
    ASSERT_TRUE(client->LoadThemePreset(file, other));
    EXPECT_TRUE(other.EnableRuntimeThemes);
    EXPECT_EQ(other.RuntimeThemeName, "Carbon");
    EXPECT_TRUE(other.CustomControlColors);
    EXPECT_TRUE(other.CustomFontColor);
    EXPECT_FALSE(other.CustomBackgroundColor);
    EXPECT_EQ(other.FontColor, 0x00FFA0B1u);
    EXPECT_EQ(other.BackgroundColor, 0x80102030u);
    EXPECT_EQ(other.FontColorControls.Value(), 0x1234);
    EXPECT_EQ(other.BackgroundColorControls.Value(), 0x00F0);
    EXPECT_EQ(other.CustomFontColorControls.Value(), 0x8001);
    // The comma text covers the whole list, so this also finds a wrong colour at an index that was
    // never set.
    EXPECT_EQ(other.CustomControlFontColors.CommaText(), cfg.CustomControlFontColors.CommaText());
    EXPECT_EQ(other.CustomBackgroundColorControls.Value(), 0x0102);
    EXPECT_EQ(other.CustomControlBackgroundColors.CommaText(), cfg.CustomControlBackgroundColors.CommaText());
    EXPECT_EQ(other.CustomColors, "ColorA=FFFFFF,ColorB=000000");
    EXPECT_EQ(other.AFKTimeout, 17);
}

TEST_F(LifeCycleThemes, MissingListsStayAndABadColourChangesNothing)
{
    MakeClient();
    TZULClientConfig &cfg = client->Config();
    // These values are in place before the load. The document below has a font colour but no
    // colour lists, so the first must be replaced and the list entry kept.
    cfg.CustomControlFontColors.SetColor(2, 0x445566);
    cfg.FontColor = 0x11;
    const std::string noLists = dir.File("nolists.ztps");
    TKEZData(R"({"FontColor":"00000022","BackgroundColor":"00000033","FontColorControls":7})").SaveJSONToFile(noLists);
    ASSERT_TRUE(client->LoadThemePreset(noLists, cfg));
    EXPECT_EQ(cfg.CustomControlFontColors.GetColor(2), 0x445566u);
    EXPECT_EQ(cfg.FontColor, 0x22u);
    EXPECT_EQ(cfg.FontColorControls.Value(), 7);
    // The document has no such entry either. For this flag the result after the load is off.
    EXPECT_FALSE(cfg.EnableRuntimeThemes);

    // Three ways to be invalid: a colour that is no hex number, a required colour that is absent,
    // and two good colours followed by a broken list. The last one shows that all values must be
    // read before the first is assigned: FontColor must not become 1.
    for (const char *doc : {R"({"FontColor":"zz","BackgroundColor":"00000033","FontColorControls":1})",
                            R"({"BackgroundColor":"00000033","FontColorControls":1})",
                            R"({"FontColor":"1","BackgroundColor":"2","CustomControlFontColors":"1,zz"})"}) {
        SCOPED_TRACE(doc);
        const std::string bad = dir.File("bad.ztps");
        TKEZData(doc).SaveJSONToFile(bad);
        std::string error;
        EXPECT_FALSE(client->LoadThemePreset(bad, cfg, &error));
        EXPECT_FALSE(error.empty());
        // The values are still those of the good preset, 0x22 and 7. As the loop does not restore
        // them between rounds, a change made by one bad document would be noticed in the later
        // rounds too.
        EXPECT_EQ(cfg.FontColor, 0x22u);
        EXPECT_EQ(cfg.FontColorControls.Value(), 7);
    }
    // A missing file is a plain failure, and the error text may be left out by the caller.
    EXPECT_FALSE(client->LoadThemePreset(dir.File("missing.ztps"), cfg));
}

namespace {

// A game room window with its user list's state images.
class TFakeRoomWindow : public TChatChannelView, public TGameRoomVoiceView {
public:
    void ClearUserList() override {}
    // Returns false for a user without a row and adds none. The count must come first, because
    // Rows[nick] would create the missing entry.
    bool SetUserStateImage(const std::string &nick, int image) override
    {
        if (!Rows.count(nick))
            return false;
        Rows[nick] = image;
        return true;
    }
    // The image number now shown for each nick. A test puts in a row by hand before the client can
    // change it.
    std::map<std::string, int> Rows;
};

} // namespace

class LifeCycleVoice : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        MakeClient();
        // The message's target is compared by address with the fixture's own window, so a line
        // sent to the lobby or to another room would be recorded as "other: ".
        client->Steps.DisplayChatMessage = [this](TChatChannelView *w, const std::string &m) {
            Chat.push_back((w == &window ? "room: " : "other: ") + m);
        };
    }
    // A cached room with its open window, and its channel with Kai in it.
    std::shared_ptr<TZULGameRoom> AddRoom(bool allowsVoice)
    {
        // The room is built from the same kind of JSON document that describes it elsewhere;
        // allowsVoice decides whether AllowsAudioChat is true or false.
        TKEZData data(std::string(R"({"ID":"room-1","Name":"Deathmatch","AllowsAudioChat":)") +
                      (allowsVoice ? "true" : "false") + "}");
        auto room = std::make_shared<TZULGameRoom>(data);
        // The window is attached to the room before the room goes into the client's list, so a
        // handler that finds the room there also finds its window.
        room->SetRoomForm(&window);
        client->GameRooms().Add(room);
        // The channel has the same name as the room's ID, which is how an event that just carries
        // "room-1" can lead to the channel's users.
        channel = client->ChatChannels().AddChannel("room-1", &window, "Deathmatch", false, "");
        kai = channel->Users().AddUser("Kai", nullptr);
        // This gives Kai the game room record that holds the voice state. The voice handlers need
        // it, and the test about leaving shows what happens without it.
        channel->Users().SetGameRoomUser(kai, true, false);
        window.Rows["Kai"] = 4;
        return room;
    }
    void Enable(const std::string &name, bool on)
    {
        // The event names the user in its message.
        TZULUserAudioChatEnabledEvent named(nullptr, "room-1", "IRCAdmin", "", "", name, on);
        client->Handle_UserAudioChatEnabledEvent(named);
    }
    // Sends a talk event for Kai with the voice client ID 5. Unlike Enable it passes the room
    // object itself, so it needs what AddRoom returned.
    void Talk(const std::shared_ptr<TZULGameRoom> &room, TTS3TalkStatus status)
    {
        TZULUserAudioChatTalkChangeEvent e(nullptr, room, 5, "Kai", status, false);
        client->Handle_UserAudioChatTalkChangeEvent(e);
    }

    TFakeRoomWindow window;
    std::shared_ptr<TChatChannel> channel;
    // Null until AddRoom has run. It points to a user of the channel, which the shared pointer
    // above keeps alive.
    TChatUser *kai = nullptr;
    std::vector<std::string> Chat;
};

TEST_F(LifeCycleVoice, TalkStatusShowsOnTheUsersRow)
{
    auto room = AddRoom(true);
    struct TCase {
        bool enabled, muted;
        TTS3TalkStatus status;
        int image;
    };
    // Disabled gives image 3 even while talking, and muted gives 6 for both states. Otherwise
    // talking gives 5 and not talking 4. The last status is not shown at all, so the row keeps its
    // 99.
    const TCase cases[] = {
        {true, false, tsTalking, 5},           {true, false, tsNotTalking, 4},
        {true, true, tsTalking, 6},            {true, true, tsNotTalking, 6},
        {false, false, tsTalking, 3},          {true, false, tsTalkingWhileDisabled, 99},
    };
    for (const TCase &c : cases) {
        // A number that no handler sets. A row left alone can thus be told from one that was set
        // to the image it already had.
        window.Rows["Kai"] = 99;
        kai->GameRoomUser()->SetAudioChatEnabled(c.enabled);
        kai->GameRoomUser()->SetIsMuted(c.muted);
        Talk(room, c.status);
        EXPECT_EQ(window.Rows["Kai"], c.image) << c.enabled << c.muted << c.status;
    }
    // Talk changes come often and just alter the image; none of the six cases writes a chat line.
    EXPECT_TRUE(Chat.empty());
}

TEST_F(LifeCycleVoice, AfterLeavingTheVoiceChannelAUsersVoiceEventsAreIgnored)
{
    auto room = AddRoom(true);
    // A move from voice channel 10 to 0, which stands for no channel.
    TZULUserAudioChatLeftChannelEvent left(nullptr, room, 5, "Kai", 10, 0);
    client->Handle_UserAudioChatLeftChannelEvent(left);
    EXPECT_EQ(window.Rows["Kai"], 1);
    // Kai stays in the chat channel and keeps the row, but the voice record is gone. Code that
    // reads GameRoomUser has to expect null after this event.
    EXPECT_EQ(kai->GameRoomUser(), nullptr);
    EXPECT_EQ(Chat, std::vector<std::string>{"room: *Kai has left the audio chat channel*"});

    // Late events for a user without a record: the image stays at 1 and the chat keeps its single
    // line.
    Enable("Kai", true);
    Talk(room, tsTalking);
    EXPECT_EQ(window.Rows["Kai"], 1);
    EXPECT_EQ(Chat.size(), 1u);

    // A new record brings the events back.
    channel->Users().SetGameRoomUser(kai, false, false);
    Enable("Kai", true);
    // Enabling in a room with voice chat shows the image of a user who is not talking, the same 4
    // as in the table above.
    EXPECT_EQ(window.Rows["Kai"], 4);
    EXPECT_EQ(Chat.back(), "room: *Kai has enabled audio chat*");
}

TEST_F(LifeCycleVoice, EnablingInARoomWithoutVoiceChatShowsTheNoVoiceImage)
{
    AddRoom(false);
    // Both directions give image 8 because the room has no voice chat. The user's flag still
    // follows the event, and a chat line is written each time.
    for (bool on : {true, false}) {
        Enable("Kai", on);
        EXPECT_EQ(window.Rows["Kai"], 8);
        EXPECT_EQ(kai->GameRoomUser()->AudioChatEnabled(), on);
    }
    EXPECT_EQ(Chat, (std::vector<std::string>{"room: *Kai has enabled audio chat*", "room: *Kai has disabled audio chat*"}));
    // Someone not in the room's channel changes nothing.
    Enable("Mia", true);
    EXPECT_EQ(Chat.size(), 2u);
}

TEST_F(LifeCycleVoice, JoiningTheVoiceChannelRecordsTheClientIDs)
{
    auto room = AddRoom(true);
    TZULUserAudioChatJoinedChannelEvent other(nullptr, room, 12, "Kai", 0, 10);
    client->Handle_UserAudioChatJoinedChannelEvent(other);
    // The ID comes from the event here. It replaces whatever the new record held and is itself
    // replaced further down.
    EXPECT_EQ(kai->GameRoomUser()->AudioChatClientID(), 12);
    EXPECT_EQ(Chat.back(), "room: *Kai has joined the audio chat channel*");

    // The user's own join reads the channel's members from the voice client
    // (no account name: the display name is empty, as is the event's).
    client->Steps.GetChannelClients = [](TZULGameRoom &, uint64_t channelId) {
        EXPECT_EQ(channelId, 10u);
        // The entries have the form name=id. Nobody is not in the channel, "Broken=x" has no
        // number, and the last entry has no ID at all. Just "Kai=33" takes effect, and the bare
        // "Kai" after it must not undo the 33.
        return std::vector<std::string>{"Kai=33", "Nobody=4", "Broken=x", "Kai"};
    };
    TZULUserAudioChatJoinedChannelEvent you(nullptr, room, 1, "", 0, 10);
    client->Handle_UserAudioChatJoinedChannelEvent(you);
    EXPECT_EQ(Chat.back(), "room: *You have joined the audio chat channel*");
    // The 12 from the earlier join is overwritten, so the list read at the user's own join is
    // taken as the newer state.
    EXPECT_EQ(kai->GameRoomUser()->AudioChatClientID(), 33);
}
