// Servers: the list and its filters, the information rows, pings of the
// whole list with the pings file, the address to contact, the
// administration of own servers against fake admin ports, deleting, and the
// service's server update notices.
#include "tests/core/rooms_fixture.h"
#include "tests/support/fake_serverports.h"
#include "tests/support/gui_pump.h"

#include <fmt/printf.h>

#include <chrono>
#include <thread>

using namespace zul;
using namespace zul::test;
using zul::clienttypes::TZULServer;

namespace {

// A listening TCP port on 127.0.0.1 that only tells whether anyone
// connected.
class TSilentPort {
public:
    // Port 0 leaves the choice of a free port to the system, so the number is read back after
    // bind. Nothing calls accept: a connection completes against the backlog and waits there to be
    // noticed.
    TSilentPort()
    {
        FFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(FFd, 4);
        FPort = BoundPort(FFd);
    }
    ~TSilentPort() { close(FFd); }
    uint16_t Port() const { return FPort; }
    bool SomeoneConnected() const
    {
        // A listening socket turns readable once a connection waits to be accepted. As it stays
        // unaccepted, asking again gives the same answer. With no connection the call takes the
        // full 50 ms.
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }

private:
    int FFd = -1;
    uint16_t FPort = 0;
};

// A port on 127.0.0.1 nobody listens on.
uint16_t ClosedPort()
{
    // The number is copied into the return value before the destructor of p closes the socket, so
    // the caller's connection attempts are refused.
    TSilentPort p;
    return p.Port();
}

// The whole answer of an admin port: the code in the header, then a server ID. Here 270 accepts a
// start, 271 accepts a creation and brings the new ID, and 400 is a failed authentication.
std::string Reply(uint16_t code, const std::string &serverId = "")
{
    return Frame(Cat({Header(code), Str(serverId)}));
}

// Offers two ways to wait: RunCommand pumps the GUI thread, for commands that finish there, while
// WaitFor only sleeps, for flags set by another thread.
class ServersTest : public RoomsTest {
protected:
    std::shared_ptr<TZULServer> Server(const std::string &id) { return client->getServerObj(id); }

    // The list from a data file of the given server records.
    void ServersOf(const std::string &records) { LoadServers(R"({"Servers":[)" + records + "]}"); }

    // Keyed by caption, so the order of the rows is lost. Reading a missing caption with [] gives
    // an empty text, which is why the tests use count() where a row must be absent.
    std::map<std::string, std::string> InfoRows()
    {
        std::map<std::string, std::string> rows;
        for (const auto &row : client->Main.ServerInfoRows.Items)
            rows[row->Caption] = row->SubItems.at(0);
        return rows;
    }

    // Runs an own-server command from the list the way the window does and
    // pumps the GUI thread until done() holds.
    void RunCommand(const std::function<void()> &command, const std::function<bool()> &done)
    {
        TestGUIPump gui;
        CreateGUIEventQueue();
        command();
        // EXPECT goes on after a failure, where ASSERT would return from here and leave the queue
        // in place.
        EXPECT_TRUE(gui.PumpUntil(done));
        DestroyGUIEventQueue();
    }

    // Asks every 10 ms for up to 1000 rounds, about 10 seconds, and once more at the end. It pumps
    // no GUI events, so a condition that needs them would not come true here.
    bool WaitFor(const std::function<bool()> &done)
    {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
};

} // namespace

TEST_F(ServersTest, PingsOfTheWholeListAndThePingsFile)
{
    // The address is the user's own public one. Server "local" has it as its host, which makes the
    // client use LocalAddress, where the fake listens.
    Login("127.0.0.9");
    // The argument is the number of packets the fake takes before it answers: 1 answers at once, 4
    // after three unanswered ones, 0 not at all.
    TFakePingServer answering(1), late(4), local(1), silent(0);
    // "off" and "hidden" point at the port that does answer, so only their flags can keep them
    // from being pinged.
    ServersOf(fmt::sprintf(
        R"({"ID":"a","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true},)"
        R"({"ID":"off","Host":"127.0.0.1","PingPort":%d,"Online":false,"CanPing":true},)"
        R"({"ID":"late","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true},)"
        R"({"ID":"local","Host":"127.0.0.9","LocalAddress":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true},)"
        R"({"ID":"silent","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true},)"
        R"({"ID":"hidden","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":false})",
        answering.Port(), answering.Port(), late.Port(), local.Port(), silent.Port(), answering.Port()));
    // Zero is neither the -1 of a server marked offline nor the 9999 of one that did not answer,
    // so finding it unchanged shows that the run did not touch this server.
    Server("off")->SetPingTime(0);

    client->LoadServerPings();
    client->LoadServerPings(); // dropped: the first run is still active
    // The dropped call still writes its status and disables the button again, hence two entries of
    // each; it just does not start a second run.
    EXPECT_EQ(client->Main.Status, (std::vector<std::string>{"Pinging servers...", "Pinging servers..."}));
    EXPECT_EQ(client->Main.PingButtons, (std::vector<bool>{false, false}));
    ASSERT_TRUE(WaitFor([&] { return client->Main.AllPinged.load(); }));
    EXPECT_EQ(client->Main.PingsDone, 4) << "online, pingable servers, once each";

    EXPECT_GE(Server("a")->PingTime(), 0);
    EXPECT_LT(Server("a")->PingTime(), 9999);
    EXPECT_EQ(Server("off")->PingTime(), 0) << "the thread leaves offline servers alone";
    // Three packets go unanswered before the fourth gets its reply, so the waits between them are
    // part of the result. Timed from the last packet, it would come out about as short as for "a".
    EXPECT_GE(Server("late")->PingTime(), 300) << "measured from the first of four packets";
    EXPECT_LT(Server("late")->PingTime(), 9999);
    EXPECT_EQ(late.Packets().size(), 4u);
    EXPECT_LT(Server("local")->PingTime(), 9999) << "the user's own public address is pinged at its local address";
    EXPECT_EQ(Server("silent")->PingTime(), 9999);

    // A single ping of an offline server marks it -1, and the file leaves
    // it out (and the server that cannot be pinged), 9999 included.
    client->PingServer(*Server("off"), nullptr, false);
    EXPECT_EQ(Server("off")->PingTime(), -1);
    client->SaveServerPings();
    TKEZData saved(ReadText(ConfDir() + "serverpings.json"));
    // Real times differ from run to run, so they are reduced to "ms"; only the fixed 9999 is
    // compared as a value.
    std::vector<std::string> ids;
    TKEZData *items = saved.GetObjectValue("Servers");
    for (int i = 0; i < items->Count(); ++i)
        ids.push_back(items->GetItem(i)->GetStringValue("ID") + "=" +
                      (items->GetItem(i)->GetIntValue("Ping") == 9999 ? "9999" : "ms"));
    EXPECT_EQ(ids, (std::vector<std::string>{"a=ms", "late=ms", "local=ms", "silent=9999"}));
}

TEST_F(ServersTest, AddressToContact)
{
    Login("127.0.0.9");
    EXPECT_EQ(client->ResolveServerHost("127.0.0.9", "10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(client->ResolveServerHost("127.0.0.1", "10.1.2.3"), "127.0.0.1");
    EXPECT_EQ(client->ResolveServerHost("localhost", "10.1.2.3"), "localhost") << "the name, not the looked-up address";
}

TEST_F(ServersTest, ListFiltersAndInformationRows)
{
    Login();
    ServersOf(R"({"ID":"full","Name":"Full","Online":true,"CurrentConnections":8,"MaxConnections":8},)"
              R"({"ID":"open","Name":"Open","Host":"open.example","Online":true,"CurrentConnections":2,"MaxConnections":8,)"
              R"("Version":"1.2a","CurrentVersion":"1.2A","PingPort":9000,"AdminPort":9001,"Port":213,"RelayPort":214,)"
              R"("RelayType":1,"SysOp":"Kai","DateTimeOnline":45000.5},)"
              R"({"ID":"down","Name":"Down","Online":false,"MaxConnections":8},)"
              R"({"ID":"mine","Name":"Mine","MyServer":true,"Online":false})");
    Server("open")->SetPingTime(42);
    Server("down")->SetPingTime(-1);
    // Available means online with a connection left, so "Full" with 8 of 8 is out and "Open" with
    // 2 of 8 stays. The filter for own servers lists "Mine" although it is offline.
    struct {
        TZULClient::TServerFilter filter;
        std::vector<std::string> names;
    } cases[] = {
        {TZULClient::sfAll, {"Full", "Open", "Down", "Mine"}},
        {TZULClient::sfAvailable, {"Open"}},
        {TZULClient::sfYours, {"Mine"}},
    };
    for (const auto &c : cases) {
        // The result is false even though the rows get filled, so it says nothing about the list;
        // the captions are compared instead.
        EXPECT_FALSE(client->ReloadServers(nullptr, false, false, c.filter));
        std::vector<std::string> names;
        for (const auto &row : client->Main.ServerRows.Items)
            names.push_back(row->Caption);
        EXPECT_EQ(names, c.names);
    }

    // The last filter left only "Mine" in the list. The row numbers below count on the full list
    // in the order of the records.
    client->ReloadServers(nullptr, false, false, TZULClient::sfAll);
    TZULListView &rows = client->Main.ServerRows;
    EXPECT_EQ(rows.Items[1]->SubItems, (std::vector<std::string>{"open.example", "IPXNet", "2 / 8", "42", ""}));
    EXPECT_EQ(rows.Items[1]->ImageIndex, 1);
    EXPECT_EQ(rows.Items[2]->SubItems[3], "") << "an offline server shows no ping";
    EXPECT_EQ(rows.Items[2]->ImageIndex, 0);
    EXPECT_EQ(client->GetServerListItem(*Server("down")), rows.Items[2].get());

    client->UpdateServerInfo(*Server("open"), client->Main.ServerInfoRows, false);
    auto info = InfoRows();
    EXPECT_EQ(info.count("ID"), 0u);
    EXPECT_EQ(info.count("Admin Port"), 0u);
    EXPECT_EQ(info["SysOp"], "Kai");
    EXPECT_EQ(info["Relay Port"], "214 (UDP)");
    EXPECT_EQ(info["Ping Port"], "9000 (UDP)");
    EXPECT_EQ(info["Ping"], "42 ms");
    EXPECT_EQ(info["Max Audio Chat"], "None");
    // Dates come as days since 1899-12-30 with the time as a fraction: 45000 is 2023-03-15 and .5
    // is noon.
    EXPECT_EQ(info["Last Online"], "2023-03-15 12:00:00");
    EXPECT_EQ(info["Last Offline"], "");
    EXPECT_EQ(info["Needs Update?"], "Yes") << "versions that differ only in case";
    client->UpdateServerInfo(*Server("mine"), client->Main.ServerInfoRows, true);
    info = InfoRows();
    EXPECT_EQ(info["ID"], "mine");
    EXPECT_EQ(info.count("SysOp"), 0u);
    // This record has neither Version nor CurrentVersion, and that does not count as an update
    // waiting.
    EXPECT_EQ(info["Needs Update?"], "No");
    EXPECT_EQ(info["Ping"], "");

    // Logged out, nothing is listed.
    client->logout();
    // Cleared by hand so that the zero below shows the reload adding nothing, whatever the logout
    // left in the list.
    rows.Clear();
    EXPECT_FALSE(client->ReloadServers(nullptr, false, false, TZULClient::sfAll));
    EXPECT_EQ(rows.Count(), 0);
}

TEST_F(ServersTest, NewServersAreFetchedOnceMore)
{
    Login();
    int fetches = 0;
    svc.Handle("GET", "/api/zul/servers", [&](const TRecordedRequest &) {
        ++fetches;
        TScriptedAnswer a;
        a.Body = ZulOk(R"("RequestDateTime":45000.25,"Servers":[{"ID":"s1","Name":"Relay 1"}])");
        return a;
    });
    // A service that keeps reporting news is asked once more, not forever.
    svc.AnswerJSON("POST", "/api/zul/servers/newServers", ZulOk(R"("NewServers":true)"));
    bool found = false;
    ASSERT_TRUE(client->LoadServers(found, false));
    EXPECT_TRUE(found);
    // One download, one question answered with news, one more download: two fetches, although the
    // service would report news again.
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(CallsTo("/api/zul/servers/newServers").size(), 1u);

    // Clearing the cache fetches without asking for news.
    ASSERT_TRUE(client->LoadServers(found, true));
    // The variable is still true from the load above, so false shows that the call writes it even
    // when it does not ask for news. The fetches go from 2 to 3.
    EXPECT_FALSE(found);
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(CallsTo("/api/zul/servers/newServers").size(), 1u);

    // A failed download shows the service's message.
    svc.AnswerJSON("GET", "/api/zul/servers", ZulFail(500, "Servers unavailable"));
    EXPECT_FALSE(client->ReloadServers(nullptr, true, true, TZULClient::sfAll));
    EXPECT_EQ(client->Script.Boxes, (std::vector<std::string>{"error: Servers unavailable"}));
}

TEST_F(ServersTest, AdminOperations)
{
    Login();
    TSilentPort silent;
    ServersOf(fmt::sprintf(
        R"({"ID":"up","Host":"127.0.0.1","AdminPort":%d,"Online":true,"CanPing":true,"AdminPassword":"apw"},)"
        R"({"ID":"down","Host":"127.0.0.1","AdminPort":%d,"Online":false,"CanPing":true,"AdminPassword":"apw"},)"
        R"({"ID":"nope","Host":"127.0.0.1","AdminPort":%d,"Online":true,"CanPing":false})",
        silent.Port(), silent.Port(), silent.Port()));

    // Starting an online server or stopping an offline one sends nothing.
    std::string error = "untouched";
    // The preset text separates two kinds of false: a command with nothing to do leaves it alone,
    // a refused or failed one writes its reason there.
    EXPECT_FALSE(client->StartUserServer(*Server("up"), error));
    EXPECT_FALSE(client->StopUserServer(*Server("down"), error));
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(silent.SomeoneConnected());
    // "nope" is online and has an admin port; its CanPing of false rules out both updating it and
    // creating a server on it.
    EXPECT_FALSE(client->UpdateUserServer(*Server("nope"), error));
    EXPECT_EQ(error, "Server cannot be updated.");
    TZULServer fresh;
    EXPECT_FALSE(client->CreateUserServer(fresh, *Server("nope"), error));
    EXPECT_EQ(error, "Server cannot be created.");

    {
        TFakeAdminServer fake(Reply(270));
        // Without "Online" the server counts as offline, which a start needs; an online one would
        // be left alone as above.
        TKEZData rec(fmt::sprintf(R"({"ID":"s9","Host":"127.0.0.1","AdminPort":%d,"AdminPassword":"pw"})", fake.Port()));
        TZULServer server(rec);
        EXPECT_TRUE(client->StartUserServer(server, error));
        EXPECT_EQ(error, "") << "a reply empties the text";
        // The request opens with the command: 1 starts, 4 updates and 5 creates a server, each
        // followed by a byte of 1.
        EXPECT_EQ(fake.Request().substr(0, 2), std::string("\x01\x01", 2));
        // After 12 bytes come the password and the server ID, each closed by a zero byte: "pw" and
        // "s9" take 3 + 3 = 6 bytes. The explicit length keeps the literal from ending at the
        // first zero.
        EXPECT_EQ(fake.Request().substr(12, 6), std::string("pw\0s9\0", 6));
    }
    {
        TFakeAdminServer fake(Reply(400));
        TKEZData rec(fmt::sprintf(R"({"ID":"s9","Host":"127.0.0.1","AdminPort":%d,"CanPing":true})", fake.Port()));
        TZULServer server(rec);
        EXPECT_FALSE(client->UpdateUserServer(server, error));
        EXPECT_EQ(error, "Authentication failed!");
        EXPECT_EQ(fake.Request().substr(0, 2), std::string("\x04\x01", 2));
    }
    {
        TFakeAdminServer fake(Reply(271, "new-7"));
        TKEZData rec(fmt::sprintf(R"({"ID":"host","Host":"127.0.0.1","AdminPort":%d,"CanPing":true,"AdminPassword":"hpw"})",
                                  fake.Port()));
        TZULServer hosting(rec);
        TZULServer created;
        created.Update("Café", "", "", 5000, 5001, 1, 16, false, true, false, false, "Hi", false, 0, 0);
        // The request goes to the admin port of the hosting server; the other object supplies the
        // settings and takes its ID from the reply.
        EXPECT_TRUE(client->CreateUserServer(created, hosting, error));
        EXPECT_EQ(error, "");
        EXPECT_EQ(created.ID(), "new-7");
        EXPECT_EQ(fake.Request().substr(0, 2), std::string("\x05\x01", 2));
        // "hpw" and its zero byte make 4 bytes; the fifth closes an empty ID, as the new server
        // has none yet.
        EXPECT_EQ(fake.Request().substr(12, 5), std::string("hpw\0\0", 5)) << "the hosting password, no ID";
    }
    // A server that cannot be reached: false, and the text says so.
    const uint16_t closed = ClosedPort();
    TKEZData rec(fmt::sprintf(R"({"ID":"s9","Host":"127.0.0.1","AdminPort":%d})", closed));
    TZULServer unreachable(rec);
    EXPECT_FALSE(client->DeleteUserServer(unreachable, error));
    EXPECT_EQ(error, fmt::sprintf("Its admin port 127.0.0.1:%d cannot be reached.", closed));
}

TEST_F(ServersTest, DeletingAServerFromTheList)
{
    Login();
    const uint16_t closed = ClosedPort();
    ServersOf(fmt::sprintf(R"({"ID":"plain","Host":"box.example","MyServer":true},)"
                           R"({"ID":"adm","Host":"127.0.0.1","AdminPort":%d,"CanPing":true,"MyServer":true})",
                           closed));
    TZULListView &rows = client->Main.ServerRows;
    client->ReloadServers(nullptr, false, false, TZULClient::sfAll);
    ASSERT_EQ(rows.Count(), 2);
    // CallsTo also returns other methods used on this path, so the DELETE calls are picked out.
    // They keep their order, newest last.
    auto deletes = [&] {
        std::vector<std::string> out;
        for (const std::string &call : CallsTo("/api/zul/user/server"))
            if (call.starts_with("DELETE"))
                out.push_back(call);
        return out;
    };

    // Not pingable: straight to the service, nothing asked.
    RunCommand([&] { client->DeleteUserServer(*rows.Items[0]); }, [&] { return client->Main.RoomReloads == 1; });
    EXPECT_TRUE(client->Script.Boxes.empty());
    EXPECT_EQ(deletes(), (std::vector<std::string>{"DELETE /api/zul/user/server?id=plain"}));
    EXPECT_EQ(client->Main.Status, (std::vector<std::string>{"Deleting server \"box.example\"...", ""}));
    EXPECT_EQ(client->Main.RoomReloads, 1);

    // The admin port fails: a text naming the server and the failure, then
    // the question; No stops with the status left as it is.
    client->Main.Status.clear();
    client->Script.Answers = {false};
    // A No brings no room reload to wait for, so the second box, the question, is what ends the
    // pumping.
    RunCommand([&] { client->DeleteUserServer(*rows.Items[1]); },
               [&] { return client->Script.Boxes.size() == 2; });
    // This record has no Name, so the box calls the server by its host. A server that has one,
    // like "Own" further down, appears by name.
    EXPECT_EQ(client->Script.Boxes,
              (std::vector<std::string>{
                  fmt::sprintf("error: Server \"127.0.0.1\" could not be deleted.\nIts admin port 127.0.0.1:%d "
                               "cannot be reached.",
                               closed),
                  "ask: There seems to be an issue remote administering this server.\nContinue deleting?"}));
    EXPECT_EQ(deletes().size(), 1u);
    EXPECT_EQ(client->Main.Status, (std::vector<std::string>{"Deleting server \"127.0.0.1\"..."}));
    // Yes goes on to the service.
    client->Script.Answers = {true};
    // The admin port fails again and the question comes back. The cancelled attempt left the
    // reload count at 1, so 2 marks this one's end.
    RunCommand([&] { client->DeleteUserServer(*rows.Items[1]); }, [&] { return client->Main.RoomReloads == 2; });
    EXPECT_EQ(deletes().back(), "DELETE /api/zul/user/server?id=adm");
    EXPECT_EQ(client->getServerObj("adm"), nullptr);
}

TEST_F(ServersTest, ServerUpdateNotices)
{
    Login();
    // A notice gives the country by number only. This table turns 250 into France and FR, so it is
    // loaded before the first notice.
    WriteText(dir.File("countries.json"),
              R"({"Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}]})");
    ASSERT_TRUE(client->getCountries(dir.File("countries.json")));
    ServersOf(R"({"ID":"s1","Name":"Relay 1","Online":true,"CountryName":"Germany"},{"ID":"s2","Name":"Relay 2"})");
    client->ReloadServers(nullptr, false, false, TZULClient::sfAll);
    client->Main.ServerRows.Selected = 0;

    // Hands the event straight to the client's handler, with no queue between, so its effects can
    // be checked on the next line. The event owns the parsed data.
    auto notice = [&](const std::string &id, int type, const std::string &data) {
        TZULServerUpdatedEvent e(nullptr, "zul-lobby", "IRCAdmin", "", "", "", id, type,
                                 std::make_unique<TKEZData>(data));
        client->Handle_ServerUpdatedEvent(e);
    };
    svc.ClearRequests();
    // The type tells which field changes: 504 the country, 501 the online flag, 502 the connection
    // count, 503 the host.
    notice("s1", 504, R"({"CountryID":250})");
    EXPECT_EQ(Server("s1")->CountryName(), "France");
    EXPECT_EQ(Server("s1")->CountryCode(), "FR");
    EXPECT_EQ(client->Main.ServerRows.Items[0]->SubItems[4], "France");
    EXPECT_EQ(InfoRows()["Location"], "France") << "the selected server's information follows";
    notice("s1", 501, R"({"Online":false})");
    notice("s2", 502, R"({"ConnCount":5})");
    notice("s2", 503, R"({"Host":"new.example"})");
    EXPECT_FALSE(Server("s1")->Online());
    EXPECT_EQ(Server("s2")->CurrentConnections(), 5);
    EXPECT_EQ(Server("s2")->Host(), "new.example");
    EXPECT_EQ(svc.RequestCount(), 0u) << "known servers change without a web call";
    // One entry for each notice in the order sent: 504 and 501 for s1, then 502 and 503 for s2.
    EXPECT_EQ(client->Main.ControlsFor, (std::vector<std::string>{"s1", "s1", "s2", "s2"}));

    // 505 always asks the service; an unknown server going offline asks
    // nothing; an unknown server coming online is fetched and listed.
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"s1","Name":"Renamed","Online":true)"));
    notice("s1", 505, R"({"Online":false})");
    EXPECT_EQ(CallsTo("/api/zul/server").size(), 1u);
    EXPECT_EQ(Server("s1")->Name(), "Renamed");
    EXPECT_EQ(client->Main.ServerRows.Items[0]->Caption, "Renamed");
    notice("s7", 501, R"({"Online":false})");
    EXPECT_EQ(CallsTo("/api/zul/server").size(), 1u);
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"s7","Name":"Newcomer","Online":true)"));
    notice("s7", 501, R"({"Online":true})");
    EXPECT_EQ(CallsTo("/api/zul/server").size(), 2u);
    EXPECT_EQ(client->Main.ServerRows.Items.back()->Caption, "Newcomer");

    // Logged out, notices are ignored.
    client->logout();
    // The handler is called directly, so it must check the login itself. The 5 from the earlier
    // notice has to survive.
    notice("s2", 502, R"({"ConnCount":1})");
    EXPECT_EQ(Server("s2")->CurrentConnections(), 5);
}

TEST_F(ServersTest, OwnServerCommandsLeaveTheWindowFreeAndNameTheServerThatFailed)
{
    Login();
    const std::string answer = Reply(270);
    // An empty first piece sends nothing for one interval of 1000 ms, so the real answer follows a
    // second after the fake starts replying.
    struct {
        const char *what;
        std::vector<std::string> pieces; // empty: nobody listens
        bool start;
        std::string box;                 // "" when none
    } cases[] = {
        {"a start answered after a second", {std::string(), answer}, true, ""},
        {"a refused stop", {Reply(400)}, false, "error: Server \"Own\" could not be stopped.\nAuthentication failed!"},
        {"an unreachable start", {}, true, "error: Server \"Own\" could not be started.\nIts admin port 127.0.0.1:%d "
                                           "cannot be reached."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TFakeAdminServer> fake;
        // The assignment inside the expression builds the fake and keeps it in a variable of the
        // loop body, so it stays alive until the command has finished.
        const uint16_t port = c.pieces.empty() ? ClosedPort() : (fake = std::make_unique<TFakeAdminServer>(c.pieces, 1000))->Port();
        // A start needs an offline server and a stop an online one; otherwise the command would
        // send nothing.
        ServersOf(fmt::sprintf(R"({"ID":"mine","Name":"Own","Host":"127.0.0.1","AdminPort":%d,"CanPing":true,)"
                               R"("MyServer":true,"Online":%s,"AdminPassword":"apw"})",
                               port, c.start ? "false" : "true"));
        client->ReloadServers(nullptr, false, false, TZULClient::sfAll);
        TZULListView &rows = client->Main.ServerRows;
        ASSERT_EQ(rows.Count(), 1);
        // The service reports the server online if a start worked or a stop failed. An accepted
        // start gives true == true, online; a refused stop false == false, online; an unreachable
        // start true == false, offline.
        svc.AnswerJSON("GET", "/api/zul/user/server",
                       ZulOk(fmt::sprintf(R"("ID":"mine","Name":"Own","MyServer":true,"Online":%s)",
                                          c.start == c.box.empty() ? "true" : "false")));
        client->Main.Status.clear();
        client->Script.Boxes.clear();
        // The counter runs on over the cases, so each one waits for a rise above its own starting
        // value.
        const int reloads = client->Main.RoomReloads;

        TestGUIPump gui;
        CreateGUIEventQueue();
        const auto before = std::chrono::steady_clock::now();
        if (c.start)
            client->StartUserServer(*rows.Items[0], &client->Main.ServerInfoRows);
        else
            client->StopUserServer(*rows.Items[0], &client->Main.ServerInfoRows);
        // The first case is answered after 1000 ms, so a call that waited for the reply could not
        // be back within 500.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500))
            << "the command does not wait on the GUI thread";
        // Nothing has been pumped yet, so the empty text that ends the command has not arrived.
        EXPECT_EQ(client->Main.Status.size(), 1u) << "its status text shows while it runs";
        ASSERT_TRUE(gui.PumpUntil([&] { return client->Main.RoomReloads > reloads; }));
        DestroyGUIEventQueue();

        std::vector<std::string> boxes;
        if (!c.box.empty())
            boxes.push_back(fmt::sprintf(c.box, port));
        EXPECT_EQ(client->Script.Boxes, boxes);
        EXPECT_EQ(client->Main.Status.back(), "");
        EXPECT_EQ(Server("mine")->Online(), c.start == c.box.empty()) << "read again after the command";
    }
}

TEST_F(ServersTest, StartingAServerFromTheListRefreshesIt)
{
    Login();
    TFakeAdminServer fake(Reply(270));
    ServersOf(fmt::sprintf(R"({"ID":"mine","Name":"Own","Host":"127.0.0.1","AdminPort":%d,"CanPing":true,)"
                           R"("MyServer":true,"Online":false,"AdminPassword":"apw"})",
                           fake.Port()));
    client->ReloadServers(nullptr, false, false, TZULClient::sfAll);
    TZULListView &rows = client->Main.ServerRows;
    ASSERT_EQ(rows.Count(), 1);
    // The client's record says offline, so finding the server online afterwards shows that it was
    // read again from the service.
    svc.AnswerJSON("GET", "/api/zul/user/server", ZulOk(R"("ID":"mine","Name":"Own","MyServer":true,"Online":true)"));

    RunCommand([&] { client->StartUserServer(*rows.Items[0], &client->Main.ServerInfoRows); },
               [&] { return client->Main.RoomReloads == 1; });
    EXPECT_EQ(fake.Request().substr(0, 2), std::string("\x01\x01", 2));
    // The status text uses the host even for a server with a name.
    EXPECT_EQ(client->Main.Status, (std::vector<std::string>{"Starting server \"127.0.0.1\"...", ""}));
    EXPECT_TRUE(Server("mine")->Online()) << "read again after the start";
    EXPECT_EQ(rows.Items[0]->ImageIndex, 1);
    EXPECT_EQ(InfoRows()["ID"], "mine");
    EXPECT_EQ(client->Main.RoomReloads, 1);
    EXPECT_TRUE(client->Script.Boxes.empty());
}
