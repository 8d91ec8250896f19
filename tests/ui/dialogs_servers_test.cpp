// The own-server dialogs and the server statistics window against the
// stand-in service and fake admin ports on 127.0.0.1.
#include "tests/support/fake_serverports.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/mainwindow_fixture.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/listviewwidget.h"
#include "ui/dialogs/serverstats.h"
#include "ui/dialogs/userserver.h"
#include "ui/dialogs/userserverselect.h"
#include "core/client_games_util.h"
#include "core/client_rooms_text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <fmt/printf.h>

#include <cstdlib>
#include <fstream>

using namespace zul;
using namespace zul::test;
using zul::clienttypes::TZULServer;

namespace {

// Builds the bytes a fake admin port answers with: a header carrying the code, then the id as a
// string, framed together. The tests pass 272 for an accepted update, 271 with the new server's id
// for a creation, and 400 for a refusal that the dialog reports as failed authentication.
std::string Reply(uint16_t code, const std::string &id = "")
{
    return Frame(Cat({Header(code), Str(id)}));
}

// Reads the item texts in display order, so comparing the result with a list checks sorting and
// filtering in one go.
std::vector<std::string> ComboTexts(QComboBox *box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

// Fixture for the dialogs that need a logged-in application. SetUp leaves app with two known games
// (5 Doom, 8 Duke) and two countries. A test then scripts its own server list with Serve, looks
// the objects up with Server, and reaches into a form by control name with Get.
class ServerDialogs : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Scripted before LoadGames asks for it. Ids 5 and 8 are the whole catalogue, so id 99 in
        // the statistics test stands for a game the application does not know.
        svc.AnswerJSON("GET", "/api/zul/games",
                       ZulOk(R"("RequestDateTime":45000.5,"Games":[{"ID":5,"Name":"Doom","IsActive":true},)"
                             R"({"ID":8,"Name":"Duke","IsActive":true}])"));
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before getCountries is given its path. Germany comes before France here so
        // that a sorted list can be told from an unsorted one.
        std::ofstream(dir.File("countries.json"))
            << R"({"Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}]})";
        ASSERT_TRUE(app->getCountries(dir.File("countries.json")));
    }
    // Takes the JSON objects of the list, joined by commas but without the brackets, and makes the
    // application load them. A second call replaces the first list. The ASSERT leaves just this
    // helper when it fails, so the calling test would still carry on.
    void Serve(const std::string &records)
    {
        svc.AnswerJSON("GET", "/api/zul/servers", ZulOk(R"("RequestDateTime":45000.25,"Servers":[)" + records + "]"));
        bool found = false;
        ASSERT_TRUE(app->LoadServers(found, true));
    }
    // Looks the server up afresh on each call, which lets a test see the record as it stands after
    // a save.
    std::shared_ptr<TZULServer> Server(const std::string &id) { return app->getServerObj(id); }
    template <typename T> T *Get(QWidget &w, const char *name) { return Child<T>(&w, name); }
};

} // namespace

// A server is offered when it is the user's own and can be pinged. Entries read "Name [host:port]"
// and are sorted by name, whatever order the service used.
TEST_F(ServerDialogs, TheSelectDialogOffersTheUsersReachableServers)
{
    // Zed comes before Alpha to exercise the sorting. Hidden is the user's but cannot be pinged,
    // and Relay can be pinged but is not marked as the user's. Neither of these two gives an admin
    // port.
    Serve(R"({"ID":"z","Name":"Zed","Host":"h1","AdminPort":9001,"MyServer":true,"CanPing":true},)"
          R"({"ID":"a","Name":"Alpha","Host":"h2","AdminPort":9002,"MyServer":true,"CanPing":true},)"
          R"({"ID":"n","Name":"Hidden","Host":"h3","MyServer":true,"CanPing":false},)"
          R"({"ID":"r","Name":"Relay","Host":"h4","CanPing":true})");
    {
        // The inner block destroys this form before the server list is loaded again for the second
        // one.
        TUserServerSelectForm form(*app);
        auto *list = Get<QComboBox>(form, "UserServers");
        auto *ok = Get<QPushButton>(form, "btnOk");
        EXPECT_EQ(ComboTexts(list), (std::vector<std::string>{"Alpha [h2:9002]", "Zed [h1:9001]"}));
        // Nothing is preselected, even with servers to offer, so OK waits for a deliberate choice.
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_FALSE(ok->isEnabled());
        // Row 1 is Zed after sorting, although the service listed it first, so the id checked
        // below proves that a row still leads to its own server.
        list->setCurrentIndex(1);
        EXPECT_TRUE(ok->isEnabled());
        ASSERT_NE(form.SelectedServer(), nullptr);
        EXPECT_EQ(form.SelectedServer()->ID(), "z");
    }
    // Nothing that can be reached: nothing to choose, OK stays off.
    Serve(R"({"ID":"n","Name":"Hidden","MyServer":true,"CanPing":false})");
    TUserServerSelectForm form(*app);
    EXPECT_EQ(Get<QComboBox>(form, "UserServers")->count(), 0);
    EXPECT_FALSE(Get<QPushButton>(form, "btnOk")->isEnabled());
}

// Follows one edit from filling the form to saving it. Apply sends the settings to the server's
// admin port, then reads the record back from the service, and the application's copy takes the
// name from that second answer.
TEST_F(ServerDialogs, EditingFillsTheControlsAndApplySendsTheSettings)
{
    // Has to exist before Serve, because its port is written into the server record and that is
    // where the dialog connects.
    TFakeAdminServer admin(Reply(272));
    Serve(fmt::sprintf(R"({"ID":"s1","Name":"Mine","Host":"127.0.0.1","AutoSetHost":true,"AdminPort":%d,)"
                       R"("AdminPassword":"apw","MyServer":true,"CanPing":true,"Password":"pw","IsPrivate":true,)"
                       R"("FriendPrivateAccess":true,"PlayerRooms":true,"RelayType":1,"Port":213,"RelayPort":214,)"
                       R"("MaxConnections":16,"CountryCode":"FR","WelcomeMessage":"Hi"})",
                       admin.Port()));
    TUserServerForm form(*app);
    form.SetCaption("Edit Server");
    form.SetDataMode(dmEdit);
    form.SetUserServer(Server("s1"));
    form.SetBackendOnly(false);
    form.show();
    EXPECT_EQ(form.windowTitle().toStdString(), "Edit Server");
    EXPECT_EQ(Get<QLineEdit>(form, "Host")->text(), "") << "a host set automatically shows empty";
    EXPECT_EQ(Get<QLineEdit>(form, "TCPPort")->text(), "213");
    EXPECT_EQ(Get<QLineEdit>(form, "Password")->echoMode(), QLineEdit::Password);
    // The label depends on the relay type: type 1 in the record gives the UDP wording.
    EXPECT_EQ(Get<QLabel>(form, "RelayPortLabel")->text(), "Relay Port (UDP)");
    // The box is the reverse of the record's field: PlayerRooms is true, so "no player rooms" is
    // unchecked.
    EXPECT_FALSE(Get<QCheckBox>(form, "NoPlayerRooms")->isChecked());
    // The record holds just the code FR. The name comes from the countries loaded in SetUp.
    EXPECT_EQ(Get<QComboBox>(form, "Countries")->currentText(), "France");
    auto *apply = Get<QPushButton>(form, "btnApply");
    EXPECT_TRUE(apply->isVisible());
    // Setting a control's text from code emits the same change signal as typing, so the form must
    // tell its own filling from a user's edit or Apply would be on from the start.
    EXPECT_FALSE(apply->isEnabled()) << "filling is no edit";

    // The password's button shows and hides it.
    QAction *eye = form.findChild<QAction *>("PasswordRightButton");
    ASSERT_NE(eye, nullptr);
    eye->trigger();
    EXPECT_EQ(Get<QLineEdit>(form, "Password")->echoMode(), QLineEdit::Normal);
    // The tooltip names what the next press will do, so it says "Hide" while the password is
    // readable.
    EXPECT_EQ(eye->toolTip(), "Hide password");

    // Clearing the password turns private friend access off.
    auto *friends = Get<QCheckBox>(form, "FriendPrivateAccess");
    EXPECT_TRUE(friends->isEnabled());
    EXPECT_TRUE(friends->isChecked());
    // Clearing counts as an edit too, which is what turns Apply on below.
    Get<QLineEdit>(form, "Password")->clear();
    EXPECT_FALSE(friends->isEnabled());
    EXPECT_FALSE(friends->isChecked());
    EXPECT_TRUE(apply->isEnabled());

    Get<QLineEdit>(form, "ServerName")->setText("  Renamed  ");
    // Scripted before the click, because ClickApply saves and reads the record again before it
    // returns.
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"s1","Name":"Renamed","MyServer":true,"CanPing":true)"));
    form.ClickApply();
    EXPECT_TRUE(form.ServerUpdated());
    // After a successful save the form counts as unchanged, which is also what lets the later OK
    // close without saving.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(admin.Request().substr(0, 2), std::string("\x04\x01", 2)) << "an update request";
    // The length of 8 keeps the closing NUL in the pattern: seven letters plus the terminator. A
    // name sent with its two trailing spaces would have a space where the NUL is expected and
    // would not match.
    EXPECT_NE(admin.Request().find(std::string("Renamed\0", 8)), std::string::npos) << "the trimmed name";
    EXPECT_EQ(Server("s1")->Name(), "Renamed") << "read again from the service";
    EXPECT_TRUE(form.isVisible()) << "Apply does not close";

    // OK with nothing changed since closes without saving.
    form.ClickOk();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A refusal from the admin port must lose nothing: the reason is shown, the dialog stays, and the
// edit still counts as unsaved.
TEST_F(ServerDialogs, AFailedSaveKeepsTheDialogOpenWithTheReason)
{
    TFakeAdminServer refusing(Reply(400));
    Serve(fmt::sprintf(R"({"ID":"s2","Name":"Mine","Host":"127.0.0.1","AdminPort":%d,"AdminPassword":"apw",)"
                       R"("MyServer":true,"CanPing":true,"RelayType":1})",
                       refusing.Port()));
    TUserServerForm form(*app);
    form.SetDataMode(dmEdit);
    form.SetUserServer(Server("s2"));
    form.show();
    Get<QLineEdit>(form, "ServerName")->setText("Other");
    form.ClickOk();
    EXPECT_TRUE(app->R.Has("box: Authentication failed!"));
    // A dialog that was never accepted does not report Accepted, so this shows that OK stopped at
    // the failed save.
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.ServerUpdated());
    // Still on, so the user can try again without touching a field first.
    EXPECT_TRUE(Get<QPushButton>(form, "btnApply")->isEnabled());
}

// In backend-only mode the country is the one setting left to edit. Choosing another saves it at
// once through the service, without OK or Apply and without the admin port.
TEST_F(ServerDialogs, ListingOnlyLetsTheCountryChange)
{
    Serve(R"({"ID":"s3","Name":"Mine","Host":"box.example","MyServer":true,"CanPing":true,"CountryCode":"FR"})");
    TUserServerForm form(*app);
    std::vector<std::string> asked;
    // Stands in for the question box: it records the text and answers yes, so nothing waits for a
    // user.
    form.OnConfirm = [&](const std::string &text) {
        asked.push_back(text);
        return true;
    };
    form.SetDataMode(dmEdit);
    form.SetUserServer(Server("s3"));
    form.SetBackendOnly(true);
    form.show();
    for (const char *name : {"ServerName", "Host", "TCPPort", "Password", "WelcomeMessage", "AllowAudioChat",
                             "NoPlayerRooms", "RelayType", "btnApply"})
        EXPECT_FALSE(Get<QWidget>(form, name)->isEnabled()) << name;
    for (const char *name : {"Countries", "CountriesLabel", "btnOk", "btnCancel"})
        EXPECT_TRUE(Get<QWidget>(form, name)->isEnabled()) << name;

    auto *countries = Get<QComboBox>(form, "Countries");
    EXPECT_EQ(ComboTexts(countries), (std::vector<std::string>{"France", "Germany"}));
    // France is current through the record's code FR, so row 1 is a real change. The signal is
    // handled before setCurrentIndex returns, so the question, the request and the message can be
    // checked right away.
    countries->setCurrentIndex(1);
    EXPECT_EQ(asked, (std::vector<std::string>{"Update this server's country?"}));
    EXPECT_EQ(Requests("PUT", "/api/zul/user/server/updateCountry"), 1);
    EXPECT_TRUE(app->R.Has("box: Server country updated successfully!"));
    EXPECT_TRUE(form.CountryChanged());
    // The list must be usable again after the request, or no second change could be made.
    EXPECT_TRUE(countries->isEnabled());

    // A refused change says so and keeps the choice.
    svc.AnswerJSON("PUT", "/api/zul/user/server/updateCountry", ZulFail(500, "No."));
    // Goes back to France. The refusal does not put the list back to Germany.
    countries->setCurrentIndex(0);
    EXPECT_TRUE(app->R.Has("box: Failed to update server country."));
    EXPECT_EQ(countries->currentIndex(), 0);

    form.ClickOk();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A country change is reported by CountryChanged alone; ServerUpdated stays false because the
    // other settings were not sent.
    EXPECT_FALSE(form.ServerUpdated()) << "closed without saving";
}

// Creating takes two steps: the admin port makes the server and returns its id, then the service
// gives the record for that id. The form remembers a finished first step, so repeating OK after a
// failed second one does not create another server.
TEST_F(ServerDialogs, AddingCreatesTheServerOnceThroughTheAdminServer)
{
    // The id in this reply is the one UserServer() must carry at the end.
    TFakeAdminServer admin(Reply(271, "new-7"));
    // This existing server hosts the new one and supplies the admin address and password. Its
    // audio chat is off, which is why the new server's audio box is disabled below.
    Serve(fmt::sprintf(R"({"ID":"h","Name":"Host","Host":"127.0.0.1","AdminPort":%d,"AdminPassword":"hpw",)"
                       R"("MyServer":true,"CanPing":true,"AudioChatEnabled":false})",
                       admin.Port()));
    TUserServerForm form(*app);
    form.SetCaption("Add Server");
    form.SetDataMode(dmAdd);
    // There is no server to fill the controls from yet, so null is passed on purpose.
    form.SetUserServer(nullptr);
    form.SetAdminServer(Server("h"));
    form.show();
    EXPECT_FALSE(Get<QCheckBox>(form, "AllowAudioChat")->isEnabled());
    EXPECT_FALSE(Get<QComboBox>(form, "Countries")->isEnabled());
    EXPECT_EQ(Get<QComboBox>(form, "Countries")->count(), 0);
    EXPECT_FALSE(Get<QPushButton>(form, "btnApply")->isVisible());
    EXPECT_FALSE(Get<QCheckBox>(form, "FriendPrivateAccess")->isEnabled()) << "no password yet";
    Get<QLineEdit>(form, "ServerName")->setText("Second");
    Get<QLineEdit>(form, "TCPPort")->setText("5000");

    // Created, but its record cannot be read yet: the dialog stays and a
    // second OK only reads it (the admin port takes one request).
    svc.AnswerJSON("GET", "/api/zul/server", ZulFail(500, "Try later."));
    form.ClickOk();
    EXPECT_TRUE(app->R.Has("box: Try later."));
    EXPECT_NE(form.result(), QDialog::Accepted);
    // Stays false although the admin port has already answered with an id: the server counts as
    // added once its record has been read.
    EXPECT_FALSE(form.ServerAdded());
    EXPECT_EQ(admin.Request().substr(0, 2), std::string("\x05\x01", 2));

    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"new-7","Name":"Second","MyServer":true)"));
    form.ClickOk();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(form.ServerAdded());
    ASSERT_NE(form.UserServer(), nullptr);
    EXPECT_EQ(form.UserServer()->ID(), "new-7");
    EXPECT_FALSE(app->R.Has("box: Server cannot be created."));
}

// Covers the two requests behind the window, totals and daily activity, and how the detail lists
// follow the chosen day and room. Names come from the game catalogue, so the id 99 shows how each
// list treats an unknown game.
TEST_F(ServerDialogs, TheStatisticsWindowShowsTotalsAndActivityAndFreesItselfWhenClosed)
{
    Serve(R"({"ID":"s1","Name":"Relay 1"})");
    svc.AnswerJSON("GET", "/api/zul/server/stats",
                   ZulOk(R"("GameRoomsCreated":1234,"NonOwnerGameRoomsCreated":5,"LastGameRoomGameID":5,)"
                         R"("LastGameRoomCreatedOn":45000.25,"LastGameRoomCreatedUser":"Kai",)"
                         R"("Games":[{"GameID":5,"GameRoomsCreated":1200,"NonOwnerGameRoomsCreated":4,)"
                         R"("LastGameRoomCreatedOn":45000.75,"LastGameRoomCreatedUser":"Kai"},)"
                         R"({"GameID":99,"GameRoomsCreated":34}])"));
    svc.AnswerJSON(
        "GET", "/api/zul/server/stats/activity",
        ZulOk(R"("RoomsCreated":[{"date":45000,"RoomCount":3,"Games":{"5":2,"99":1},"Users":{"Kai":2,"Mia":1}}],)"
              R"("RoomSessions":[{"date":45001,"SessionCount":0,"PlayCount":2,"SessionDuration":90000,)"
              R"("PlayDuration":120,"Users":{"Kai":{"RoomCount":1,"SessionCount":2,"PlayCount":2,)"
              R"("SessionDuration":60,"PlayDuration":30}},"Games":{"8":1,"99":2},)"
              R"("GameRooms":[{"GameID":99,"Sessions":[]},{"GameID":8,"Sessions":[)"
              R"({"User":"Kai","PlayCount":2,"Duration":3661,"PlayDuration":61}]}]}])"));
    // Created on the heap because the window deletes itself. The QPointer turns null when that
    // happens, which is what the last check looks at.
    QPointer<TServerStatsForm> form = new TServerStatsForm(*app);
    form->SetServer(Server("s1"), false);
    form->Show();
    EXPECT_EQ(form->windowTitle().toStdString(), "Relay 1");
    auto list = [&](const char *name) { return form->findChild<TZULListViewWidget *>(name); };
    auto rows = [&](const char *name, int column) { return list(name)->ColumnTexts(column); };
    using V = std::vector<std::string>;

    EXPECT_EQ(rows("RoomStats", 0), (V{"Rooms", "Player Rooms", "Last Created On", "Last Created By", "Last Game"}));
    // Dates are days since 1899-12-30 with the time as a fraction: 45000 is 2023-03-15 and .25 is
    // six hours. The expected hour holds when the process runs in UTC, since these times are shown
    // in local time.
    EXPECT_EQ(rows("RoomStats", 1), (V{"1,234", "5", "2023-03-15 06:00:00 AM", "Kai", "Doom"}));
    // A game the catalogue does not know still has a row, an empty one.
    EXPECT_EQ(rows("GameStats", 0), (V{"", "Doom"}));
    // Rooms created in total, then those not created by the owner: 1200 and 4 for game 5.
    EXPECT_EQ(rows("GameStats", 1), (V{"", "1,200 / 4"}));
    EXPECT_EQ(rows("GameStats", 2), (V{"", "2023-03-15 06:00:00 PM"}));

    EXPECT_EQ(rows("RoomsCreatedDates", 0), (V{"2023-03-15"}));
    EXPECT_EQ(rows("RoomsCreatedGames", 0), (V{"Doom"})) << "the first day is chosen; unknown games left out";
    EXPECT_EQ(rows("RoomsCreatedUsers", 1), (V{"2", "1"}));
    // Durations count within a day; no sessions average to zero.
    EXPECT_EQ(rows("RoomSessionsDates", 1), (V{"2"}));
    // 90000 seconds is 25 hours. The whole day drops out and one hour remains.
    EXPECT_EQ(rows("RoomSessionsDates", 5), (V{"01:00:00"}));
    // The average session length for a day with zero sessions, where dividing by the count has to
    // be avoided.
    EXPECT_EQ(rows("RoomSessionsDates", 7), (V{"00:00:00"}));
    // The average per play: 120 seconds over 2 plays gives one minute.
    EXPECT_EQ(rows("RoomSessionsDates", 8), (V{"00:01:00"}));
    // The first room belongs to unknown game 99 and is left out, so the remaining room is shown as
    // number 2, not renumbered to 1.
    EXPECT_EQ(rows("RoomSessionsRooms", 0), (V{"2"})) << "a skipped room keeps its number";
    EXPECT_EQ(rows("RoomSessions", 3), (V{"01:01:01"})) << "the first room's sessions";
    EXPECT_EQ(rows("RoomSessionsPlayers", 4), (V{"00:01:00"}));
    EXPECT_EQ(rows("RoomSessionsGames", 0), (V{"Duke"}));

    // No day chosen empties what depends on it.
    list("RoomSessionsDates")->SelectRow(-1);
    for (const char *name : {"RoomSessionsRooms", "RoomSessions", "RoomSessionsPlayers", "RoomSessionsGames"})
        EXPECT_EQ(list(name)->topLevelItemCount(), 0) << name;

    // An answer without days leaves every activity list empty; a failed
    // call leaves the totals as they were.
    svc.AnswerJSON("GET", "/api/zul/server/stats/activity", ZulOk(R"("RoomsCreated":[],"RoomSessions":[])"));
    form->findChild<QPushButton *>("Button1")->click();
    for (const char *name : {"RoomsCreatedDates", "RoomsCreatedGames", "RoomsCreatedUsers", "RoomSessionsDates"})
        EXPECT_EQ(list(name)->topLevelItemCount(), 0) << name;
    svc.AnswerJSON("GET", "/api/zul/server/stats", ZulFail(500, "Down"));
    form->findChild<QPushButton *>("btnRefresh")->click();
    // Both rows are still those of the first answer, because the failed refresh did not clear the
    // list before it had new data.
    EXPECT_EQ(list("GameStats")->topLevelItemCount(), 2);
    EXPECT_TRUE(form->findChild<QPushButton *>("btnRefresh")->isEnabled());

    form->findChild<QPushButton *>("btnClose")->click();
    // Deletion is deferred to the event loop, which does not run here. Sending the pending
    // DeferredDelete events by hand makes it happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST(ServerStatsFormats, TimesDaysAndDurations)
{
    // Negative times clamp to zero. 59.9996 is rounded to 60 before it is split into fields, so it
    // carries into the minutes.
    const struct {
        double Seconds;
        const char *Text;
    } durations[] = {{0, "00:00:00"}, {-5, "00:00:00"}, {59.9996, "00:01:00"}, {3661, "01:01:01"}, {90000, "01:00:00"}};
    for (const auto &d : durations)
        EXPECT_EQ(TServerStatsForm::DurationText(d.Seconds), d.Text) << d.Seconds;
    EXPECT_EQ(TServerStatsForm::DateTimeAMPMText(45000.0), "2023-03-15 12:00:00 AM");
    EXPECT_EQ(TServerStatsForm::DateTimeAMPMText(45000.5), "2023-03-15 12:00:00 PM");
    // .5625 of a day is 13.5 hours, hence 01:30 PM. The two lines above pin midnight and noon,
    // both of which read 12.
    EXPECT_EQ(TServerStatsForm::DateTimeAMPMText(45000.5625), "2023-03-15 01:30:00 PM");
    // Zero means no date was given and must not show as a day in 1899.
    EXPECT_EQ(TServerStatsForm::DateTimeAMPMText(0), "");
    // .99 is about 23:45, still the same day: the fraction is cut off, not rounded up.
    EXPECT_EQ(TServerStatsForm::DayText(45000.99), "2023-03-15");
}

TEST(ServerStatsFormats, ServiceTimesShowInTheUsersTimeZoneButDaysStayTheirDate)
{
    // Five and a half hours east of UTC, no daylight saving.
    const std::string before = std::getenv("TZ") ? std::getenv("TZ") : "";
    // An unset variable and an empty one look the same in the saved text, so this flag decides how
    // it is put back.
    const bool hadTZ = std::getenv("TZ") != nullptr;
    // POSIX counts the offset westwards, so -5:30 is ahead of UTC. tzset makes the C library take
    // up the new value.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    // Noon UTC plus five and a half hours is 17:30.
    EXPECT_EQ(TServerStatsForm::DateTimeAMPMText(45000.5), "2023-03-15 05:30:00 PM");
    EXPECT_EQ(DateTimeText(45000.75), "2023-03-15 23:30:00");
    // With false the stored time is shown unconverted: .75 is 18:00. The local call is repeated
    // afterwards to show that this one leaves nothing switched.
    EXPECT_EQ(DateTimeText(45000.75, false), "2023-03-15 18:00:00");
    EXPECT_EQ(DateTimeText(45000.75), "2023-03-15 23:30:00");
    // A statistics day named by its midnight (UTC) is that day everywhere.
    EXPECT_EQ(TServerStatsForm::DayText(45000.0), "2023-03-15");
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(TServerStatsForm::DayText(45000.0), "2023-03-15");
    // Five hours west, midnight UTC is still the evening before. DayText must not shift like this,
    // or each statistics day would be labelled one day early.
    EXPECT_EQ(DateTimeText(45000.0), "2023-03-14 19:00:00");
    // The zone belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which carry on after a failure, so this point is still reached.
    if (hadTZ)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ServerDialogs, TheShellMakesTheServerDialogs)
{
    // The using declarations make the three factory methods callable from the test.
    struct TShell : TZULClientVCL {
        using TZULClientVCL::TZULClientVCL;
        using TZULClientVCL::CreateServerSelectDialog;
        using TZULClientVCL::CreateServerStatsWindow;
        using TZULClientVCL::CreateUserServerDialog;
    };
    TShell shell("", false, Build(), TTestPaths::In(dir.File("shell")));
    EXPECT_NE(dynamic_cast<TUserServerSelectForm *>(shell.CreateServerSelectDialog().get()), nullptr);
    EXPECT_NE(dynamic_cast<TUserServerForm *>(shell.CreateUserServerDialog().get()), nullptr);
    // Unlike the two dialogs, whose returned owners release them at the end of each statement,
    // this window comes back as a plain pointer and looks after its own lifetime.
    QPointer<TServerStatsForm> stats = dynamic_cast<TServerStatsForm *>(shell.CreateServerStatsWindow());
    ASSERT_FALSE(stats.isNull());
    stats->Show();
    stats->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stats.isNull()) << "it frees itself when closed";
}
