/*
 * Checks the events that carry chat, room and server news to handlers through the GUI queue. Two
 * tests put events into a real queue, pump the GUI until the handlers have run, and compare the
 * texts these collected in a vector, which also proves the order of delivery. The other two build
 * events directly, without a handler, and read the values back. Together they cover how long the
 * objects behind an event live, who owns its data, where constructor arguments end up and which
 * handler an event reaches.
 */
#include "service/clienttypes_events.h"

#include "service/clienttypes_chat.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "tests/support/gui_pump.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zul;
using zul::test::TestGUIPump;

namespace {

// Game drivers come from the launcher; here only their identity and life
// matter, so a driver is an owned tag seen through the driver pointer type
// (never dereferenced).
std::shared_ptr<TZULGameDriver> Driver(int tag)
{
    auto owner = std::make_shared<int>(tag);
    // The result shares ownership with the int but carries its address as a driver pointer. When
    // the last owner goes, the int is deleted as an int, so no driver destructor runs.
    return std::shared_ptr<TZULGameDriver>(owner, reinterpret_cast<TZULGameDriver *>(owner.get()));
}

// The client's lists drop their objects while the events that refer to them
// still wait in the queue: the handlers must still find them whole (a freed
// object would show under AddressSanitizer), and the objects go once the
// events are freed.
TEST(GUIEvents, ModelObjectsLiveUntilTheirWaitingEventsAreHandled)
{
    TestGUIPump gui;
    TKEZGUIEventQueue queue;

    TZULGameRooms rooms;
    TZULServers servers;
    TChatChannels channels;
    {
        // The documents end with this block, while the handlers ask for the names much later. The
        // room and server must therefore hold what they need themselves.
        TKEZData room(R"({"ID":"room-7","Name":"Arena"})");
        rooms.Add(std::make_shared<TZULGameRoom>(room));
        TKEZData server(R"({"ID":"srv-3","Name":"Dedicated"})");
        servers.Add(std::make_shared<clienttypes::TZULServer>(server));
    }
    std::shared_ptr<TZULGameDriver> driver = Driver(5);
    // Weak pointers watch the objects without keeping them alive, so they can show when the last
    // real owner has gone.
    std::weak_ptr<TZULGameRoom> roomAlive = rooms.Items(0);
    std::weak_ptr<clienttypes::TZULServer> serverAlive = servers.Items(0);
    std::weak_ptr<TChatChannel> channelAlive = channels.AddChannel("zul-user-5", nullptr, "Room five", false, "");
    std::weak_ptr<TZULGameDriver> driverAlive = driver;

    std::vector<std::string> seen;
    queue.Add(std::make_unique<TZULGameRoomLeaveEvent>(
        EventHandler<TZULGameRoomLeaveEvent>([&](TZULGameRoomLeaveEvent &e) { seen.push_back(e.GameRoom()->Name()); }),
        rooms.Items(0)));
    queue.Add(std::make_unique<TZULServerPingCompleteGUIEvent>(
        EventHandler<TZULServerPingCompleteGUIEvent>(
            [&](TZULServerPingCompleteGUIEvent &e) { seen.push_back(e.Server()->ID()); }),
        servers.Items(0)));
    queue.Add(std::make_unique<TZULChatRoomLeaveEvent>(
        EventHandler<TZULChatRoomLeaveEvent>([&](TZULChatRoomLeaveEvent &e) {
            seen.push_back(e.ChatChannel()->Name() + (e.Notify() ? " notify" : ""));
        }),
        channels.GetChannel("zul-user-5"), true));
    // The numbers differ from one another, so reading 1500 back as XP shows that the right
    // argument was taken.
    queue.Add(std::make_unique<TZULUserXPEvent>(
        EventHandler<TZULUserXPEvent>([&](TZULUserXPEvent &e) {
            seen.push_back(std::string(e.GameDriver() ? "driver" : "none") + " xp " + std::to_string(e.XP()));
        }),
        driver, 3, 1500, 1000, 2000, true));
    // A second event for the same room: the room has to outlast the leave event queued first and
    // stay until this one is freed too.
    queue.Add(std::make_unique<TZULUserAudioChatTalkChangeEvent>(
        EventHandler<TZULUserAudioChatTalkChangeEvent>([&](TZULUserAudioChatTalkChangeEvent &e) {
            seen.push_back(e.GameRoom()->ID() + " " + e.Name() + (e.TalkStatus() == tsTalking ? " talks" : ""));
        }),
        rooms.Items(0), 12, "bob", tsTalking, false));

    // Drops the test's own references before any event has been pumped. From here on the waiting
    // events are what keeps the objects alive.
    rooms.Clear();
    servers.Clear();
    channels.Clear();
    driver.reset();
    EXPECT_FALSE(roomAlive.expired());

    ASSERT_TRUE(gui.PumpUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Arena", "srv-3", "Room five notify", "driver xp 1500",
                                              "room-7 bob talks"}));
    // The objects are expected to be gone after Shutdown and not as soon as the handlers have run,
    // because a handled event may still be held by the queue until then.
    queue.Shutdown();
    EXPECT_TRUE(roomAlive.expired());
    EXPECT_TRUE(serverAlive.expired());
    EXPECT_TRUE(channelAlive.expired());
    EXPECT_TRUE(driverAlive.expired());
}

TEST(GUIEvents, CarriedDataIsTheEventsOwn)
{
    std::vector<std::string> names = {"@alice", "bob"};
    TZULChatChannelNamesEvent namesEvent(nullptr, "zul-lobby", names);
    // Changes the caller's list after the event was built, both by adding and by overwriting, so
    // an event that merely referred to it would be found out.
    names.push_back("carol");
    names[0] = "changed";
    EXPECT_EQ(namesEvent.Names(), (std::vector<std::string>{"@alice", "bob"}));
    EXPECT_EQ(namesEvent.Channel(), "zul-lobby");
    EXPECT_EQ(namesEvent.Nick(), "");

    // The lambda returns a clone because its own document ends with it. The event takes over the
    // clone and frees it.
    auto server = std::make_unique<TZULServerUpdatedEvent>(nullptr, "zul-lobby", "ZULAdmin", "svc", "host", "Bob",
                                                            "srv-1", 2, []() {
                                                                TKEZData doc(R"({"Server":{"Port":27960}})");
                                                                return doc.Clone();
                                                            }());
    EXPECT_EQ(server->Data().GetObjectValue("Server")->GetIntValue("Port"), 27960);
    EXPECT_EQ(server->Message(), "Bob");
    server.reset();  // frees the record (a leak would show under LeakSanitizer)
    // Without a record, Data() still gives a document that can be asked, and it is empty.
    TZULServerUpdatedEvent noData(nullptr, "", "", "", "", "", "srv-2", 1, nullptr);
    EXPECT_TRUE(noData.Data().Empty());
}

// Each constructor puts its arguments where the handlers look for them.
TEST(GUIEvents, ConstructorsPlaceTheirArguments)
{
    TZULChatChannelTopicEvent topic(nullptr, "zul-lobby", "Welcome!", true);
    // Joining the fields with a bar checks them in one comparison and shows in the failure text if
    // two were swapped.
    EXPECT_EQ(topic.Channel() + "|" + topic.Message(), "zul-lobby|Welcome!");
    EXPECT_TRUE(topic.Changed());

    TZULChatJoinedChannelEvent joined(nullptr, "zul-1", "bob", "b", "host");
    EXPECT_EQ(joined.Channel() + "|" + joined.Nick() + "|" + joined.User() + "|" + joined.UserHost() + "|" +
                  joined.Message(),
              "zul-1|bob|b|host|");

    // A quit concerns no single channel, so the constructor takes none and Channel() stays empty.
    // The private notice below follows the same rule.
    TZULChatUserQuitEvent quit(nullptr, "bob", "b", "host", "Ping timeout");
    EXPECT_EQ(quit.Channel() + "|" + quit.Nick() + "|" + quit.Message(), "|bob|Ping timeout");

    TZULChatPrivateNoticeEvent notice(nullptr, "bob", "b", "host", "hello");
    EXPECT_EQ(notice.Channel() + "|" + notice.Message(), "|hello");

    TZULGameRoomCreatedEvent created(nullptr, "zul-lobby", "svc", "u", "h", "Alice", 42, "room-9", true);
    EXPECT_EQ(created.GameID(), 42);
    EXPECT_EQ(created.GameRoomID(), "room-9");
    EXPECT_EQ(created.Message(), "Alice");

    // Takes the room ID before the game ID, the reverse of the created event above.
    TZULGameRoomLaunchEvent launch(nullptr, "zul-lobby", "svc", "u", "h", "Alice", "room-9", 42);
    EXPECT_EQ(launch.GameRoomID() + "/" + std::to_string(launch.GameID()), "room-9/42");

    TZULUserLFGEvent lfg(nullptr, "c", "n", "u", "h", "Alice", 3, "Doom");
    EXPECT_EQ(lfg.LFGOption(), 3);
    EXPECT_EQ(lfg.GameName(), "Doom");

    // Old and new channel are both plain numbers, so the compiler would accept them swapped; 100
    // and 0 tell them apart.
    TZULUserAudioChatLeftChannelEvent left(nullptr, nullptr, 7, "bob", 100, 0);
    EXPECT_EQ(left.OldChannelID(), 100u);
    EXPECT_EQ(left.NewChannelID(), 0u);
}

// The subclasses without data of their own reach their own handler: the
// class, not the arguments, tells them apart.
TEST(GUIEvents, ClassesWithTheirParentsConstructorReachTheirOwnHandler)
{
    TestGUIPump gui;
    TKEZGUIEventQueue queue;
    std::vector<std::string> seen;
    // The wrapped handler can be given to an event of any class, but runs only when the event is
    // of the class named here. Both handlers are passed to a wrong class below to prove it.
    auto disconnected = EventHandler<TZULUserDisconnectedEvent>(
        [&](TZULUserDisconnectedEvent &e) { seen.push_back("disconnected " + e.Message()); });
    auto audio = EventHandler<TZULUserAudioChatEnabledEvent>([&](TZULUserAudioChatEnabledEvent &e) {
        seen.push_back(std::string("audio ") + (e.AudioChatEnabled() ? "on" : "off"));
    });

    queue.Add(std::make_unique<TZULUserDisconnectedEvent>(disconnected, "zul-lobby", "svc", "u", "h", "Bob"));
    // A plain notice handed the same handler is not taken for a disconnect.
    queue.Add(std::make_unique<TZULChatChannelNoticeEvent>(disconnected, "zul-lobby", "svc", "u", "h", "Carol"));
    queue.Add(std::make_unique<TZULUserAudioChatEnabledEvent>(audio, "zul-lobby", "svc", "u", "h", "Bob", true));
    // Has the same arguments as the audio event before it, including the final true, so only its
    // class can keep the audio handler from running.
    queue.Add(std::make_unique<TZULUserConnectedEvent>(audio, "zul-lobby", "svc", "u", "h", "Dave", true));
    // Marks the end of the queue. Events whose handler is skipped leave no trace to wait for, so
    // the test waits for this last one and then knows that the earlier ones have been dealt with.
    queue.Add(std::make_unique<TKEZGUIEvent>([&](TKEZGUIEvent &) { seen.push_back("end"); }));

    // back() must not be called on an empty vector, hence the test for it first.
    ASSERT_TRUE(gui.PumpUntil([&] { return !seen.empty() && seen.back() == "end"; }));
    // Carol and Dave are absent: their events were passed over without a call and without holding
    // up those behind them.
    EXPECT_EQ(seen, (std::vector<std::string>{"disconnected Bob", "audio on", "end"}));
}

} // namespace
