// The "Servers" tab against the stand-in service: the buttons that follow
// the selected server, sorting, the filter, the questions of a restart, a
// stop and a delete, pings of the whole list, and the own-server dialogs
// as the tab runs them.
#include "tests/support/fake_serverports.h"
#include "tests/ui/mainwindow_fixture.h"
#include "ui/dialogs/listviewwidget.h"

#include "foundation/KEZGUIUtils.h"

#include <QComboBox>
#include <QPushButton>

#include <fmt/printf.h>

#include <chrono>
#include <deque>
#include <thread>

using namespace zul;
using namespace zul::test;
using zul::clienttypes::TZULServer;

namespace {

// Builds a whole framed answer that carries only a code and an empty text. The restart test hands
// one to the fake admin server as its reply.
std::string Reply(uint16_t code) { return Frame(Cat({Header(code), Str("")})); }

// Questions answered in order; an unscripted one is answered No.
class TServersForm : public TTestMainForm {
public:
    using TTestMainForm::TTestMainForm;
    // The text is recorded before the script is looked at, so Asked also holds the questions that
    // fell through to No. Answers left over from one action would be used by the next, so a test
    // should script exactly as many as it expects to be asked.
    bool Confirm(const std::string &text) override
    {
        Asked.push_back(text);
        if (Answers.empty())
            return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::deque<bool> Answers;
};

// A null server stands for a cancelled dialog: Execute then returns false. With a server set, the
// dialog is accepted at once and hands that server back.
class TFakeServerSelect : public TZULServerSelectView {
public:
    explicit TFakeServerSelect(std::shared_ptr<TZULServer> chosen) : FChosen(std::move(chosen)) {}
    bool Execute() override { return FChosen != nullptr; }
    std::shared_ptr<TZULServer> SelectedServer() const override { return FChosen; }
    std::shared_ptr<TZULServer> FChosen;
};

// The own-server dialog: records how it was set up and answers as told.
struct TUserServerScript {
    std::vector<std::string> Calls;
    bool Updated = false;
    std::shared_ptr<TZULServer> Added;
};

// The dialog holds only a reference to the script, which belongs to the client. A test can
// therefore read Calls after the dialog is destroyed and change the answers between two dialogs.
class TFakeUserServerDialog : public TZULUserServerView {
public:
    explicit TFakeUserServerDialog(TUserServerScript &s) : S(s) {}
    void SetCaption(const std::string &c) override { S.Calls.push_back("caption " + c); }
    void SetBackendOnly(bool b) override { S.Calls.push_back(b ? "backend only" : "full"); }
    // Reads the ID straight away, so the server passed in must not be null.
    void SetAdminServer(const std::shared_ptr<TZULServer> &s) override { S.Calls.push_back("admin " + s->ID()); }
    // Accepts in every case; what the dialog achieved is told only by ServerAdded and
    // ServerUpdated.
    bool Execute() override { return true; }
    // Stays true for later dialogs too, until a test resets Added in the script.
    bool ServerAdded() const override { return S.Added != nullptr; }
    bool ServerUpdated() const override { return S.Updated; }
    std::shared_ptr<TZULServer> UserServer() const override { return S.Added; }
    TUserServerScript &S;
};

class TFakeStats : public TZULServerStatsView {
public:
    explicit TFakeStats(std::vector<std::string> &log) : Log(log) {}
    // Writes one line per call, the ID and then the ownership flag: an own server with the ID
    // "own" gives "own own", and a foreign one with the ID "relay" gives "relay other".
    void SetServer(const std::shared_ptr<TZULServer> &s, bool isUserServer) override
    {
        Log.push_back(s->ID() + (isUserServer ? " own" : " other"));
    }
    void Show() override { Log.push_back("shown"); }
    std::vector<std::string> &Log;
};

// Replaces the dialog factories of the client. Each factory reads the public fields at the moment
// it is called, so a test must set Chosen and Dialog before the form action that opens the dialog.
class TServersClient : public TMainWindowClient {
public:
    using TMainWindowClient::TMainWindowClient;
    std::unique_ptr<TZULServerSelectView> CreateServerSelectDialog() override
    {
        return std::make_unique<TFakeServerSelect>(Chosen);
    }
    std::unique_ptr<TZULUserServerView> CreateUserServerDialog() override
    {
        return std::make_unique<TFakeUserServerDialog>(Dialog);
    }
    // The caller gets a plain pointer while Stats keeps the ownership. The windows sit behind
    // unique_ptr, so a pointer handed out earlier stays valid when the vector grows.
    TZULServerStatsView *CreateServerStatsWindow() override
    {
        Stats.push_back(std::make_unique<TFakeStats>(StatsLog));
        return Stats.back().get();
    }
    std::shared_ptr<TZULServer> Chosen;
    TUserServerScript Dialog;
    std::vector<std::unique_ptr<TFakeStats>> Stats;
    std::vector<std::string> StatsLog;
};

// EnabledButtons reports names in this order, and the expected lists are compared as vectors, so
// they must follow it too. The list-wide buttons such as btnAdd and btnPingAll are not part of it.
const char *const kServerButtons[] = {"btnRefresh", "btnPing",  "btnDelete", "btnEdit",       "btnStart",
                                      "btnStop",    "btnRestart", "btnStats", "btnServerInfo", "btnServerCreateGameRoom"};

class MainWindowServers : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        app = std::make_unique<TServersClient>("", false, Build(), paths);
        // A fatal failure here leaves SetUp early, and the test framework then skips the test
        // body, so no test runs with a null form.
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        auto f = std::make_unique<TServersForm>(*app);
        // The plain pointer is taken before the form moves into the base fixture's member, which
        // then owns it. It gives access to Asked and Answers and dangles once form is reset.
        sf = f.get();
        form = std::move(f);
        // The client must know its form before the online state is set and before any reload that
        // should reach the tab.
        app->Form = form.get();
        form->SetOnlineStatus(true);
    }
    // The cast holds because SetUp stored a TServersClient in app; a test that puts another client
    // there must not call this.
    TServersClient &C() { return static_cast<TServersClient &>(*app); }
    TZULListViewWidget *List() { return form->Control<TZULListViewWidget>("ServerList"); }
    TZULListViewWidget *Info() { return form->Control<TZULListViewWidget>("ServerInfo"); }
    // The service lists these server records; the tab shows them all.
    void Serve(const std::string &records)
    {
        // The records are JSON objects joined by commas, without the array brackets, which are
        // added here. The answer has to be in place before the reload asks for it.
        svc.AnswerJSON("GET", "/api/zul/servers", ZulOk(R"("RequestDateTime":45000.25,"Servers":[)" + records + "]"));
        app->ReloadServers(nullptr, true, true, TZULClient::sfAll);
    }
    void Select(const std::string &caption)
    {
        QTreeWidget *list = List();
        // Clearing first makes an unknown caption end with no selection instead of keeping the
        // previous row. The comparison is exact, including case.
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == caption)
                list->topLevelItem(i)->setSelected(true);
    }
    std::vector<std::string> EnabledButtons()
    {
        std::vector<std::string> out;
        for (const char *name : kServerButtons)
            if (form->Enabled(name))
                out.push_back(name);
        return out;
    }
    // Returns the value of the first row with this caption. "(none)" tells a missing row apart
    // from a row whose value is empty.
    std::string InfoValue(const std::string &item)
    {
        for (const auto &row : Info()->Items)
            if (row->Caption == item)
                return row->SubItems.at(0);
        return "(none)";
    }

    TServersForm *sf = nullptr;
};

} // namespace

TEST_F(MainWindowServers, TheButtonsFollowTheSelectedServer)
{
    // Each record differs in what the buttons depend on: Other is not the user's, Bare is the
    // user's but has no administration password, Up has one and is online, Down has one and is
    // offline.
    Serve(R"({"ID":"other","Name":"Other","CanPing":true,"Online":true,"MaxConnections":8,"CanCreateGameRoom":true},)"
          R"({"ID":"bare","Name":"Bare","MyServer":true,"CanPing":true,"Online":true},)"
          R"({"ID":"up","Name":"Up","MyServer":true,"CanPing":true,"Online":true,"AdminPassword":"apw"},)"
          R"({"ID":"down","Name":"Down","MyServer":true,"CanPing":true,"Online":false,"AdminPassword":"apw"})");
    form->SetPingButtonsEnabled(true);
    ASSERT_EQ(List()->topLevelItemCount(), 4);
    using V = std::vector<std::string>;
    // Start, Stop and Restart need the administration password, and the online state picks between
    // them: Up gets Stop and Restart, Down gets Start. Bare is online too, but without the
    // password it gets none of the three.
    const struct {
        const char *Server;
        V Enabled;
    } cases[] = {
        {"Other", V{"btnRefresh", "btnPing", "btnServerInfo", "btnServerCreateGameRoom"}},
        {"Bare", V{"btnRefresh", "btnPing", "btnDelete", "btnEdit", "btnStats", "btnServerInfo"}},
        {"Up", V{"btnRefresh", "btnPing", "btnDelete", "btnEdit", "btnStop", "btnRestart", "btnStats",
                 "btnServerInfo"}},
        {"Down", V{"btnRefresh", "btnPing", "btnDelete", "btnEdit", "btnStart", "btnStats", "btnServerInfo"}},
    };
    for (const auto &c : cases) {
        Select(c.Server);
        EXPECT_EQ(EnabledButtons(), c.Enabled) << c.Server;
        // The menu items copy their buttons.
        EXPECT_EQ(form->Enabled("pmiStop"), form->Enabled("btnStop")) << c.Server;
        EXPECT_EQ(form->Enabled("pmiViewStatistics"), form->Enabled("btnStats")) << c.Server;
        EXPECT_EQ(form->Enabled("pmiServerCreateGameRoom"), form->Enabled("btnServerCreateGameRoom")) << c.Server;
    }
    // The information shows the ID of own servers only.
    EXPECT_EQ(InfoValue("ID"), "down");
    Select("Other");
    EXPECT_EQ(InfoValue("ID"), "(none)");
    EXPECT_EQ(InfoValue("Name"), "Other");

    // A notice about another server leaves the buttons on the selected one.
    form->UpdateServerControls(app->getServerObj("up"));
    // Other is still selected, so its set from the first case is expected, not the one with Stop
    // and Restart that belongs to Up.
    EXPECT_EQ(EnabledButtons(), cases[0].Enabled);

    // Ping and Refresh need the ping-all button.
    form->SetPingButtonsEnabled(false);
    form->UpdateServerControls(app->getServerObj("other"));
    // This is the set of the first case less btnRefresh and btnPing.
    EXPECT_EQ(EnabledButtons(), (V{"btnServerInfo", "btnServerCreateGameRoom"}));

    // No selection: every per-server control is off, the list-wide ones stay.
    form->SetPingButtonsEnabled(true);
    List()->clearSelection();
    // The ping buttons were switched on again just before, so an empty result shows that
    // btnRefresh and btnPing need a selection as well.
    EXPECT_EQ(EnabledButtons(), V{});
    for (const char *name : {"pmiRefresh", "pmiPing", "pmiEdit", "pmiDelete", "pmiStart", "pmiViewStatistics"})
        EXPECT_FALSE(form->Enabled(name)) << name;
    EXPECT_TRUE(form->Enabled("btnAdd"));
    EXPECT_TRUE(form->Enabled("btnPingAll"));
    EXPECT_EQ(Info()->topLevelItemCount(), 0);
}

TEST_F(MainWindowServers, SortingComparesTextsAndTheFilterReloadsOnlyOnAChange)
{
    Serve(R"({"ID":"a","Name":"alpha","Online":true,"CurrentConnections":2,"MaxConnections":16},)"
          R"({"ID":"b","Name":"Beta","Online":true,"CurrentConnections":10,"MaxConnections":16,"MyServer":true},)"
          R"({"ID":"c","Name":"gamma","Online":false,"MaxConnections":16})");
    // A comparison by character code would put "Beta" first, since capitals come before small
    // letters.
    EXPECT_EQ(List()->ColumnTexts(0), (std::vector<std::string>{"alpha", "Beta", "gamma"})) << "captions, any case";
    Select("gamma");
    form->ServerListColumnClick(3);
    // The column is compared as text, not by number: "10 / 16" comes before "2 / 16" because '1'
    // is less than '2'. The second click on the same column reverses the order.
    EXPECT_EQ(List()->ColumnTexts(3), (std::vector<std::string>{"0 / 16", "10 / 16", "2 / 16"}));
    form->ServerListColumnClick(3);
    EXPECT_EQ(List()->ColumnTexts(3), (std::vector<std::string>{"2 / 16", "10 / 16", "0 / 16"}));
    EXPECT_EQ(List()->SelectedItem()->Caption, "gamma") << "the selection stays on its server";
    // The list's own item and the row marked in the Qt widget are checked separately, since a sort
    // has to keep the two in step.
    EXPECT_EQ(List()->selectedItems().value(0)->text(0).toStdString(), "gamma");

    // The same filter again keeps the rows and the selection; another one
    // rebuilds the rows from the cache, without a web call.
    auto *filter = form->Control<QComboBox>("ServerFilter");
    EXPECT_TRUE(filter->isEnabled());
    // Forgets the requests made so far, so the count of zero further down covers just the filter
    // changes.
    svc.ClearRequests();
    filter->setCurrentIndex(0);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit filter->activated(0);
    EXPECT_NE(List()->SelectedItem(), nullptr);
    filter->setCurrentIndex(1);
    emit filter->activated(1);
    // gamma is offline and drops out. The descending text order puts "2 / 16" before "10 / 16", so
    // alpha comes before Beta although it has fewer players.
    EXPECT_EQ(List()->ColumnTexts(0), (std::vector<std::string>{"alpha", "Beta"}))
        << "online with room, still by players, descending";
    // The selected server was gamma, which this filter hides, so the selection goes and the
    // per-server buttons go off with it.
    EXPECT_EQ(List()->SelectedItem(), nullptr);
    EXPECT_FALSE(form->Enabled("btnServerInfo"));
    EXPECT_EQ(svc.RequestCount(), 0u);

    // The client's "My Servers" command picks that filter.
    app->ShowUserServers();
    EXPECT_EQ(form->CurrentServerFilter(), 2);
    EXPECT_EQ(filter->currentIndex(), 2);
    EXPECT_EQ(List()->ColumnTexts(0), (std::vector<std::string>{"Beta"}));

    // Logged out, the filter is off.
    form->SetOnlineStatus(false);
    EXPECT_FALSE(filter->isEnabled());
}

TEST_F(MainWindowServers, RestartStopAndDeleteAskFirst)
{
    TFakeAdminServer admin(Reply(270));
    // The record is kept without its outer braces because it is used in two ways: as an element of
    // the server list, where they are added, and as the fields of a single-server answer. Its 3
    // players and 2 game rooms give rise to the second and third question.
    const std::string record = fmt::sprintf(R"("ID":"own","Name":"Own","Host":"127.0.0.1","AdminPort":%d,)"
                                            R"("MyServer":true,"CanPing":true,"Online":true,"AdminPassword":"apw",)"
                                            R"("CurrentConnections":3,"MaxConnections":8,"GameRoomCount":2)",
                                            admin.Port());
    Serve("{" + record + "}");
    svc.AnswerJSON("GET", "/api/zul/user/server", ZulOk(record));
    Select("Own");
    const std::string restart = "Are you sure you want to restart this server?";
    const std::string players = "There are players connected to this server.\nAre you sure?";
    const std::string rooms = "There are game rooms setup on this server.\nAre you sure?";

    // A No to the second question stops before the third.
    sf->Answers = {true, false};
    form->RestartSelectedServer(false);
    EXPECT_EQ(sf->Asked, (std::vector<std::string>{restart, players}));
    EXPECT_EQ(Requests("GET", "/api/zul/user/server"), 1) << "the server's state is read first";

    // A stop asks; No sends nothing.
    sf->Asked.clear();
    // Both scripted answers were used up by the restart, so this question gets the default No.
    form->StopSelectedServer();
    EXPECT_EQ(sf->Asked, (std::vector<std::string>{"Are you sure you want to stop this server?"}));

    // Three Yes restart it: the stop goes to its admin port.
    sf->Asked.clear();
    sf->Answers = {true, true, true};
    form->RestartSelectedServer(false);
    EXPECT_EQ(sf->Asked, (std::vector<std::string>{restart, players, rooms}));
    // The command runs off the GUI thread: its request arrives soon after.
    for (int i = 0; i < 500 && admin.Request().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 500 times 10 ms, about five seconds. If nothing arrives, the
    // request is still empty, substr returns an empty string and the comparison fails instead of
    // hanging.
    EXPECT_EQ(admin.Request().substr(0, 2), std::string("\x02\x01", 2)) << "a stop request";

    // Delete: No keeps the row, Yes deletes the listing and the row.
    sf->Asked.clear();
    form->DeleteSelectedServer();
    EXPECT_EQ(sf->Asked, (std::vector<std::string>{"Are you sure you want to delete this server?"}));
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    svc.AnswerJSON("GET", "/api/zul/user/server", ZulOk(R"("ID":"own","MyServer":true,"CanPing":false)"));
    form->RefreshSelectedServer();
    // One Yes is enough for the whole delete; a further question would be answered No.
    sf->Answers = {true};
    form->DeleteSelectedServer();
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/server"), 1);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    // Count covers the list's own items and topLevelItemCount the rows of the widget; the delete
    // has to remove the server from both.
    EXPECT_EQ(List()->Count(), 0);
    EXPECT_FALSE(form->Enabled("btnDelete"));
}

TEST_F(MainWindowServers, PingsOfTheWholeListUpdateTheRowsStillListed)
{
    TestGUIPump pump;
    CreateGUIEventQueue();
    TFakePingServer slow(4), quick(1);
    const std::string records = fmt::sprintf(
        R"({"ID":"a","Name":"A","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true,"MaxConnections":8},)"
        R"({"ID":"m","Name":"M","Host":"127.0.0.1","PingPort":%d,"Online":true,"CanPing":true,"MyServer":true,)"
        R"("AdminPassword":"apw","MaxConnections":8})",
        slow.Port(), quick.Port());
    svc.AnswerJSON("GET", "/api/zul/servers", ZulOk(R"("RequestDateTime":45000.25,"Servers":[)" + records + "]"));

    form->RefreshServers(true);
    EXPECT_TRUE(app->PingingServers());
    EXPECT_TRUE(form->Enabled("btnPingAll")) << "back while its ping run still goes";
    EXPECT_FALSE(form->Enabled("btnPing"));
    // Pinging all again resets the view but starts no second run.
    form->PingAllServers();
    EXPECT_FALSE(form->Enabled("btnPingAll"));
    EXPECT_FALSE(form->Enabled("btnRefreshAll"));
    // Meanwhile the list shows only the user's servers.
    form->SetServerFilter(2);
    // The ping-all button coming back marks the end of the run, and the pump has to keep the GUI
    // events moving until then. The packet counts are read only after this point.
    ASSERT_TRUE(pump.PumpUntil([&] { return form->Enabled("btnPingAll"); }));
    EXPECT_TRUE(form->Enabled("btnRefreshAll"));
    // A second run started by PingAllServers would have raised this count above 4 and the other
    // one above 1.
    EXPECT_EQ(slow.Packets().size(), 4u) << "pinged once";
    EXPECT_EQ(quick.Packets().size(), 1u);
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_NE(List()->topLevelItem(0)->text(4).toStdString(), "") << "the listed row shows its ping";
    EXPECT_EQ(app->getServerObj("a")->PingTime() > 0, true);
    EXPECT_TRUE(Exists(ConfDir() + "serverpings.json"));

    // One server, at once.
    Select("M");
    EXPECT_TRUE(form->Enabled("btnPing"));
    // The old ping time is overwritten and the row told of it, so that the text checked below
    // comes from the new ping and not from the run before.
    app->getServerObj("m")->SetPingTime(-1);
    List()->ItemChanged(*List()->SelectedItem());
    form->PingSelectedServer();
    // One packet from the run and one from this call. No events are pumped in between, so the
    // single ping is finished when the call returns.
    EXPECT_EQ(quick.Packets().size(), 2u);
    EXPECT_NE(List()->topLevelItem(0)->text(4).toStdString(), "");
    EXPECT_EQ(InfoValue("ID"), "m");
    // The form is destroyed while the GUI event queue still exists; from here on sf must not be
    // used.
    form.reset();
    DestroyGUIEventQueue();
}

TEST_F(MainWindowServers, OwnServerDialogsStatisticsAndNewRooms)
{
    // A user who runs no listed server is told what it takes.
    Serve(R"({"ID":"relay","Name":"Relay","Online":true,"CanPing":true,"MaxConnections":8})");
    form->AddServer();
    EXPECT_TRUE(app->R.Has("box: In order to add or maintain servers you will need to first install and setup a "
                           "dedicated ZUL server\nand configure the server to allow for remote administration."));

    Serve(R"({"ID":"relay","Name":"Relay","Online":true,"CanPing":true,"MaxConnections":8},)"
          R"({"ID":"own","Name":"Own","MyServer":true,"CanPing":true,"Online":true,"MaxConnections":8})");
    TKEZData added(R"({"ID":"new","Name":"Added","MyServer":true})");
    // The administration server comes from the selection dialog, which takes Chosen when it is
    // created. It shows up below as "admin own".
    C().Chosen = app->getServerObj("own");
    C().Dialog.Added = std::make_shared<TZULServer>(added);
    form->AddServer();
    EXPECT_EQ(C().Dialog.Calls, (std::vector<std::string>{"caption Add Server", "admin own"}));
    // The new server is sorted in among the others by caption, not appended at the end.
    EXPECT_EQ(List()->ColumnTexts(0), (std::vector<std::string>{"Added", "Own", "Relay"}));

    // An edit of a server without an administration password changes only
    // its listing; a saved edit offers the restart, which then asks no
    // "are you sure" of its own.
    C().Dialog.Calls.clear();
    // Added is still set from the first part; this flag is what makes the dialog report a saved
    // edit.
    C().Dialog.Updated = true;
    svc.AnswerJSON("GET", "/api/zul/user/server",
                   ZulOk(R"("ID":"own","Name":"Own","MyServer":true,"CanPing":true,"Online":true,"MaxConnections":8)"));
    Select("Own");
    form->EditSelectedServer();
    EXPECT_EQ(C().Dialog.Calls, (std::vector<std::string>{"caption Edit Server", "backend only"}));
    // No answer is scripted here, so the offered restart is declined and the first edit ends
    // there.
    EXPECT_EQ(sf->Asked,
              (std::vector<std::string>{"Changes to this server won't take effect until it's restarted.\nRestart now?"}));
    sf->Asked.clear();
    sf->Answers = {true};
    form->EditSelectedServer();
    // Asked was cleared before the second edit, so the one entry is the offer itself. The
    // restart's own question would have been a second one.
    EXPECT_EQ(sf->Asked.size(), 1u);
    EXPECT_GE(Requests("GET", "/api/zul/user/server"), 1) << "the restart read the server again";

    form->ShowSelectedServerStats();
    Select("Relay");
    form->ShowSelectedServerStats();
    EXPECT_EQ(C().StatsLog, (std::vector<std::string>{"own own", "shown", "relay other", "shown"}));

    // The information panel: the button toggles it, its menu hides it.
    auto *panel = form->Control("ServerInfoPanel");
    EXPECT_TRUE(panel->isHidden());
    // A disabled button ignores click(), so this relies on Relay still being selected, which keeps
    // btnServerInfo on.
    form->Control<QPushButton>("btnServerInfo")->click();
    EXPECT_FALSE(panel->isHidden());
    form->Action("pmiHideServerInfo")->trigger();
    EXPECT_TRUE(panel->isHidden());
}
