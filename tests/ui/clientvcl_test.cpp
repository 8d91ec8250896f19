/*
 * Drives the client shell through its start, its prompts, its theming and its sounds without
 * showing a dialog or touching real settings. The fixture gives each test a temporary folder, a
 * GUI event queue and the GUI thread invoker. TTestClient stands in for the real client: it
 * answers prompts from a script, records what it was asked to load and counts start-ups, so a test
 * reads the shell's decisions from plain lists. Tests of Start hand it in through
 * Options.CreateClient, while the others make it directly. Whenever another thread needs the GUI
 * thread, the test must pump events instead of blocking.
 */
#include "ui/clientvcl.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "ui/StyleManagerHelper.h"
#include "ui/client_init.h"
#include "ui/colors.h"
#include "ui/dialogs/gameroom.h"

#include "tests/support/temp_dir.h"
#include "tests/ui/qt_test_app.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSoundEffect>
#include <QTest>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>

using namespace zul;

namespace {

// The client with its prompts answered from a script and its start-up
// sequence replaced by the test's.
class TTestClient : public TZULClientVCLWin {
public:
    using TZULClientVCLWin::TZULClientVCLWin;
    // Used up from the front, one per question; once it is empty every further question is
    // answered with no.
    std::deque<bool> Answers;
    std::vector<std::string> Questions;
    std::vector<std::string> Presets;
    int StartUps = 0;
    std::function<void(TTestClient &)> OnStartUp;

protected:
    // Records the question before looking at the script, so a prompt the test did not expect shows
    // up in Questions instead of blocking the run.
    bool ConfirmBox(const std::string &text) override
    {
        Questions.push_back(text);
        const bool yes = !Answers.empty() && Answers.front();
        if (!Answers.empty())
            Answers.pop_front();
        return yes;
    }
    // Reports success without opening the file, so no preset has to exist in the temporary folder.
    bool LoadThemePresetFile(const std::string &fileName) override
    {
        Presets.push_back(fileName);
        return true;
    }
    // The count goes up before the hook runs, so a hook that reads StartUps in the first run sees
    // 1.
    void RunStartUp() override
    {
        ++StartUps;
        if (OnStartUp)
            OnStartUp(*this);
    }
};

class ClientShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateGUIEventQueue();
        InstallGUIThreadInvoker();
        // Settings and instance name both lie in this test's own folder, so no settings file or
        // running instance from elsewhere can take part.
        Options.Paths = zul::test::TTestPaths::In(Dir.Path());
        Options.InstanceName = Dir.File("instance");
    }
    void TearDown() override
    {
        // The order matters: worker threads may still be waiting for the GUI thread, so the
        // invoker is removed only after they have ended. The style manager is one shared instance,
        // so its style is set back or the next test would start with this one's theme.
        DestroyGUIEventQueue();
        WaitForObjectProcThreads();
        RemoveGUIThreadInvoker();
        SetPlainWindowsStyle();
    }
    // Serves the GUI thread until done() holds.
    static bool PumpUntil(const std::function<bool()> &done)
    {
        // Runs the event loop between checks and gives up after 20 seconds with false, which is
        // why callers assert on the result.
        return QTest::qWaitFor([&] { return done(); }, 20000);
    }

    zul::test::TTempFolder Dir;
    TZULStartOptions Options;
};

const char *const kThemeQuestion = "Would you like to set ZUL to the default theme?";
const char *const kCRTQuestion = "Are you using a CRT monitor?";

TEST_F(ClientShell, RunEndsAnUnwantedDesktopStartAndOffersTheDefaultThemeOnce)
{
    // The first flag is how the program was started, the second what the settings say. A desktop
    // start with the setting off ends before any prompt. Otherwise the theme question comes first,
    // and only a yes leads to the CRT question, which picks the preset: yes, yes loads
    // default-crt.ztps and yes, no loads default.ztps.
    const struct {
        const char *Name;
        bool AutoStart, StartWithWindows;
        std::deque<bool> Answers;
        std::vector<std::string> Questions;
        std::vector<std::string> Presets;
        int StartUps;
    } cases[] = {
        {"desktop start no longer wanted: nothing at all", true, false, {}, {}, {}, 0},
        {"desktop start wanted", true, true, {false}, {kThemeQuestion}, {}, 1},
        {"no theme", false, false, {false}, {kThemeQuestion}, {}, 1},
        {"default theme, CRT", false, false, {true, true}, {kThemeQuestion, kCRTQuestion}, {"default-crt.ztps"}, 1},
        {"default theme", false, false, {true, false}, {kThemeQuestion, kCRTQuestion}, {"default.ztps"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder per case, because a run stores the prompt flag as off; with a shared folder the
        // next case would fail the assertion on a new settings file.
        zul::test::TTempFolder dir;
        const TZULClientConfigPaths paths = zul::test::TTestPaths::In(dir.Path());
        TTestClient client("", c.AutoStart, Options.Build, paths);
        ASSERT_TRUE(client.Config().PromptToSetDefaultTheme); // on in a new settings file
        client.Config().StartWithWindows = c.StartWithWindows;
        client.Answers = c.Answers;
        client.Run(c.AutoStart);
        EXPECT_EQ(client.Questions, c.Questions);
        std::vector<std::string> expectedPresets;
        for (const auto &p : c.Presets)
            expectedPresets.push_back(NormalizePath(paths.ProgramDir, true) + "themes/presets/" + p);
        EXPECT_EQ(client.Presets, expectedPresets);
        EXPECT_EQ(client.StartUps, c.StartUps);
        // The run that ended early never reached the prompt, so there is no stored flag to check.
        if (c.StartUps == 0)
            continue;
        // Asked once: the flag is off in the file, and a second run asks nothing.
        TZULClientConfig reread(nullptr, false, paths);
        // A second configuration object reads the file, which proves that the flag was saved and
        // not just changed in the client's memory.
        reread.Load();
        EXPECT_FALSE(reread.PromptToSetDefaultTheme);
        client.Questions.clear();
        client.Run(false);
        EXPECT_TRUE(client.Questions.empty());
    }
}

TEST_F(ClientShell, RunAppliesTheWindowStyleOfTheSettings)
{
    // The name in the settings and the name inside the file are the same; the active style is
    // checked by that name.
    const std::string file = Dir.File("alpha.json");
    std::ofstream(file) << R"({"Name": "Alpha", "Palette": {"Window": "#102030"}})";
    TTestClient client("", false, Options.Build, Options.Paths);
    client.Config().PromptToSetDefaultTheme = false;
    client.Config().EnableRuntimeThemes = true;
    client.Config().RuntimeThemeName = "Alpha";
    client.Config().RuntimeThemeFilename = file;
    client.Run(false);
    EXPECT_EQ(TZULStyleManager::Instance().ActiveStyleName(), "Alpha");

    // RuntimeThemeName still says "Alpha" here, so this shows that the switch decides and a
    // leftover name does not bring the theme back.
    client.Config().EnableRuntimeThemes = false;
    client.ApplyUxTheme();
    EXPECT_EQ(TZULStyleManager::Instance().ActiveStyleName(), "Windows");
}

TEST_F(ClientShell, SecondStartsHandTheirLinksToTheRunningClient)
{
    std::vector<std::pair<std::string, TZULGameRoomEventType>> rooms;
    int restores = 0;
    bool sawClient = false;
    // Copied before Options gets its factory, so the later starts share the instance name but have
    // a factory of their own. That factory reports a failure, since a start that finds a running
    // instance must hand over its link and make no client.
    TZULStartOptions second = Options;
    second.CreateClient = [](const std::string &, bool, const TZULStartOptions &) -> std::unique_ptr<TZULClientVCLWin> {
        ADD_FAILURE() << "a second start made a client";
        return nullptr;
    };
    Options.CreateClient = [&](const std::string &protoCmd, bool autoStart, const TZULStartOptions &o) {
        auto client = std::make_unique<TTestClient>(protoCmd, autoStart, o.Build, o.Paths);
        client->OnStartUp = [&](TTestClient &self) {
            // Both globals must already point at this client when the start-up sequence runs;
            // after Start has returned they are checked to be null again.
            sawClient = ZulClientWin() == &self && ActiveClientConfig() == &self.Config();
            self.OnGameRoomEvent = [&](TZULGameRoomEvent &e) { rooms.emplace_back(e.RoomID(), e.EventType()); };
            self.OnRestoreMainWindow = [&] { ++restores; };
            // Later starts, as other processes would make them.
            auto later = std::async(std::launch::async, [&] {
                int rc = 0;
                // The results are joined with |=, so one failed start is enough to make the sum
                // non-zero. The scheme and the last word are matched without regard to case: ZUL
                // and LAUNCH work, and room 42 is entered and launched. An unknown last word, as
                // for room 43, just enters.
                rc |= TZULClientVCLWin::Start("ZUL://gameroom/42/LAUNCH", true, second);
                rc |= TZULClientVCLWin::Start("zul://gameroom/43/other", true, second);
                // The hand-over itself succeeds, but the first instance ignores the command: room
                // 44 appears in no event and does not restore the window either.
                rc |= TZULClientVCLWin::Start("zul://GameRoom/44", true, second); // commands are case-sensitive
                rc |= TZULClientVCLWin::Start("zul://gameroom/", false, second);   // no protocol call: show
                return rc;
            });
            // The later starts get their answer from this thread's event loop, so calling get()
            // straight away would leave both sides waiting.
            ASSERT_TRUE(PumpUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            EXPECT_EQ(later.get(), 0);
            // Every hand-over's worker has queued what it queues; a last event
            // marks the end of the queue.
            WaitForObjectProcThreads();
            bool drained = false;
            QueueGUIProc([&] { drained = true; });
            ASSERT_TRUE(PumpUntil([&] { return drained; }));
        };
        return client;
    };

    EXPECT_EQ(TZULClientVCLWin::Start("", false, Options), 0);
    EXPECT_TRUE(sawClient);
    EXPECT_EQ(ZulClientWin(), nullptr);
    EXPECT_EQ(ActiveClientConfig(), nullptr);
    // The requests may be queued by different workers, so their order is not fixed and the list is
    // sorted before comparing.
    std::sort(rooms.begin(), rooms.end());
    EXPECT_EQ(rooms, (std::vector<std::pair<std::string, TZULGameRoomEventType>>{{"42", retEnterAndLaunch},
                                                                                  {"43", retEnter}}));
    // Comes from the last of the four starts alone, the one without a protocol call.
    EXPECT_EQ(restores, 1);
}

TEST_F(ClientShell, TheDesktopStartOptionCountsOnlyWithoutALink)
{
    const struct {
        const char *CommandLine;
        const char *Link;
        bool Protocol;
        bool AutoStart;
    } cases[] = {
        {"-w", "", false, true},
        {"-winstart", "", false, true},
        {"zul://gameroom/1 -w", "zul://gameroom/1", true, false},
        {"", "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.CommandLine);
        int made = 0;
        // Starts as the opposite of what is expected, so the check cannot pass by chance when the
        // factory is not called.
        bool autoStart = !c.AutoStart;
        int startUps = -1;
        Options.CommandLine = c.CommandLine;
        Options.CreateClient = [&](const std::string &protoCmd, bool a, const TZULStartOptions &o) {
            ++made;
            autoStart = a;
            auto client = std::make_unique<TTestClient>(protoCmd, a, o.Build, o.Paths);
            client->Config().PromptToSetDefaultTheme = false;
            client->Config().StartWithWindows = false;
            client->OnStartUp = [&](TTestClient &self) { startUps = self.StartUps; };
            return client;
        };
        EXPECT_EQ(TZULClientVCLWin::Start(c.Link, c.Protocol, Options), 0);
        EXPECT_EQ(made, 1);
        EXPECT_EQ(autoStart, c.AutoStart);
        EXPECT_EQ(startUps, c.AutoStart ? -1 : 1); // the desktop start is no longer wanted
    }
}

// A window as the client core sees it: a widget that is a view.
class TFormView : public QWidget, public TZULView {};

// A theme that paints the text of the given kinds of control blue.
void BlueText(TZULClientConfig &c, std::initializer_list<int> kinds)
{
    // Both switches are needed: the font switch without the master switch leaves the text in the
    // style's colour.
    c.CustomControlColors = c.CustomFontColor = true;
    // A TColor holds red in its lowest byte, so this value shows as pure red.
    c.FontColor = 0x0000FF;
    for (int kind : kinds)
        c.FontColorControls.SetBit(kind, true);
}

TEST_F(ClientShell, ViewsAreColouredAsTheirWidgets)
{
    TTestClient client("", false, Options.Build, Options.Paths);
    BlueText(client.Config(), {ckLabels});
    TFormView form;
    auto *label = new QLabel(&form);
    auto *sample = new QLabel(&form);
    // The name is what the ignore list below is matched against; the other labels of the form are
    // coloured.
    sample->setObjectName("FontColorPanel");
    auto *gauge = new QProgressBar(&form);
    gauge->setObjectName("UserXPGauge");
    auto *user = new QLabel(&form);
    user->setObjectName("UserInfoLabel");
    auto *chat = new QLineEdit(&form);

    client.ApplyControlColors(&form, {"FontColorPanel"});
    EXPECT_EQ(ControlFontColor(label), 0x0000FFu);
    EXPECT_FALSE(sample->property("FontColor").isValid()); // left alone by name
    // Must follow ApplyControlColors, which has just given the user label the theme's font colour
    // as it does any label. The gauge kinds are not switched on in this theme, so the gauge and
    // its label get their defaults.
    client.ApplyXPBarTheme(&form, "UserXPGauge", "UserInfoLabel");
    EXPECT_EQ(ControlColor(gauge), 0x291A0Au);
    EXPECT_EQ(ControlFontColor(user), clWhite);

    // The client is given a TZULView and has to find the line edit behind it.
    struct TEditView : QLineEdit, TZULView {} edit;
    client.SetupChatInputControl(&edit);
    EXPECT_EQ(edit.text(), kChatInputHint);
    client.SetupChatInputControl(&form); // not an edit: nothing
    // The form holds an edit, but the hint goes only to the view that was passed in, not to edits
    // inside it.
    EXPECT_TRUE(chat->text().isEmpty());

    // A view that is no widget and a null view must both be passed over without a crash.
    TZULView notAWidget;
    client.ApplyControlColors(&notAWidget);
    client.ApplyControlColors(nullptr, {});
}

// A room's option rows are made anew whenever its settings change, after
// the window was coloured: the new rows take the theme as well.
TEST_F(ClientShell, RebuiltOptionRowsOfARoomWindowAreColoured)
{
    TTestClient client("", false, Options.Build, Options.Paths);
    BlueText(client.Config(), {ckLabels, ckCheckboxes});
    TKEZData roomData(R"({"ID":"r5"})");
    auto room = std::make_shared<TZULGameRoom>(roomData);
    TGameRoomForm form(client);
    form.RoomID = room->ID();
    form.SetGameRoom(room);
    form.show();
    TKEZData data(R"({"GameOptions":[{"ID":3,"Name":"TimeLimit","LabelText":"Time Limit","Type":3,)"
                  R"("LowValue":1,"HighValue":120}]})");
    client.CreateGameOptionControls(&data, nullptr, form.OptionsPanel, true, &form);
    auto *panel = form.findChild<QWidget *>("OptionsPanel");
    ASSERT_NE(panel, nullptr);
    const QList<QLabel *> labels = panel->findChildren<QLabel *>();
    const QList<QCheckBox *> boxes = panel->findChildren<QCheckBox *>();
    // Without at least one label or check box the loops below would check nothing and the test
    // would pass empty.
    ASSERT_FALSE(labels.isEmpty() && boxes.isEmpty());
    for (QWidget *w : labels)
        EXPECT_EQ(ControlFontColor(w), 0x0000FFu) << w->objectName().toStdString();
    for (QWidget *w : boxes)
        EXPECT_EQ(ControlFontColor(w), 0x0000FFu) << w->objectName().toStdString();
}

TEST_F(ClientShell, PlaySoundIgnoresAMissingFile)
{
    TTestClient client("", false, Options.Build, Options.Paths);
    // Counts the sound effects anywhere below the application object. Other tests may have left
    // some, so the tests compare with a count taken beforehand.
    const auto effects = [] { return qApp->findChildren<QSoundEffect *>().size(); };
    const auto before = effects();
    client.PlaySound(Dir.File("missing.wav"));
    client.PlaySound("");
    EXPECT_EQ(effects(), before);
}

TEST_F(ClientShell, ASoundPlayedOverAndOverKeepsOneEffect)
{
    TTestClient client("", false, Options.Build, Options.Paths);
    const std::string file = Dir.File("alert.wav");
    // The content is no sound at all; the file only has to exist for an effect to be made.
    std::ofstream(file) << "not a real sound";
    const auto effects = [] { return qApp->findChildren<QSoundEffect *>().size(); };
    const auto before = effects();
    for (int i = 0; i < 50; ++i)
        client.PlaySound(file);
    // Events queued by the plays are delivered before counting, so the one effect has to outlast
    // them.
    QCoreApplication::processEvents();
    EXPECT_EQ(effects(), before + 1);
}

} // namespace
