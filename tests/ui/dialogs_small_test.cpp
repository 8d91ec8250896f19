// The splash, progress window, password prompt and the other small dialogs.
#include "ui/dialogs/about.h"
#include "ui/dialogs/account.h"
#include "ui/dialogs/changehandle.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/downloadprogress.h"
#include "ui/dialogs/inviteprompt.h"
#include "ui/dialogs/lfg.h"
#include "ui/dialogs/password.h"
#include "ui/dialogs/profile.h"
#include "ui/dialogs/report.h"
#include "ui/dialogs/splash.h"
#include "ui/dialogs/viewers.h"

#include "core/client.h"
#include "foundation/KEZData.h"
#include "foundation/KEZHTTPCli.h"
#include "service/clienttypes_users.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/qt_test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// Sends a simulated left click to the middle of the widget, so a button's handlers have run by the
// time this returns.
void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

// Makes a record of any type that can be built from a TKEZData, filled with just an ID and a Name,
// which is enough for the dialogs that list records.
template <typename T> std::shared_ptr<T> Record(int id, const std::string &name)
{
    TKEZData d;
    d.SetIntValue("ID", id);
    d.SetStringValue("Name", name);
    return std::make_shared<T>(d);
}

} // namespace

// Appending must behave differently depending on where the reader is: at the last line the view
// keeps up, anywhere else it must not move.
TEST(LogViews, AViewAtItsLastLineFollowsNewLinesAndOneScrolledBackStays)
{
    QPlainTextEdit memo;
    memo.setReadOnly(true);
    // The 80 lines below exceed this limit, so following is also tested while old lines drop off
    // the top: 30 are gone by the end.
    memo.setMaximumBlockCount(50);
    memo.resize(300, 120);
    memo.show();
    QScrollBar *bar = memo.verticalScrollBar();
    for (int i = 0; i < 80; ++i)
        AppendLineFollowing(&memo, QString("line %1").arg(i));
    QCoreApplication::processEvents();
    // Makes sure there is something to scroll. With a maximum of 0 the next check would hold
    // whatever the code did.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // (Under the line limit, so no line leaves the top meanwhile.)
    memo.setMaximumBlockCount(0);
    // Any position short of the end counts as scrolled back; 3 is well away from it.
    bar->setValue(3);
    for (int i = 0; i < 5; ++i)
        AppendLineFollowing(&memo, "more");
    EXPECT_EQ(bar->value(), 3) << "a reader scrolled back keeps his place";
}

TEST(SplashScreen, ShowsTheVersionAndEachStatusLine)
{
    TSplashScreenForm splash;
    // Most steps go through the view interface and the results are read from the form, so both
    // sides of the splash are covered.
    TSplashScreenView &view = splash;
    view.SetVersionLabel("Client 3.1.0.7 (64-bit)");
    view.Show();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.Status(), "");
    for (const char *line : {"Connecting to Zulmara...", "Connected!", "Logging in..."}) {
        view.SetStatus(line);
        EXPECT_EQ(splash.findChild<QLabel *>("StatusLabel")->text().toStdString(), line);
    }
    EXPECT_EQ(splash.findChild<QLabel *>("VersionLabel")->text(), "Client 3.1.0.7 (64-bit)");
    EXPECT_FALSE(splash.findChild<QLabel *>("BetaLabel")->isVisible());
    view.Close();
    EXPECT_FALSE(splash.isVisible());
}

// Byte counts are 64-bit but a Qt progress bar works with int, so the form turns the position into
// thousandths of the range.
TEST(DownloadProgress, TheBarFollowsByteCountsBeyondTheRangeOfAnInt)
{
    TDownloadProgressForm form;
    TDownloadProgressView &view = form;
    view.SetCaption("Update Available");
    view.SetProgressLabel("Downloading update...");
    // Above 2,147,483,647, the largest 32-bit int, so any narrowing along the way would spoil the
    // results. A quarter of it, 1.5 billion, must give 250.
    const int64_t total = 6'000'000'000;
    view.SetRange(0, total);
    // The last two positions lie outside the range and are clamped: twice the total gives 1000 and
    // -5 gives 0.
    struct {
        int64_t Position;
        int PerMille;
    } cases[] = {{0, 0}, {total / 4, 250}, {total, 1000}, {total * 2, 1000}, {-5, 0}};
    for (const auto &c : cases) {
        view.SetPosition(c.Position);
        EXPECT_EQ(form.PerMille(), c.PerMille) << c.Position;
    }
    // An empty range, as when the size is not known, must give 0 and not divide by zero.
    view.SetRange(0, 0);
    EXPECT_EQ(form.PerMille(), 0);
    EXPECT_EQ(form.windowTitle(), "Update Available");
    EXPECT_EQ(form.ProgressLabel(), "Downloading update...");
}

// One form is shown three times, so this also checks that an earlier result does not carry over
// into the next showing.
TEST(PasswordPrompt, OkGivesThePasswordAndCancelCancels)
{
    TPasswordForm form;
    EXPECT_EQ(form.windowTitle(), "Password Required");
    auto *edit = form.findChild<QLineEdit *>("PasswordEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->maxLength(), 32);

    // Registered before ShowModal, which blocks in its own event loop until the dialog closes. The
    // callback runs inside that loop and has to close the dialog, or the test would hang.
    WhenShown("PasswordForm", [](QWidget *w) {
        auto *e = Child<QLineEdit>(w, "PasswordEdit");
        QTest::keyClicks(e, "letmein");
        // Enter presses the default button.
        QTest::keyClick(e, Qt::Key_Return);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // The text can still be read after the dialog has closed, which is when a caller needs it.
    EXPECT_EQ(form.Password(), "letmein");

    WhenShown("PasswordForm", [](QWidget *w) { Click(Child<QPushButton>(w, "btnCancel")); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    // Escape has to give the same result as the Cancel button.
    WhenShown("PasswordForm", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

// The form's texts hold a placeholder that is replaced by the current year, and the list of
// outside software is a panel laid over the form, not a second window.
TEST(AboutBox, FillsTheYearAndShowsTheOutsideSoftwareOnMore)
{
    TAboutForm form;
    form.SetVersionLabel("Client 3.1.0.7 (64-bit)");
    form.show();
    const QString year = QDate::currentDate().toString("yyyy");
    bool yearShown = false;
    for (QLabel *l : form.findChildren<QLabel *>()) {
        EXPECT_FALSE(l->text().contains("%year%"));
        // Collected over all labels, since just some of them mention the year; the check above
        // applies to each one.
        yearShown |= l->text().contains(year);
    }
    EXPECT_TRUE(yearShown);
    EXPECT_EQ(form.findChild<QLabel *>("DOSBoxStagingLabel")->text(), "DOSBox Staging 0.82.2");
    EXPECT_FALSE(form.findChild<QLabel *>("BetaLabel")->isVisible());
    auto *panel = form.findChild<QWidget *>("OtherSoftwarePanel");
    EXPECT_FALSE(panel->isVisible());
    Click(form.findChild<QPushButton *>("Button1"));
    EXPECT_TRUE(panel->isVisible());
    // The panel's position is relative to the form, so being equal to the form's own rectangle
    // means it covers the form completely.
    EXPECT_EQ(panel->geometry(), form.rect());
    Click(form.findChild<QPushButton *>("Button2"));
    EXPECT_FALSE(panel->isVisible());
}

TEST(Viewers, AreReadOnlyAndCloseWithTheirButton)
{
    TChangeHistoryForm history;
    TWhatsNewForm whatsNew;
    TSystemInfoForm info;
    TEULAForm eula;
    // The four viewers share a base class and differ in title, memo name and button caption. The
    // ampersand marks the keyboard shortcut and is part of the button's text.
    struct {
        TTextViewerForm *Form;
        const char *Memo, *Title, *Button;
    } cases[] = {{&history, "History", "Change History", "&Close"},
                 {&whatsNew, "NewStuff", "What's New", "&Ok"},
                 {&info, "InfoMemo", "System Information", "&Close"},
                 {&eula, "EULA", "End User License Agreement", "&Close"}};
    for (const auto &c : cases) {
        c.Form->SetText("line 1\nline 2");
        auto *memo = c.Form->findChild<QPlainTextEdit *>(c.Memo);
        ASSERT_NE(memo, nullptr) << c.Memo;
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_EQ(c.Form->windowTitle(), c.Title);
        EXPECT_EQ(c.Form->Text(), "line 1\nline 2");
        // The dialog is found by its object name. Capturing the row by reference is fine because
        // ShowModal returns before the loop moves on.
        WhenShown(c.Form->objectName(), [&c](QWidget *w) {
            auto *button = Child<QPushButton>(w, "CloseBtn");
            EXPECT_EQ(button->text(), c.Button);
            Click(button);
        });
        // The button gives mrOk even where it reads Close, so the caption does not decide the
        // result.
        EXPECT_EQ(c.Form->ShowModal(), mrOk);
    }
}

// The type is switched on a visible form, so the controls must change in place and not just when
// the form is built.
TEST(ReportForm, AFeatureRequestHidesSeverityAndSendsNoSystemInformation)
{
    TReportForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Report a Bug");
    EXPECT_EQ(form.SeverityText(), "Trivial");
    EXPECT_EQ(form.ReproducibilityText(), "Always");
    EXPECT_TRUE(form.IncludeSystemInfo());
    EXPECT_TRUE(form.findChild<QComboBox *>("Severity")->isVisible());

    form.SetReportType(rtFeature);
    EXPECT_EQ(form.windowTitle(), "Request a Feature");
    // It was true a moment ago and nobody touched the box, so the answer depends on the report
    // type as well.
    EXPECT_FALSE(form.IncludeSystemInfo());
    for (const char *name : {"Severity", "Reproducibility", "StepsToReproduce", "IncludeSystemInfo"})
        EXPECT_FALSE(form.findChild<QWidget *>(name)->isVisible()) << name;
    EXPECT_TRUE(form.findChild<QWidget *>("Summary")->isVisible());
    EXPECT_EQ(form.findChild<QLineEdit *>("Summary")->maxLength(), 128);
}

// ---------------------------------------------------------------------------

TEST(LFGForm, OkFollowsTheChoiceAgainstTheUsersState)
{
    // With a specific game chosen, OK is on when the selected game differs from the current one,
    // and a missing game counts as a value. That is why no game leaves OK off when the user is not
    // looking, yet turns it on when he is looking for Doom.
    auto doom = Record<TZULGame>(1, "Doom");
    auto quake = Record<TZULGame>(2, "Quake");
    TLFGForm form;
    form.SetGames({doom, quake});
    auto *options = form.findChild<QComboBox *>("LFGOptions");
    auto *games = form.findChild<QComboBox *>("Games");
    auto *ok = form.findChild<QPushButton *>("btnOk");

    // Not looking now.
    form.SetCurrent(lfgNone, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(games->isEnabled());
    // The option constants double as positions in the list, so the order of its items must match
    // them.
    options->setCurrentIndex(lfgAny);
    EXPECT_TRUE(ok->isEnabled());
    options->setCurrentIndex(lfgNone);
    EXPECT_FALSE(ok->isEnabled()); // the current option again
    options->setCurrentIndex(lfgGame);
    EXPECT_TRUE(games->isEnabled());
    EXPECT_FALSE(ok->isEnabled()); // a specific game, none chosen
    // Games are in the order given to SetGames, so row 1 is Quake.
    games->setCurrentIndex(1);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.SelectedOption(), lfgGame);
    EXPECT_EQ(form.SelectedGame(), quake);
    // Leaving the specific-game option drops the chosen game, so Quake cannot be sent along with
    // "any".
    options->setCurrentIndex(lfgAny);
    EXPECT_EQ(form.SelectedGame(), nullptr);
    EXPECT_EQ(games->currentIndex(), -1);

    // Looking for Doom now: the list shows it, another game enables OK, and
    // no game at all differs from Doom too.
    form.SetCurrent(lfgGame, doom);
    EXPECT_EQ(games->currentIndex(), 0);
    EXPECT_FALSE(ok->isEnabled());
    games->setCurrentIndex(1);
    EXPECT_TRUE(ok->isEnabled());
    games->setCurrentIndex(-1);
    EXPECT_TRUE(ok->isEnabled());
}

// The form gets the profiles and the current one. It sorts them by name, so the current profile,
// given first, ends up in row 1 and is preselected there.
TEST(SelectProfileForm, OkOnlyForAnotherProfile)
{
    auto a = Record<TZULUserProfile>(1, "Zeta");
    auto b = Record<TZULUserProfile>(2, "Alpha");
    TSelectProfileForm form({a, b}, a);
    auto *list = form.findChild<QComboBox *>("UserProfiles");
    auto *ok = form.findChild<QPushButton *>("btnOk");
    EXPECT_EQ(list->itemText(0), "Alpha"); // sorted
    EXPECT_EQ(list->currentText(), "Zeta");
    EXPECT_FALSE(ok->isEnabled());
    list->setCurrentIndex(0);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.SelectedProfile(), b);
    // Back at the current profile there is nothing to switch to, so OK goes off again.
    list->setCurrentIndex(1);
    EXPECT_FALSE(ok->isEnabled());
}

// The answer reaches the callback later, from the event loop, and just once. This lets the
// receiver delete the prompt without pulling it out from under its own click handler.
TEST(InvitePrompt, YesAndNoAnswerOnceAfterTheClickAndTheTextNamesTheInviter)
{
    struct {
        TZULInviteKind Kind;
        const char *Expected;
    } cases[] = {
        {ikGameRoom, "zoe has invited you to join their game room for a game of Doom.\n\nWould you like to join?"},
        {ikFriend, "zoe has invited you to be their friend.\n\nAccept their request?"},
        {ikPrivateChat, "zoe has invited you to start a private chat session.\n\nAccept their request?"},
        {ikChatRoom, "zoe has invited you to join them in the \"Doom\" chat room.\n\nWould you like to join?"},
    };
    // Each kind gets a new prompt and its own list of answers. "Doom" is passed every time, but
    // appears just in the game room and chat room texts.
    for (const auto &c : cases) {
        std::vector<bool> answers;
        auto *form = new TInvitePromptForm([&](bool yes) { answers.push_back(yes); });
        ASSERT_TRUE(form->Show(c.Kind, "Invite", "zoe", "Doom"));
        EXPECT_EQ(form->PromptText(), c.Expected);
        // The friend request is refused and the others accepted, so both buttons are covered. The
        // extra No that follows must not override an earlier Yes.
        Click(form->findChild<QPushButton *>(c.Kind == ikFriend ? "btnNo" : "btnYes"));
        Click(form->findChild<QPushButton *>("btnNo")); // a second answer is ignored
        EXPECT_TRUE(answers.empty()); // not inside the click
        // Runs the event loop for a moment so that the pending answer can arrive.
        QTest::qWait(20);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.Kind != ikFriend);
        // The answer's receiver may free the prompt.
        delete form;
    }
}

// Two stages guard the name: characters that are not allowed never enter the field, and OK
// compares what is there with the current name, ignoring case.
TEST(ChangeHandleForm, KeysAreFilteredAndOkNeedsAnotherName)
{
    TChangeGlobalHandleForm form("Zoe");
    auto *edit = form.findChild<QLineEdit *>("NewHandle");
    auto *ok = form.findChild<QPushButton *>("btnOk");
    EXPECT_FALSE(ok->isEnabled());
    // Space, dot and @ are swallowed, which leaves "zoe".
    QTest::keyClicks(edit, "z o.e@");
    EXPECT_EQ(edit->text(), "zoe");
    EXPECT_FALSE(ok->isEnabled()); // the current name in another case
    // Typed after the existing text. Underscore and hyphen are accepted, giving "zoe_-x".
    QTest::keyClicks(edit, "_-x");
    EXPECT_EQ(form.NewHandle(), "zoe_-x");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(edit->maxLength(), 32);
}

// ---------------------------------------------------------------------------

namespace {

// A client whose messages are collected in Boxes instead of being shown, so no box blocks a test
// and their texts can be compared.
class TBoxClient : public TZULClient {
public:
    using TZULClient::TZULClient;
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Boxes.push_back(msg); }
    std::vector<std::string> Boxes;
};

class AccountForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc);
        // Netherlands is neither first here nor first by name, so finding it preselected shows
        // that it is the form's default.
        svc.AnswerJSON("GET", "/api/zul/countries",
                       ZulOk(R"("Countries":[{"ID":276,"Name":"Germany"},{"ID":160,"Name":"Netherlands"},)"
                             R"({"ID":250,"Name":"France"}])"));
        svc.AnswerJSON("GET", "/api/zul/languages", ZulOk(R"("Languages":[{"ID":1,"Name":"English"}])"));
        paths = TTestPaths::In(dir.Path());
        std::filesystem::create_directories(paths.ProfileDir);
        TZULBuildSettings b;
        b.Site = svc.BaseURL();
        b.ChatHost = "127.0.0.1";
        b.AppKey = "00112233445566778899aabbccddeeff";
        b.PrivateKey = "ffeeddccbbaa99887766554433221100";
        client = std::make_unique<TBoxClient>("", false, b, paths);
        ASSERT_TRUE(client->getSession());
        ASSERT_TRUE(client->LoadCountries());
        ASSERT_TRUE(client->LoadLanguages());
    }
    void TearDown() override
    {
        // The client goes first, while the service and the certificate setting it works with are
        // still in place.
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Types into the fields key by key, so the form's key filter takes part, which setting the
    // text directly could bypass. Typing adds to what is there, so the four fields are cleared
    // first to let one form serve several cases.
    void Fill(TAccountForm &form, const char *user, const char *handle, const char *pass, const char *confirm)
    {
        auto edit = [&](const char *name) { return form.findChild<QLineEdit *>(name); };
        for (const char *name : {"UsernameEdit", "GlobalHandleEdit", "PasswordEdit", "ConfirmPasswordEdit"})
            edit(name)->clear();
        QTest::keyClicks(edit("UsernameEdit"), user);
        QTest::keyClicks(edit("GlobalHandleEdit"), handle);
        // The address is not among the cleared fields. It is typed when empty and left alone
        // afterwards, or a second call would append it to itself.
        QTest::keyClicks(edit("EmailAddressEdit"), edit("EmailAddressEdit")->text().isEmpty() ? "zoe@example.org" : "");
        QTest::keyClicks(edit("PasswordEdit"), pass);
        QTest::keyClicks(edit("ConfirmPasswordEdit"), confirm);
    }

    TStandinService svc;
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TBoxClient> client;
};

} // namespace

TEST_F(AccountForm, TheDefaultsAreChosenAndCreateFollowsTheFields)
{
    TAccountForm form(*client);
    auto *countries = form.findChild<QComboBox *>("Countries");
    EXPECT_EQ(countries->itemText(0), "France"); // sorted
    EXPECT_EQ(countries->currentText(), "Netherlands");
    EXPECT_EQ(form.CurrentCountryID(), 160);
    EXPECT_EQ(form.CurrentLanguageID(), 1);
    EXPECT_TRUE(form.findChild<QCheckBox *>("ReceiveNews")->isChecked());
    auto *create = form.findChild<QPushButton *>("btnOk");
    EXPECT_FALSE(create->isEnabled());

    // Invalid names come in two sorts. Refused keys never show, so "z o@e." becomes a valid "zoe".
    // A leading hyphen or digit is shown but keeps Create off, although both are accepted further
    // in. The passwords must match exactly and not be empty.
    struct {
        const char *User, *Handle, *Pass, *Confirm;
        const char *ShownUser;
        bool Enabled;
    } cases[] = {
        {"zoe_1", "Zo-e", "pw", "pw", "zoe_1", true},
        {"z o@e.", "Zoe", "pw", "pw", "zoe", true}, // refused keys are swallowed
        {"-zoe", "Zoe", "pw", "pw", "-zoe", false},
        {"1zoe", "Zoe", "pw", "pw", "1zoe", false},
        {"zoe", "9Zoe", "pw", "pw", "zoe", false},
        {"zoe", "Zoe", "pw", "PW", "zoe", false}, // differ only in case
        {"zoe", "Zoe", "", "", "zoe", false},
    };
    for (const auto &c : cases) {
        Fill(form, c.User, c.Handle, c.Pass, c.Confirm);
        EXPECT_EQ(form.findChild<QLineEdit *>("UsernameEdit")->text(), c.ShownUser);
        EXPECT_EQ(create->isEnabled(), c.Enabled) << c.User << " " << c.Handle << " " << c.Pass << "/" << c.Confirm;
    }
}

// A refusal and a success on the same form. The first must leave the dialog open and the fields
// filled, since the second attempt does not type anything again.
TEST_F(AccountForm, CreateSendsTheFormAndARefusalKeepsTheDialogWithTheServicesErrors)
{
    svc.AnswerJSON("POST", "/api/account",
                   R"({"status":{"code":12,"description":"Invalid data","errors":["Username taken","Bad e-mail"]}})");
    TAccountForm form(*client);
    Fill(form, "zoe", "Zoe", "pw", "pw");
    // Switched off because the box starts checked, so finding false in the body shows that the
    // form's state is sent and not a default.
    form.findChild<QCheckBox *>("ReceiveNews")->setChecked(false);
    form.show();
    Click(form.findChild<QPushButton *>("btnOk"));
    ASSERT_EQ(client->Boxes.size(), 1u);
    // The box is built from the description, an empty line, and one dash line for each error.
    EXPECT_EQ(client->Boxes[0], "Invalid data\n\n- Username taken\n- Bad e-mail\n");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // Guards the call to back() below, which needs at least one request.
    ASSERT_FALSE(svc.Requests().empty());
    const std::string body = svc.Requests().back().Body;
    EXPECT_NE(body.find("\"receive_news\":false"), std::string::npos) << body;
    EXPECT_NE(body.find("\"username\":\"zoe\""), std::string::npos) << body;

    svc.AnswerJSON("POST", "/api/account", ZulOk());
    // The fields still hold valid input from the first attempt, so the button is enabled and one
    // click is enough.
    WhenShown("AccountForm", [](QWidget *w) { Click(Child<QPushButton>(w, "btnOk")); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // The list still holds the refusal from before, so the new message is the second entry.
    ASSERT_EQ(client->Boxes.size(), 2u);
    EXPECT_EQ(client->Boxes[1], "Your account has been created!\nYou have been sent an email which will allow to "
                                "complete the account activation process.");
    // The name and password remain readable after the dialog closes, so a caller can go on with
    // them.
    EXPECT_EQ(form.Username(), "zoe");
    EXPECT_EQ(form.Password(), "pw");
}
