// The client object's construction, its start-up sequence and login.
#include "tests/core/lifecycle_fixture.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZUtils.h"

using namespace zul;
using namespace zul::test;

namespace {

// Returns the whole file with its bytes in order. A file that cannot be opened gives an empty
// string, so a check that some text is absent also holds when the file was not written.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encrypts a password with the fixture's two keys, so that a test can put it into the settings
// file in the stored form. The result is hex text, which fits on one line of the file.
std::string Protected(const std::string &text)
{
    return AESEncryptToHex(text, kLifeAppKey, kLifePrivateKey);
}

} // namespace

class LifeCycleStartUp : public LifeCycleTest {
protected:
    // Records the steps of the other families that the sequence runs.
    void RecordSteps()
    {
        // The steps are set on the client object itself, so this must be called after MakeClient
        // and before StartUp or Login.
        auto &s = client->Steps;
        // The login state is read when the step runs, not when it is set. The recorded 0 or 1
        // therefore shows whether the login was already done when the chat connection was started.
        s.ConnectToChatServer = [this] { client->R.Add("chat connect: logged in " + std::to_string(client->LoggedIn())); };
        s.LoadDefaultUserProfile = [this] { client->R.Add("default profile"); };
        s.LoadServerPings = [this] { client->R.Add("server pings"); };
        s.LoadServers = [this](bool &newServers, bool clearCache) {
            client->R.Add("load servers: clear " + std::to_string(clearCache));
            // The out-parameter is set on each call, so the caller's value does not depend on what
            // it held before. A bool goes through to_string as 0 or 1, which is why the tests look
            // for "clear 0".
            newServers = false;
            return true;
        };
        s.PrepareAddOnCache = [this] { client->R.Add("custom cache"); };
    }
};

TEST_F(LifeCycleStartUp, ConstructionMakesTheFoldersAndStartsFreshLogs)
{
    // The folder and both logs exist before the client does, as after an earlier run. The
    // constructor has to cope with present folders as well as make the absent ones.
    const std::string logs = paths.ProfileDir + "/.zulclient/logs/";
    std::filesystem::create_directories(logs);
    std::ofstream(logs + "system.log") << "old run\r\n";
    std::ofstream(logs + "game.log") << "old game\r\n";

    MakeClient("zul://gameroom/room-1/launch");
    for (const char *folder : {"logs", "updates", "users", "conf", "avatars"})
        EXPECT_TRUE(std::filesystem::is_directory(paths.ProfileDir + "/.zulclient/" + folder)) << folder;
    // The two logs are treated differently: game.log is removed by the construction, while
    // system.log is started again and is checked below by its content.
    EXPECT_FALSE(Exists(logs + "game.log"));
    EXPECT_TRUE(client->ProtocolUsed());
    EXPECT_EQ(client->ProtocolMsg().Command(), "gameroom");
    EXPECT_EQ(client->Version(), "3.1.0.7");
    EXPECT_EQ(client->Updater().UpdatePath(), paths.ProfileDir + "/.zulclient/updates/");
    EXPECT_EQ(client->ChatClient().Port(), 6667);
    EXPECT_EQ(client->ChatClient().ReconnectInterval(), 5000);
    // Thirty minutes in milliseconds: 30 * 60000 = 1,800,000. No AFKTimeout has been written to
    // the settings in this test.
    EXPECT_EQ(client->IdleTimeout().IdleTimeout(), 30 * 60000);
    client->SystemLog("new run");
    client.reset(); // the logger writes everything before it ends
    const std::string log = ReadFile(logs + "system.log");
    // Both checks are needed: the old line must be gone, and the new one must be there, since an
    // empty or unreadable file would pass the first check alone.
    EXPECT_EQ(log.find("old run"), std::string::npos);
    EXPECT_NE(log.find("new run"), std::string::npos);

    // A link without a target is no protocol call.
    MakeClient("zul://gameroom");
    EXPECT_FALSE(client->ProtocolUsed());
}

TEST_F(LifeCycleStartUp, WithoutLoginAtStartUpTheClientGoesOnOfflineAndStillLoadsTheDataFiles)
{
    // With the prompt off and no AutoLogin entry the sequence has no reason to ask for an account,
    // so StartUp needs no scripted login answers here.
    WriteSettings("[Login]\nPromptOnStartup=0\n");
    MakeClient();
    RecordSteps();
    client->StartUp();

    // Not even the GET that begins a login is sent.
    EXPECT_EQ(Requests("GET", "/api/session"), 0);
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_TRUE(client->R.Has("main window created"));
    EXPECT_TRUE(client->R.Has("main online: no"));
    // The chat step runs without a login too, whereas the default profile and the server pings,
    // checked next, are left out when nobody is logged in.
    EXPECT_TRUE(client->R.Has("chat connect: logged in 0"));
    EXPECT_FALSE(client->R.Has("default profile"));
    EXPECT_FALSE(client->R.Has("server pings"));
    EXPECT_TRUE(client->R.Has("load servers: clear 0"));
    EXPECT_TRUE(client->R.Has("splash version: Client 3.1.0.7 (64-bit)"));
    EXPECT_TRUE(client->R.Has("splash: No updates available."));
    EXPECT_TRUE(client->R.Has("message loop"));
    EXPECT_TRUE(client->R.Has("main shown"));
    // The flag must be down again once StartUp returns. The rejected login below checks the same
    // for a start-up that ends early.
    EXPECT_FALSE(client->Loading());
    // These files are fetched without a session, so an offline start still has its game list and
    // the other data.
    for (const char *file : {"games.json", "countries.json", "languages.json", "hash.json"})
        EXPECT_TRUE(Exists(ConfDir() + file)) << file;
    EXPECT_EQ(client->Games().Count(), 2);
    // The colour samples keep their own colours.
    EXPECT_TRUE(client->R.Has("colours: 1 ignoring 24"));
}

TEST_F(LifeCycleStartUp, ARejectedAutomaticLoginShowsTheServiceMessageAndCancelEndsTheStartUp)
{
    // The password is stored in its encrypted form but is the wrong one. The client can thus try
    // the login by itself, and the service refuses it.
    WriteSettings("[Login]\nAutoLogin=1\nUsername=zoe\nPassword=" + Protected("wrong") + "\n");
    MakeClient();
    RecordSteps();
    client->StartUp(); // the dialog is cancelled: no answers scripted

    EXPECT_TRUE(client->R.Has("splash: Login failed."));
    EXPECT_TRUE(client->R.Has("box: Invalid username or password."));
    // The dialog follows the refused attempt with the stored user name already filled in.
    EXPECT_TRUE(client->R.Has("login shown: user=zoe"));
    // The one request is the automatic attempt. Cancelling the dialog sends nothing more.
    EXPECT_EQ(Requests("PUT", "/api/session"), 1);
    EXPECT_FALSE(client->LoggedIn());
    // The cancel stops the sequence before the main window is made, so there is no message loop
    // either. The splash must still be closed and the loading flag cleared on this path.
    EXPECT_FALSE(client->R.Has("main window created"));
    EXPECT_FALSE(client->R.Has("message loop"));
    EXPECT_TRUE(client->R.Has("splash closed"));
    EXPECT_FALSE(client->Loading());
}

TEST_F(LifeCycleStartUp, ContinueWithoutLoggingInHasNoSessionAndRemembersNothing)
{
    MakeClient();
    // The answer asks for both remembering and skipping. Skipping wins: the name and password in
    // it are neither sent nor saved.
    client->LoginAnswers.push_back({mrOk, "zoe", "pw", /*remember*/ true, /*skip*/ true});
    // True means that the client may go on, not that there is a session. A caller that needs an
    // account has to ask LoggedIn as well.
    EXPECT_TRUE(client->Login("", "", true));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(Requests("PUT", "/api/session"), 0);
    EXPECT_TRUE(client->R.Has("login caption: Login to Zulmara"));
    EXPECT_FALSE(client->Config().AutoLogin);
    EXPECT_EQ(ReadFile(ConfDir() + "zulclient.conf").find("AutoLogin=1"), std::string::npos);
    // The idle count belongs to a session. Compare the retried login below, where it has started
    // after the service accepted the account.
    EXPECT_FALSE(client->IdleTimeout().Started());
}

TEST_F(LifeCycleStartUp, ARetriedLoginWithRememberMeSavesTheAccountAndGoesOnline)
{
    MakeClient();
    // The answers are used in the order in which they are added: the first is refused by the
    // service, the second accepted. That gives two PUT requests and one message box.
    client->LoginAnswers.push_back({mrOk, "zoe", "wrong", false, false});
    client->LoginAnswers.push_back({mrOk, "zoe", "pw", /*remember*/ true, false});
    RecordSteps();
    client->StartUp();

    EXPECT_EQ(Requests("PUT", "/api/session"), 2);
    EXPECT_EQ(client->R.Count("box: "), 1);
    // The dialog came back with the user name kept.
    EXPECT_EQ(client->R.Count("login shown: user=zoe"), 1);
    EXPECT_TRUE(client->LoggedIn());
    ASSERT_NE(client->User(), nullptr);
    EXPECT_EQ(client->UserPath(), paths.ProfileDir + "/.zulclient/users/7/");
    // A successful login also creates the user's own folder, so later code can write into UserPath
    // without making it first.
    EXPECT_TRUE(std::filesystem::is_directory(client->UserPath()));
    EXPECT_TRUE(client->IdleTimeout().Started());
    EXPECT_TRUE(client->R.Has("main online: yes"));
    EXPECT_TRUE(client->R.Has("default profile"));
    EXPECT_TRUE(client->R.Has("server pings"));
    // The 1 shows the order of the sequence: the login is finished before the chat connection is
    // started.
    EXPECT_TRUE(client->R.Has("chat connect: logged in 1"));

    const std::string conf = ReadFile(ConfDir() + "zulclient.conf");
    EXPECT_NE(conf.find("AutoLogin=1"), std::string::npos);
    EXPECT_NE(conf.find("Username=zoe"), std::string::npos);
    EXPECT_EQ(conf.find("Password=pw"), std::string::npos); // stored protected, never in clear
}

TEST_F(LifeCycleStartUp, AnUnreachableServiceEndsTheStartUpAndTheApplication)
{
    // The service is stopped before the client exists, so the first request of the start-up
    // already fails to connect. This differs from a refusal, which would bring the login dialog
    // back.
    svc.Stop();
    MakeClient();
    client->StartUp();
    EXPECT_TRUE(client->R.Has("splash: Connection failed."));
    EXPECT_TRUE(client->R.Has("box: Unable to connect to Zulmara"));
    EXPECT_TRUE(client->R.Has("terminate"));
    EXPECT_FALSE(client->R.Has("main window created"));

    // Outside the start-up the application goes on.
    client->R.Lines.clear();
    EXPECT_FALSE(client->Login("zoe", "pw", true));
    EXPECT_TRUE(client->R.Has("box: Unable to connect to Zulmara"));
    EXPECT_FALSE(client->R.Has("terminate"));
}

TEST_F(LifeCycleStartUp, AFailedUserReadAfterAGoodLoginLogsOutAgain)
{
    // The session request still succeeds and just the following read of the user fails. This puts
    // the client in the middle of a login: a session at the service, but no user to go with it.
    svc.AnswerJSON("GET", "/api/zul/user", ZulFail(2001, "No such user"));
    MakeClient();
    EXPECT_FALSE(client->Login("zoe", "pw", true));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_TRUE(client->R.Has("box: Unable to retrieve ZUL user information."));
    // The session that the login opened is closed again, so the service does not keep one that the
    // client reports as logged out.
    EXPECT_EQ(Requests("DELETE", "/api/session"), 1);
}

TEST_F(LifeCycleStartUp, WithoutALoginDialogTheLoginCountsAsCancelled)
{
    MakeClient();
    // The fixture's client now supplies no login dialog, as in a program without one. Login must
    // return false rather than wait for an answer or use a missing dialog.
    client->HaveLoginForm = false;
    EXPECT_FALSE(client->Login("", "", true));
    // A rejected password without a dialog to ask again ends the login too.
    EXPECT_FALSE(client->Login("zoe", "wrong", true));
    // The count covers both calls. With an empty name and password the first sends no PUT; the
    // second sends its one attempt and does not repeat it.
    EXPECT_EQ(Requests("PUT", "/api/session"), 1);
}

TEST_F(LifeCycleStartUp, LogoutEndsTheSessionAndTheIdleCount)
{
    MakeClient();
    // A failed login must end the test here, since the rest checks how an existing session is
    // taken down.
    ASSERT_TRUE(client->Login("zoe", "pw", true));
    std::vector<std::string> lobby;
    client->Steps.DisplayChatMessage = [&](TChatChannelView *w, const std::string &m) {
        // A null view stands for the lobby, so the prefix tells where the message went.
        lobby.push_back((w ? "room: " : "lobby: ") + m);
    };
    EXPECT_TRUE(client->Logout(false, "Bye."));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->IdleTimeout().Started());
    // The flag is still set after Logout has returned, so it also tells later code that the
    // session was ended by a logout.
    EXPECT_TRUE(client->LoggingOut());
    EXPECT_FALSE(client->ProtocolUsed());
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateOnlineStatus"), 1);
    EXPECT_EQ(Requests("DELETE", "/api/session"), 1);
    // The lobby gets the fixed text. The "Bye." passed to Logout does not appear there.
    EXPECT_EQ(lobby, std::vector<std::string>{"lobby: Logged out."});
    // Logging out again asks the service nothing.
    EXPECT_TRUE(client->Logout(false, ""));
    // The count is taken over the whole test, so a 1 here means that the second logout sent no
    // further DELETE. It still returns true, as the wanted state is already reached.
    EXPECT_EQ(Requests("DELETE", "/api/session"), 1);
}

TEST_F(LifeCycleStartUp, StatusLinesGoToTheMainStatusBarOrAnotherBarsSimpleText)
{
    WriteSettings("[Login]\nPromptOnStartup=0\n");
    MakeClient();
    // This runs before StartUp, when there is no main window to fall back on. A null bar must be
    // ignored and not followed.
    client->UpdateStatus("nowhere", nullptr); // no bar: nothing
    client->StartUp();
    ASSERT_NE(client->Main, nullptr);
    // The second bar writes to the same record as the main one, so one comparison shows both the
    // texts and their order.
    TFakeStatusBar other(client->R, "other bar");
    // The start-up has written many lines of its own. Clearing them allows the exact comparison of
    // the whole record below.
    client->R.Lines.clear();
    client->UpdateStatus("Pinging servers...", client->Main->StatusBar());
    client->UpdateStatus("Saving...", &other);
    EXPECT_EQ(client->R.Lines, (std::vector<std::string>{"main bar panel 1: Pinging servers...", "other bar simple: Saving..."}));
}

TEST_F(LifeCycleStartUp, UpdateConfigReappliesTheSettings)
{
    WriteSettings("[Login]\nPromptOnStartup=0\n");
    MakeClient();
    client->StartUp();
    ASSERT_NE(client->Main, nullptr);
    // The window starts narrower but taller than the configured 1024x768, so the two sides take
    // different ways through the size rule.
    client->Main->Geo = {700, 900, 0, 0, 0};
    WriteSettings("[Login]\nPromptOnStartup=0\n[General]\nAFKTimeout=5\n"
                  "[Interface]\nSetMainWindowDefaultSize=1\nMainWindowWidth=1024\nMainWindowHeight=768\n"
                  "MainWindowSizeMinimum=0\n[Misc]\nDebugMode=1\n");
    client->R.Lines.clear();
    client->UpdateConfig(false);
    EXPECT_EQ(client->IdleTimeout().IdleTimeout(), 5 * 60000);
    EXPECT_TRUE(client->R.Has("main min: 800x550"));
    // Each side is enlarged when needed and not reduced: the width goes from 700 to 1024, while
    // the height stays at 900 because that is already more than 768.
    EXPECT_TRUE(client->R.Has("main size: 1024x900"));
    EXPECT_TRUE(client->R.Has("main debug: on"));

    // Voice settings only: the rest is left alone.
    WriteSettings("[Login]\nPromptOnStartup=0\n[General]\nAFKTimeout=9\n");
    // The argument limits the update to the voice settings. The file now says 9 minutes, but the
    // idle timeout keeps the 5 from the full update.
    client->UpdateConfig(true);
    EXPECT_EQ(client->IdleTimeout().IdleTimeout(), 5 * 60000);
}

TEST_F(LifeCycleStartUp, TheProgramFoldersDOSBoxIsHashed)
{
    WriteSettings("[Login]\nPromptOnStartup=0\n");
    std::filesystem::create_directories(paths.ProgramDir + "/dosbox");
    // The stream is a temporary that closes at the end of the statement, so the three bytes are on
    // disk before StartUp reads them. The file need not be a real program, as it is just hashed
    // here.
    std::ofstream(paths.ProgramDir + "/dosbox/dosbox") << "abc";
    MakeClient();
    client->StartUp();
    EXPECT_EQ(client->DOSBoxHash(), "900150983cd24fb0d6963f7d28e17f72"); // MD5 of "abc"
    EXPECT_TRUE(client->R.Has("splash: DOSBox OK!"));
}
