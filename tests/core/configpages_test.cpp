// The configuration tab's edited copy of the settings, its checks and the
// account tab's calls, against temporary settings files and the stand-in
// service.
#include "core/accountpage.h"
#include "core/configpages.h"
#include "core/themespage.h"
#include "tests/core/lifecycle_fixture.h"
#include "tests/support/read_text_file.h"
#include "tests/support/scoped_env.h"
#include "voice/ts3client.h"

#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

// Every ConfigEditorTest starts from this text. AFKTimeout=30 and StartWithWindows=1 are the
// values that edits and Cancel are measured against; KeyPair and SomethingElse are left alone by
// the tests, so finding them after a save shows that other keys survive.
const char *kStored = "[General]\nAFKTimeout=30\nStartWithWindows=1\n"
                      "[AudioChat]\nKeyPair=secret-pair\nEnabled=1\n"
                      "[Misc]\nSomethingElse=kept\n";

} // namespace

// Fixture for the edited copy: a client made from kStored, with XDG_CONFIG_HOME pointing into the
// temporary folder so that saving cannot touch the real session's autostart entries.
class ConfigEditorTest : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        // The desktop's autostart folder of this test's own.
        XdgConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", dir.File("config"));
        // Has to come before MakeClient, as the client reads its settings while it is made: the
        // tests find AFKTimeout 30 in client->Config() without asking for a reload.
        WriteSettings(kStored);
        MakeClient();
    }
    std::string File() const { return ConfDir() + "zulclient.conf"; }
    // Held as a member so that the override lasts for the whole test body; a local in SetUp would
    // end before the first save.
    std::unique_ptr<TScopedEnv> XdgConfig;
};

// "Start when Windows starts": saving it on writes the desktop session's
// autostart entry, which starts the program with -w; off removes it.
TEST_F(ConfigEditorTest, StartingWithTheSessionFollowsTheSavedSetting)
{
    // The folder part repeats the value given to XDG_CONFIG_HOME in SetUp; desktop sessions look
    // for autostart entries in the autostart folder below it.
    const std::string entry = dir.File("config") + "/autostart/zulclient.desktop";
    TConfigEditor editor(*client);
    editor.Begin();
    ASSERT_TRUE(editor.Config());
    editor.Config()->StartWithWindows = true;
    // The port is handed over as the text of its edit box and is not a field of the copy. 12000
    // lies within the accepted range, so the port check cannot be what decides this save.
    ASSERT_TRUE(editor.Save("12000"));
    const std::string text = ReadTextFile(entry);
    // The quotes belong to the expected entry: they keep a program path with blanks in one piece.
    // The line end after -w pins it as the last argument.
    EXPECT_NE(text.find("Exec=\"" + client->ProgramDir() + "zulclient\" -w\n"), std::string::npos) << text;

    // A second round with the same editor. The entry written by the first round is still there, so
    // its absence at the end proves a removal and not just that nothing was written.
    editor.Begin();
    editor.Config()->StartWithWindows = false;
    ASSERT_TRUE(editor.Save("12000"));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(ConfigEditorTest, SavingWritesTheEditedKeysKeepsTheOthersAndReloadsTheClient)
{
    TConfigEditor editor(*client);
    editor.Begin();
    ASSERT_TRUE(editor.Config());
    // Compares addresses, not values. If Begin handed out the live object, edits would take effect
    // before Save and Cancel would have nothing to go back to.
    EXPECT_NE(editor.Config(), &client->Config());
    editor.Config()->AFKTimeout = 12;
    // NoServerPing is not in kStored, so finding NoServerPing=1 below shows that saving can add a
    // key as well as change one.
    editor.Config()->NoServerPing = true;
    EXPECT_EQ(client->Config().AFKTimeout, 30) << "the live settings are not edited";

    ASSERT_TRUE(editor.Save("12000"));
    const std::string text = ReadTextFile(File());
    EXPECT_NE(text.find("AFKTimeout=12"), std::string::npos) << text;
    EXPECT_NE(text.find("NoServerPing=1"), std::string::npos) << text;
    EXPECT_NE(text.find("KeyPair=secret-pair"), std::string::npos) << text;
    EXPECT_NE(text.find("SomethingElse=kept"), std::string::npos) << text;
    // The port reaches the file from the argument of Save, although the copy was never given one
    // here.
    EXPECT_NE(text.find("P2PPort=12000"), std::string::npos) << text;
    // The live settings still had 30 before Save, so 12 can only have arrived through the save
    // itself.
    EXPECT_EQ(client->Config().AFKTimeout, 12) << "the client reloaded its settings";
    EXPECT_FALSE(client->R.Has("box: P2P port must be between 1024 and 65535."));
}

TEST_F(ConfigEditorTest, APortOutsideItsRangeBlocksSavingWithTheSystemsText)
{
    // Both limits are tried from either side: 1023 is refused and 1024 taken, 65535 taken and
    // 65536 refused. The empty text and 12ab stand for input that is no whole number; leading
    // digits are not enough.
    struct TCase {
        const char *Text;
        bool Saved;
    } cases[] = {{"1023", false}, {"65536", false}, {"", false}, {"12ab", false}, {"1024", true}, {"65535", true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        // The recorded lines pile up on the shared client. Without clearing them, the box from the
        // refused 12ab would still be found when 1024 is checked.
        client->R.Lines.clear();
        TConfigEditor editor(*client);
        editor.Begin();
        editor.Config()->AFKTimeout = 5;
        // Read after the edit but before Save, so a refused save that wrote even the valid
        // AFKTimeout=5 would show as a difference.
        const std::string before = ReadTextFile(File());
        EXPECT_EQ(editor.Save(c.Text), c.Saved);
        // Ties the message to the outcome in both directions: a refusal must show the box and an
        // accepted port must not.
        EXPECT_EQ(client->R.Has("box: P2P port must be between 1024 and 65535."), !c.Saved);
        if (!c.Saved) {
            EXPECT_EQ(ReadTextFile(File()), before) << "nothing is written";
            EXPECT_EQ(editor.Config()->AFKTimeout, 5) << "the page keeps its edits";
        }
        // The accepted rows leave AFKTimeout=5 and their port in the file; this gives the next row
        // the same starting text.
        WriteSettings(kStored);
    }
}

TEST_F(ConfigEditorTest, CancelPutsBackTheStoredValues)
{
    TConfigEditor editor(*client);
    editor.Begin();
    editor.Config()->AFKTimeout = 99;
    editor.Config()->StartWithWindows = false;
    // Cancel resets the copy but keeps it open: 99 goes back to 30 and false back to true, and
    // Config() can still be used. Discard is the step after which Editing() is false.
    editor.Cancel();
    EXPECT_EQ(editor.Config()->AFKTimeout, 30);
    EXPECT_TRUE(editor.Config()->StartWithWindows);
    editor.Discard();
    EXPECT_FALSE(editor.Editing());
}

TEST_F(ConfigEditorTest, TheCopyHasAVoiceClientOfItsOwnOnlyWhileNoGameRuns)
{
    // The factory is shared by the whole program, so it is installed before the editors need a
    // voice client and set back to null at the end, where later tests would otherwise inherit it.
    InstallTS3ClientFactory();
    {
        // The enclosing block ends this editor before the game count changes, so the second one
        // starts from nothing the first has made.
        TConfigEditor editor(*client);
        editor.Begin();
        editor.Fill();
        EXPECT_NE(editor.Config()->TSClient(), nullptr);
        EXPECT_TRUE(editor.AudioChatShown());
    }
    // The count of running games is the one thing that differs between the two blocks; the factory
    // stays installed, so a null voice client below is a decision and not a lack of means.
    client->IncNumGamesRunning();
    {
        TConfigEditor editor(*client);
        editor.Begin();
        editor.Fill();
        EXPECT_EQ(editor.Config()->TSClient(), nullptr);
        EXPECT_FALSE(editor.AudioChatShown());
    }
    client->DecNumGamesRunning();
    TS3ClientFactory() = nullptr;
}

TEST(ConfigPagesHelpers, EditValuesAndWindowSizes)
{
    // The second argument is the fallback for text that is not a usable number. "0" is a real
    // value and gives 0, while "" and "4x" give 7.
    EXPECT_EQ(EditNumber("", 7), 7);
    EXPECT_EQ(EditNumber("0", 7), 0);
    EXPECT_EQ(EditNumber("42", 7), 42);
    EXPECT_EQ(EditNumber("4x", 7), 7);
    // 99999999999 is above 2147483647, the largest 32-bit int, and gives the fallback instead of a
    // wrapped or cut-off number.
    EXPECT_EQ(EditNumber("99999999999", 7), 7);
    // Sizes below the minimum are raised to it: 640 becomes 800 for the width and 480 becomes 550
    // for the height. An empty box gives the minimum too.
    EXPECT_EQ(MainWindowSizeFromEdit("640", kMinMainWindowWidth), 800);
    EXPECT_EQ(MainWindowSizeFromEdit("480", kMinMainWindowHeight), 550);
    EXPECT_EQ(MainWindowSizeFromEdit("", kMinMainWindowWidth), 800);
    EXPECT_EQ(MainWindowSizeFromEdit("1024", kMinMainWindowWidth), 1024);
    // Takes a number instead of text, with the same lower bound: 0 is shown as 800, and 1200 is
    // left as it is.
    EXPECT_EQ(MainWindowSizeShown(0, kMinMainWindowWidth), 800);
    EXPECT_EQ(MainWindowSizeShown(1200, kMinMainWindowWidth), 1200);
}

TEST(ThemesPageRules, FontRowsNeedBothMasterBoxesAndSomeNeedRuntimeThemes)
{
    for (const TColorKindRow &row : FontColorRows()) {
        SCOPED_TRACE(row.Override);
        // These three kinds are the rows that also depend on the last argument of FontRowEnabled;
        // the other rows ignore it once both boxes are ticked.
        const bool styled = row.Kind == 9 || row.Kind == 10 || row.Kind == 11;
        EXPECT_FALSE(FontRowEnabled(row.Kind, true, false, true));
        EXPECT_FALSE(FontRowEnabled(row.Kind, false, true, true));
        EXPECT_TRUE(FontRowEnabled(row.Kind, true, true, true));
        EXPECT_EQ(FontRowEnabled(row.Kind, true, true, false), !styled);
    }
    // The row counts are fixed here, so adding or dropping a colour row means changing these
    // numbers along with the table. Index 6 below is the last of the seven background rows.
    EXPECT_EQ(FontColorRows().size(), 14u);
    EXPECT_EQ(BackgroundColorRows().size(), 7u);
    EXPECT_STREQ(BackgroundColorRows()[6].Swatch, "XPBarBackBackgroundColorPanel");
}

TEST_F(ConfigEditorTest, ChoosingAThemeSetsItsNameAndStyleFileAndTheBlankRowSwitchesThemesOff)
{
    TZULClientConfig &cfg = client->Config();
    TKEZData theme;
    theme.SetStringValue("Name", "Carbon");
    theme.SetStringValue("Filename", "Carbon.vsf");
    // With the flag true, the style file becomes the program folder plus "themes/" plus the
    // theme's Filename, which gives /prog/themes/Carbon.vsf. The folder has to end in a slash.
    ApplyThemeChoice(cfg, &theme, true, "/prog/");
    EXPECT_EQ(cfg.RuntimeThemeName, "Carbon");
    EXPECT_EQ(cfg.RuntimeThemeFilename, "/prog/themes/Carbon.vsf");
    EXPECT_TRUE(cfg.EnableRuntimeThemes);
    // The same theme with the flag false: the style file is emptied and runtime themes go off,
    // undoing what the first call set.
    ApplyThemeChoice(cfg, &theme, false, "/prog/");
    EXPECT_EQ(cfg.RuntimeThemeFilename, "");
    EXPECT_FALSE(cfg.EnableRuntimeThemes);
    // The flag is true again as in the first call, so it is the null theme that keeps runtime
    // themes off and empties the name.
    ApplyThemeChoice(cfg, nullptr, true, "/prog/");
    EXPECT_EQ(cfg.RuntimeThemeName, "");
    EXPECT_FALSE(cfg.EnableRuntimeThemes) << "the blank theme turns runtime themes off";
}

// --- Account tab -------------------------------------------------------------

TEST(AccountPageRules, RefusedHandleCharactersAndThePasswordButton)
{
    for (char32_t c : {U' ', U'"', U'@', U'~', U'!', U'#', U',', U'.', U'/', U':', U'?', U'<'})
        EXPECT_TRUE(IsRefusedHandleChar(c)) << static_cast<int>(c);
    // The accepted set reaches beyond ASCII letters and digits: a bracket and U+00E9 pass, so the
    // rule is a list of refused characters and not a short list of allowed ones.
    for (char32_t c : {U'a', U'Z', U'0', U'-', U'_', U'[', U'\u00e9'})
        EXPECT_FALSE(IsRefusedHandleChar(c)) << static_cast<int>(c);

    EXPECT_TRUE(PasswordChangeAllowed("old", "new", "new"));
    // Blanks around the three texts are cut before they are compared, so "new " and " new" match.
    // For the same reason a lone blank counts as empty in the last case, while the comparison
    // stays case-sensitive.
    EXPECT_TRUE(PasswordChangeAllowed(" old ", "new ", " new"));
    EXPECT_FALSE(PasswordChangeAllowed("", "new", "new"));
    EXPECT_FALSE(PasswordChangeAllowed("old", "new", "New"));
    EXPECT_FALSE(PasswordChangeAllowed("old", "old", "old")) << "the new password must differ";
    EXPECT_FALSE(PasswordChangeAllowed("old", " ", " "));
}

TEST(AccountPageRules, AvatarLimits)
{
    // 100k means 100 * 1024 = 102400 bytes, and that size still passes. The message gives the
    // excess, not the size: 1102400 - 102400 = 1,000,000, with separators.
    EXPECT_EQ(AvatarFileSizeError(102400), "");
    EXPECT_EQ(AvatarFileSizeError(102401), "Avatar image file exceeds the 100k filesize limit by 1 bytes.");
    EXPECT_EQ(AvatarFileSizeError(1102400), "Avatar image file exceeds the 100k filesize limit by 1,000,000 bytes.");
    EXPECT_EQ(AvatarDimensionsError(150, 150), "");
    // One side over the limit is enough, so 151x10 and 10x151 both fail while 150x150 passes.
    EXPECT_EQ(AvatarDimensionsError(151, 10), "Avatar image file must be no larger than 150x150 pixels.");
    EXPECT_EQ(AvatarDimensionsError(10, 151), "Avatar image file must be no larger than 150x150 pixels.");
}

// Fixture for the account tab: the service answers the account calls and the client is logged in
// as zoe, so client->Account() holds a record to compare edits with.
class AccountLogicTest : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        AddAccountPageEndpoints(svc);
        MakeClient();
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on an
        // account that was not loaded.
        ASSERT_TRUE(client->Login("zoe", "pw", true));
    }
    // The edits of an unchanged page.
    TAccountEdits Unchanged()
    {
        // Read from the live account at each call. After a successful update a new call returns
        // the updated values, and a further edit is then again the sole difference.
        TJOVAccount &a = client->Account();
        TAccountEdits e;
        e.Username = a.Username();
        e.DisplayName = a.DisplayName();
        e.FirstName = a.FirstName();
        e.LastName = a.LastName();
        e.Email = a.Email();
        e.Homepage = a.Homepage();
        e.CountryID = a.CountryID();
        e.LanguageID = a.LanguageID();
        e.ReceiveNews = a.customData().GetBoolValue("receive_news");
        e.AvatarFileHash = a.AvatarHash();
        return e;
    }
};

TEST_F(AccountLogicTest, WhatCountsAsAChange)
{
    TJOVAccount &a = client->Account();
    // Each row makes one edit to an unchanged page, so its result rests on that field. Values the
    // page cannot accept, such as an emptied user name or e-mail, 9lives or country 0, do not
    // count as changes.
    struct TCase {
        const char *What;
        std::function<void(TAccountEdits &)> Edit;
        bool Changed;
    } cases[] = {
        {"nothing", [](TAccountEdits &) {}, false},
        {"blanks around", [](TAccountEdits &e) { e.FirstName = " " + e.FirstName + " "; }, false},
        {"user name", [](TAccountEdits &e) { e.Username = "zoe2"; }, true},
        {"emptied user name", [](TAccountEdits &e) { e.Username = ""; }, false},
        {"display name starting with a digit", [](TAccountEdits &e) { e.DisplayName = "9lives"; }, false},
        {"display name", [](TAccountEdits &e) { e.DisplayName = "Zed"; }, true},
        {"emptied e-mail", [](TAccountEdits &e) { e.Email = ""; }, false},
        {"e-mail", [](TAccountEdits &e) { e.Email = "z@example.com"; }, true},
        {"no country chosen", [](TAccountEdits &e) { e.CountryID = 0; }, false},
        {"country", [](TAccountEdits &e) { e.CountryID = 276; }, true},
        {"homepage emptied", [](TAccountEdits &e) { e.Homepage = ""; }, false},
        {"homepage", [](TAccountEdits &e) { e.Homepage = "http://z"; }, true},
        {"news", [](TAccountEdits &e) { e.ReceiveNews = !e.ReceiveNews; }, true},
        {"avatar", [](TAccountEdits &e) { e.AvatarFileHash = "abc"; }, true},
    };
    for (const TCase &c : cases) {
        TAccountEdits e = Unchanged();
        c.Edit(e);
        EXPECT_EQ(AccountChanged(a, e), c.Changed) << c.What;
    }
}

TEST_F(AccountLogicTest, AnUpdateShowsTheMessageAndUpdatesTheLocalRecord)
{
    TAccountPageLogic logic(*client);
    std::vector<std::string> avatars;
    logic.OnSetAvatar = [&](const std::string &f) { avatars.push_back(f); };
    TAccountEdits e = Unchanged();
    // The blanks are there to be cut: both the request and the local record must hold the bare
    // address.
    e.Homepage = " http://zoe.example ";
    ASSERT_TRUE(logic.Update(e, ""));
    EXPECT_TRUE(client->R.Has("box: Your account has been updated!"));
    EXPECT_EQ(client->Account().Homepage(), "http://zoe.example");
    // The avatar callback runs once even though the picture was not changed and the request says
    // UpdateAvatar false.
    EXPECT_EQ(avatars.size(), 1u);
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetStringValue("homepage"), "http://zoe.example");
    EXPECT_FALSE(body.GetBoolValue("UpdateAvatar"));

    client->R.Lines.clear();
    // Taken anew because the account's homepage has changed since; the e-mail is then the one
    // edit, which brings the extra sentence about verifying it.
    e = Unchanged();
    e.Email = "new@example.com";
    ASSERT_TRUE(logic.Update(e, ""));
    EXPECT_TRUE(client->R.Has(
        "box: Your account has been updated!\nYou have been sent an email to verify your new email address."));
    EXPECT_EQ(client->Account().Email(), "new@example.com");
}

TEST_F(AccountLogicTest, ARefusedUpdateListsTheServicesErrors)
{
    TAccountPageLogic logic(*client);
    TAccountEdits e = Unchanged();
    e.Email = "taken@example.com";
    EXPECT_FALSE(logic.Update(e, ""));
    // Each error of the service becomes its own line with a leading dash below the heading. The
    // local record must keep the old address.
    EXPECT_TRUE(client->R.Has("box: The account was not updated.\n\n- E-mail address is in use.\n- Try another one.\n"));
    EXPECT_NE(client->Account().Email(), "taken@example.com");
}

TEST_F(AccountLogicTest, ARefusalWithoutAnErrorListStillTellsTheUser)
{
    TAccountPageLogic logic(*client);
    TAccountEdits e = Unchanged();
    e.Homepage = "http://elsewhere.example";
    // Replaces the usual answer with a refusal that has a code and a text but no list of errors,
    // so the box has to fall back on that text.
    svc.AnswerJSON("PUT", "/api/account", ZulFail(1052, "Homepage is not allowed."));
    EXPECT_FALSE(logic.Update(e, ""));
    EXPECT_TRUE(client->R.Has("box: Homepage is not allowed."));
    EXPECT_NE(client->Account().Homepage(), "http://elsewhere.example");

    // No answer at all: the box has a text of its own.
    client->R.Lines.clear();
    svc.AnswerJSON("PUT", "/api/account", "", 503);
    EXPECT_FALSE(logic.Update(e, ""));
    bool boxShown = false;
    // The wording is left open: a line counts when it starts with "box: ", five characters, and
    // has something after them.
    for (const std::string &line : client->R.Lines)
        boxShown = boxShown || (line.rfind("box: ", 0) == 0 && line.size() > 5);
    EXPECT_TRUE(boxShown) << "a failed update shows a message";
}

TEST_F(AccountLogicTest, ANewDisplayNameLogsOutAndInAgain)
{
    TAccountPageLogic logic(*client);
    std::string shown;
    logic.OnSetDisplayName = [&](const std::string &n) { shown = n; };
    // Drops the requests made by the login in SetUp, so the counts of one DELETE and one PUT below
    // belong to the renewed session.
    svc.ClearRequests();
    TAccountEdits e = Unchanged();
    e.DisplayName = "Zed";
    ASSERT_TRUE(logic.Update(e, ""));
    EXPECT_EQ(shown, "Zed");
    EXPECT_TRUE(client->R.Has("box: Display Name changed.\nClick Ok to logout and back in."));
    EXPECT_EQ(Requests("DELETE", "/api/session"), 1);
    EXPECT_EQ(Requests("PUT", "/api/session"), 1);
    EXPECT_TRUE(client->LoggedIn());
}

TEST_F(AccountLogicTest, APasswordChangeFollowsTheSavedAutoLogin)
{
    TAccountPageLogic logic(*client);
    // Auto-login is on and the saved user is the one logged in; under these conditions the saved
    // password has to follow the change.
    client->Config().AutoLogin = true;
    client->Config().Username = client->Account().Username();
    EXPECT_FALSE(logic.ChangePassword("wrong", "new1", "new1"));
    EXPECT_TRUE(client->R.Has("box: Old password is incorrect."));
    // SetUp logged in with pw, so the blanks around the old password must be cut for this to
    // succeed; the new one is sent without them as well.
    ASSERT_TRUE(logic.ChangePassword(" pw ", " new1 ", "new1"));
    EXPECT_TRUE(client->R.Has("box: Password changed successfully!"));
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetStringValue("NewPassword"), "new1");
    // The settings in memory hold the plain password while the file has a Password key without
    // that text. The search for new1 covers the whole file, not just that key.
    EXPECT_EQ(client->Config().Password, "new1");
    const std::string text = ReadTextFile(ConfDir() + "zulclient.conf");
    EXPECT_NE(text.find("Password="), std::string::npos);
    EXPECT_EQ(text.find("new1"), std::string::npos) << "the saved password is not in the clear";
}
