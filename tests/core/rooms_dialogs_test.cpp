// The small dialogs: the viewers with their program-folder files and the
// what's-new rule, the find-players window, the display-name change,
// reports, page switches, web links and the profile choice.
#include "tests/core/rooms_fixture.h"

using namespace zul;
using namespace zul::test;

namespace {

// What one dialog held at the moment it was shown, kept after the dialog itself is gone.
struct TShown {
    TZULTextDialogKind Kind;
    std::string Caption, Label;
    std::vector<std::string> Lines;
};

class TTextDialog : public TZULTextDialogView {
public:
    TTextDialog(TZULTextDialogKind kind, std::vector<TShown> &log) : FLog(log) { FShown.Kind = kind; }
    void SetCaption(const std::string &c) override { FShown.Caption = c; }
    void SetVersionLabel(const std::string &t) override { FShown.Label = t; }
    void SetLines(const std::vector<std::string> &l) override { FShown.Lines = l; }
    // The entry is written here and not when a value is set, so a dialog that is made but never
    // executed leaves nothing in the log.
    void Execute() override { FLog.push_back(FShown); }

private:
    std::vector<TShown> &FLog;
    TShown FShown;
};

// Ten lines: a two-line title, then the newest version with its underline, two notes, two blank
// lines of which one has spaces, and an older version. The tests below count on this layout.
const char *kChanges = "ZUL Client change log\n"
                       "=====================\n"
                       "  3.1.0  \n"
                       "---------\n"
                       "- Rooms remember their options\n"
                       "    - indented detail\n"
                       "\n"
                       "   \n"
                       "2.9.0\n"
                       "- Older notes\n";

class DialogsTest : public RoomsTest {
protected:
    void SetUp() override
    {
        RoomsTest::SetUp();
        client->MakeTextDialog = [this](TZULTextDialogKind kind) { return std::make_unique<TTextDialog>(kind, shown); };
    }
    std::vector<TShown> shown;
};

} // namespace

TEST_F(DialogsTest, WhatsNewIsShownOncePerVersion)
{
    WriteText(ProgramDir() + "changes.txt", kChanges);
    const std::string marker = ConfDir() + "whatsnew.conf";

    // True is the automatic call, which obeys the marker file and the setting. False, used at the
    // end, is the call from the menu.
    client->ShowWhatsNew(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, tdWhatsNew);
    EXPECT_EQ(shown[0].Caption, "ZUL Client 3.1.0");
    // The notes run from below the underline to the first blank line, so 2.9.0 is left out. The
    // heading is trimmed for the caption, but the indentation of the notes is kept.
    EXPECT_EQ(shown[0].Lines, (std::vector<std::string>{"- Rooms remember their options", "    - indented detail"}));
    // The marker holds the client's version, not the heading of the change log, so the two need
    // not agree for the rule to work.
    EXPECT_EQ(TKEZData(ReadText(marker)).GetStringValue("version"), client->ClientVersion());

    client->ShowWhatsNew(true);
    EXPECT_EQ(shown.size(), 1u) << "the same version is not shown twice";
    std::filesystem::remove(marker);
    client->ShowWhatsNew(true);
    EXPECT_EQ(shown.size(), 2u);

    // Switched off: the version is still recorded, nothing is shown; the
    // menu shows it all the same.
    client->Config().DisableWhatsNew = true;
    // An older version in the marker would normally cause a showing, so the unchanged count below
    // is due to the setting alone.
    WriteText(marker, R"({"version":"0.9"})");
    client->ShowWhatsNew(true);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(TKEZData(ReadText(marker)).GetStringValue("version"), client->ClientVersion());
    client->ShowWhatsNew(false);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(DialogsTest, ViewersReadTheProgramFolderAndReportAMissingFile)
{
    // Neither file has been written yet. Each viewer reports its own path and opens no dialog.
    client->ShowChangeHistory();
    client->ShowEULA();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(client->Script.Boxes,
              (std::vector<std::string>{"error: Unable to read " + ProgramDir() + "changes.txt.",
                                        "error: Unable to read " + ProgramDir() + "license.txt."}));

    WriteText(ProgramDir() + "changes.txt", kChanges);
    WriteText(ProgramDir() + "license.txt", "Licence\r\nLine two\r\n");
    client->ShowChangeHistory();
    client->ShowEULA();
    client->ShowAbout();
    client->ShowSystemInfo();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].Lines.front(), "  3.1.0  ") << "the first two lines are dropped";
    // Ten lines less the two of the title. Blank lines count, and the final line break adds no
    // empty line.
    EXPECT_EQ(shown[0].Lines.size(), 8u);
    // The file has Windows line ends; the carriage returns must not stay in the lines.
    EXPECT_EQ(shown[1].Lines, (std::vector<std::string>{"Licence", "Line two"}));
    EXPECT_EQ(shown[2].Label, "Client " + client->ClientVersion() + " (64-bit)");
    EXPECT_FALSE(shown[3].Lines.empty());
}

TEST_F(DialogsTest, FindPlayersNeedsALoginAndReusesItsWindow)
{
    struct TFind : TZULFindPlayersView {
        std::vector<std::string> &Log;
        bool Shown = false;
        explicit TFind(std::vector<std::string> &log) : Log(log) {}
        void SetGameID(int id) override { Log.push_back("game " + std::to_string(id)); }
        bool Visible() const override { return Shown; }
        void Show() override
        {
            Shown = true;
            Log.push_back("show");
        }
    };
    std::vector<std::string> log;
    int made = 0;
    // Counts the windows that are made, which tells a reused window from a new one.
    client->MakeFindPlayers = [&] {
        ++made;
        return std::make_unique<TFind>(log);
    };
    // Without a login the call ends before the window is made, and nothing is kept for later.
    client->ShowFindPlayers(5);
    EXPECT_EQ(made, 0);
    Login();
    client->ShowFindPlayers(5);
    client->ShowFindPlayers(0);
    EXPECT_EQ(made, 1);
    // The game is set before the window is shown. On the second call the window is already
    // visible, so it just gets the new game and no second "show".
    EXPECT_EQ(log, (std::vector<std::string>{"game 5", "show", "game 0"}));
    client->CloseFindPlayers();
    // Closing gave up the old window, so this call has to make another.
    client->ShowFindPlayers(8);
    EXPECT_EQ(made, 2);
}

TEST_F(DialogsTest, DisplayNameChange)
{
    struct THandle : TZULChangeGlobalHandleView {
        std::string Shown;
        void SetNewHandle(const std::string &h) override { Shown = h; }
        std::string NewHandle() const override { return "  NewName "; }
        // Confirms the dialog only if it was given the current name first. If that step were
        // missing, the dialog would look cancelled and no request would be sent.
        bool Execute() override { return Shown == "Zoe"; }
    };
    client->MakeHandleDialog = [] { return std::make_unique<THandle>(); };
    Login();

    svc.AnswerJSON("PUT", "/api/zul/user/changeGlobalHandle", ZulFail(2040, "That name is taken."));
    client->ShowChangeGlobalHandle();
    EXPECT_EQ(client->Script.Boxes, (std::vector<std::string>{"error: That name is taken."}));
    EXPECT_EQ(client->Account().DisplayName(), "Zoe");
    // The two calls are the GET and PUT of the Login above.
    EXPECT_EQ(CallsTo("/api/session").size(), 2u) << "a refused change logs neither out nor in";
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).AsJSON().find("  NewName"), std::string::npos)
        << "the new name is sent trimmed";

    client->Script.Boxes.clear();
    svc.AnswerJSON("PUT", "/api/zul/user/changeGlobalHandle", ZulOk(R"("GlobalHandle":"NewName")"));
    // Prepared before the change, because the client logs in again within the same call and must
    // then receive the new name.
    AnswerLogin("198.51.100.7", "NewName");
    // Drops the entry from the first login, so the list shows just the logout and the new login.
    client->Main.Online.clear();
    client->ShowChangeGlobalHandle();
    EXPECT_EQ(client->Script.Boxes,
              (std::vector<std::string>{"info: Display Name changed successfully!\nClick Ok to logout and back in."}));
    // Logged out and in again with the account's own name and password.
    EXPECT_EQ(CallsTo("/api/session"), (std::vector<std::string>{"GET /api/session", "PUT /api/session",
                                                                  "DELETE /api/session", "GET /api/session",
                                                                  "PUT /api/session"}));
    std::string loginBody;
    // Each match overwrites the one before, so the body left at the end belongs to the second
    // login.
    for (const TRecordedRequest &r : svc.Requests())
        if (r.Method == "PUT" && r.Path == "/api/session")
            loginBody = r.Body;
    TKEZData again(loginBody);
    EXPECT_EQ(again.GetStringValue("username"), "zoe");
    EXPECT_EQ(again.GetStringValue("password"), "pw");
    EXPECT_EQ(client->Account().DisplayName(), "NewName");
    EXPECT_EQ(client->Main.DisplayName, client->Account().DisplayName());
    EXPECT_EQ(client->Main.Online, (std::vector<bool>{false, true}));
}

TEST_F(DialogsTest, Reports)
{
    struct TReport : TZULReportView {
        TReportType Type = rtBug;
        void SetReportType(TReportType t) override { Type = t; }
        bool Execute() override { return true; }
        std::string Summary() const override { return "Crash"; }
        std::string Severity() const override { return "Major"; }
        bool IncludeSystemInfo() const override { return true; }
    };
    client->MakeReport = [] { return std::make_unique<TReport>(); };
    Login();
    client->ShowReport(rtFeature);
    ASSERT_EQ(CallsTo("/api/zul/report/feature").size(), 1u);
    client->ShowReport(rtBug);
    ASSERT_EQ(CallsTo("/api/zul/report/bug").size(), 1u);
    TKEZData bug(svc.LastRequest().Body);
    // The dialog gives "Major"; the service is sent the value in lower case.
    EXPECT_EQ(bug.GetStringValue("severity"), "major");
    svc.AnswerJSON("POST", "/api/zul/report/bug", ZulFail(500, "Down"));
    client->ShowReport(rtBug);
    // One message for each of the three reports. For the failed one the user sees a general text,
    // not the service's "Down".
    EXPECT_EQ(client->Script.Boxes, (std::vector<std::string>{"info: Thank you!  Your feature request has been submitted.",
                                                              "info: Thank you!  Your bug report has been submitted.",
                                                              "error: Failed to submit report."}));
}

TEST_F(DialogsTest, PagesAndProfileChoice)
{
    client->ShowConfig();
    client->ShowGameList();
    client->ShowGameModsList();
    client->ShowLeaderBoard();
    client->ShowEditAccount();
    client->ShowChangePassword();
    client->ShowLogs(mpGameLog);
    client->ShowServers();
    client->ShowUserServers();
    // The two server calls lead to the same page and differ just in the filter checked next, which
    // is the one set by the last call.
    EXPECT_EQ(client->Main.Pages,
              (std::vector<TZULMainPage>{mpConfiguration, mpAvailableGameList, mpAddOns, mpLeaderBoards,
                                         mpAccountDetails, mpAccountPassword, mpGameLog, mpServers, mpServers}));
    EXPECT_EQ(client->Main.Filter, 2) << "the user's servers";

    // Refused by the client itself: without a login no request goes out.
    EXPECT_FALSE(client->ChangeProfile(11)) << "logged out";
    EXPECT_TRUE(CallsTo("/api/zul/user/changeProfile").empty());
    Login();
    EXPECT_TRUE(client->ChangeProfile(11));
    svc.AnswerJSON("POST", "/api/zul/user/changeProfile", ZulFail(2001, "No such profile"));
    EXPECT_FALSE(client->ChangeProfile(12));
    // The service's error code stays readable in Status after the failed call.
    EXPECT_EQ(client->Status().code, 2001);
}

TEST_F(DialogsTest, WebLinksComeFromTheDeployment)
{
    // The addresses come from the deployment's settings.
    WriteText(ProgramDir() + "conf/deployment.ini",
              "[WebLinks]\nWebsite=https://zulmara.example/\nDonation=https://donate.example/zul\n");
    // The addresses are handed over at construction, so a client built before the file was written
    // would not have them. The old one is ended first because the new one uses the same folders.
    client.reset();
    TZULClientConfigPaths paths;
    paths.ProfileDir = dir.Path() + "/home";
    paths.ProgramDir = dir.Path() + "/program";
    paths.ProgramDataDir = dir.Path() + "/etc";
    client = std::make_unique<TRoomsTestClient>("", false, LoadBuildSettings(paths.ProgramDir), paths);
    // A key that the file does not have gives an empty address, and ShowHelp is therefore absent
    // from the opened links below.
    EXPECT_EQ(client->WebLinks().Help, "");
    client->ShowWebsite();
    client->ShowHelp(); // no address: nothing opens
    client->ShowDonatationSite();
    EXPECT_EQ(client->OpenedLinks, (std::vector<std::string>{"https://zulmara.example/", "https://donate.example/zul"}));
}
