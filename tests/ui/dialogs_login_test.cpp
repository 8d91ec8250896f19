// The login dialog on its own and as the client's login dialog against the
// stand-in service.
#include "ui/clientvcl.h"
#include "ui/dialogs/login.h"

#include "foundation/KEZHTTPCli.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/qt_test_app.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

// Sends a real left press and release to the middle of the widget, so a clickable label is driven
// in the same way as a button; a plain QWidget has no click() to call.
void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

} // namespace

// ShowModal returns only once the dialog is closed, so the steps to run inside it are handed to
// WhenShown beforehand. The getters are then read from the closed form, which still holds what was
// typed.
TEST(LoginForm, ShowingEmptiesThePasswordAndOkReadsTheEditsAsTheyStand)
{
    TLoginForm form;
    EXPECT_EQ(form.windowTitle(), "Login to Zulmara");
    form.SetUsername("zoe");
    // This value has to disappear when the dialog is shown. If it stayed, the typed keys would be
    // added to it and Password() would end up as more than "secret".
    form.SetPassword("saved");
    form.SetCaption("Login to Zulmara");
    WhenShown("LoginForm", [](QWidget *w) {
        auto *pass = Child<QLineEdit>(w, "PasswordEdit");
        EXPECT_TRUE(pass->text().isEmpty());
        // With a user name present the password has the focus.
        EXPECT_EQ(w->focusWidget(), pass);
        QTest::keyClicks(pass, "secret");
        auto *remember = Child<QCheckBox>(w, "RememberMe");
        // A check box reacts only to a hit on its box or its text, and the middle of a wide one
        // may be empty space. Six pixels from the left at half height lands on the box.
        QTest::mouseClick(remember, Qt::LeftButton, Qt::NoModifier, QPoint(6, remember->height() / 2));
        Click(Child<QPushButton>(w, "Button1"));
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.Username(), "zoe");
    EXPECT_EQ(form.Password(), "secret");
    EXPECT_TRUE(form.RememberMe());
    EXPECT_FALSE(form.SkipLogin());
}

// Label4 closes the dialog with mrOk just as the OK button does, so a caller has to read
// SkipLogin() to tell the two apart. The same form is shown twice on purpose: a new one could not
// show that the flag from the first showing is gone.
TEST(LoginForm, ContinueWithoutLoggingInClosesWithOkAndTheFlagIsClearedOnTheNextShow)
{
    TLoginForm form;
    WhenShown("LoginForm", [](QWidget *w) { Click(Child<QWidget>(w, "Label4")); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(form.SkipLogin());

    WhenShown("LoginForm", [](QWidget *w) { Click(Child<QPushButton>(w, "Button2")); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_FALSE(form.SkipLogin());
}

// The limit has to hold for text set by code as well as for typed text, so the user name goes in
// through SetUsername and the password through key presses. Both start with 40 characters and keep
// the first 32.
TEST(LoginForm, EditsTakeAtMost32CharactersAndThePasswordButtonTogglesMasking)
{
    TLoginForm form;
    auto *user = form.findChild<QLineEdit *>("UsernameEdit");
    auto *pass = form.findChild<QLineEdit *>("PasswordEdit");
    ASSERT_TRUE(user && pass);
    const std::string longText(40, 'a');
    form.SetUsername(longText);
    QTest::keyClicks(pass, QString(40, 'b'));
    EXPECT_EQ(form.Username(), std::string(32, 'a'));
    EXPECT_EQ(form.Password(), std::string(32, 'b'));

    // The button inside the edit is a QAction belonging to the edit, so it is looked up there by
    // object name and triggered without a mouse. Triggering it twice covers the way back to
    // masking too.
    auto *button = pass->findChild<QAction *>("PasswordEditRightButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button->toolTip(), "Show password");
    button->trigger();
    EXPECT_EQ(pass->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(button->toolTip(), "Hide password");
    button->trigger();
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button->toolTip(), "Show password");
}

// The handler receives the form itself, so it can fill in the edits directly. It runs during the
// click, which is why both results can be checked on the next lines without the dialog being
// shown.
TEST(LoginForm, CreateNewAccountRunsTheOpenersHandler)
{
    TLoginForm form;
    int calls = 0;
    form.OnCreateAccount = [&](TLoginForm &f) {
        ++calls;
        f.SetUsername("newbie");
    };
    Click(form.findChild<QWidget *>("Label3"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(form.Username(), "newbie");
}

// ---------------------------------------------------------------------------

namespace {

// The real client with two seams: message boxes are collected in Boxes, in order, and the account
// dialog can be replaced. While MakeAccountDialog is empty the client's own dialog is created.
class TBoxClient : public TZULClientVCL {
public:
    using TZULClientVCL::TZULClientVCL;
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Boxes.push_back(msg); }
    std::unique_ptr<TZULAccountView> CreateAccountDialog() override
    {
        return MakeAccountDialog ? MakeAccountDialog() : TZULClientVCL::CreateAccountDialog();
    }
    std::vector<std::string> Boxes;
    std::function<std::unique_ptr<TZULAccountView>()> MakeAccountDialog;
};

// Gives each test a running service, a temporary folder and a client built over both. The client
// is declared last and reset first in TearDown, so it goes while the service and the folder still
// exist.
class LoginThroughTheDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must be up before its base URL and certificate file are read below. A fatal
        // failure here also keeps the test body from running with a null client.
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        // This setting is static, shared by the whole test program and not owned by the client, so
        // TearDown sets it again once the client is gone.
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc);
        paths = TTestPaths::In(dir.Path());
        std::filesystem::create_directories(paths.ProfileDir);
        std::filesystem::create_directories(paths.ProgramDir + "/conf");
        TZULBuildSettings b;
        b.Site = svc.BaseURL();
        b.ChatHost = "127.0.0.1";
        b.UpdateSite = svc.BaseURL();
        b.AppKey = "00112233445566778899aabbccddeeff";
        b.PrivateKey = "ffeeddccbbaa99887766554433221100";
        b.Version = "3.1.0.7";
        client = std::make_unique<TBoxClient>("", false, b, paths);
    }
    void TearDown() override
    {
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    TStandinService svc;
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TBoxClient> client;
};

// Types into the shown login dialog and presses OK.
void AnswerLogin(const QString &user, const QString &pass, bool rememberMe, std::function<void()> next = {})
{
    // The lambda copies its captures because it runs later, when the dialog appears, and
    // AnswerLogin has returned by then.
    WhenShown("LoginForm", [=](QWidget *w) {
        auto *userEdit = Child<QLineEdit>(w, "UsernameEdit");
        // Typed keys are added to the text already there, so a different name is cleared first and
        // a matching one is left alone. The password needs no clearing because showing the dialog
        // empties it.
        if (userEdit->text() != user) {
            userEdit->clear();
            QTest::keyClicks(userEdit, user);
        }
        QTest::keyClicks(Child<QLineEdit>(w, "PasswordEdit"), pass);
        if (rememberMe)
            Child<QCheckBox>(w, "RememberMe")->setChecked(true);
        // This runs before OK is pressed: a refused login can bring the dialog up again at once,
        // and the answer to that second showing must already be waiting.
        if (next)
            next();
        Click(Child<QPushButton>(w, "Button1"));
    });
}

} // namespace

TEST_F(LoginThroughTheDialog, ARefusedLoginShowsTheDialogAgainWithTheNameKeptAndTheRetryLogsIn)
{
    QString secondUser;
    AnswerLogin("zoe", "wrong", false, [&] {
        // The second showing: the name stays, the password was emptied.
        WhenShown("LoginForm", [&](QWidget *w) {
            secondUser = Child<QLineEdit>(w, "UsernameEdit")->text();
            EXPECT_TRUE(Child<QLineEdit>(w, "PasswordEdit")->text().isEmpty());
            QTest::keyClicks(Child<QLineEdit>(w, "PasswordEdit"), "pw");
            Child<QCheckBox>(w, "RememberMe")->setChecked(true);
            Click(Child<QPushButton>(w, "Button1"));
        });
    });
    // One Login call spans both showings: "wrong" is refused and leaves one message in Boxes, then
    // "pw" is accepted. The locals captured by reference stay valid because both callbacks run
    // inside this call.
    EXPECT_TRUE(client->Login("", "", true));
    EXPECT_EQ(secondUser, "zoe");
    ASSERT_EQ(client->Boxes.size(), 1u);
    EXPECT_EQ(client->Boxes[0], "Invalid username or password.");
    EXPECT_TRUE(client->LoggedIn());
    // The box was ticked only in the second showing, so AutoLogin comes from the attempt that
    // succeeded.
    EXPECT_TRUE(client->Config().AutoLogin);
    EXPECT_EQ(client->Config().Username, "zoe");
}

// Login returns true here without anybody being logged in. Its result means that the program may
// go on, and LoggedIn() tells whether there is a session.
TEST_F(LoginThroughTheDialog, ContinueWithoutLoggingInGoesOnOffline)
{
    WhenShown("LoginForm", [](QWidget *w) { Click(Child<QWidget>(w, "Label4")); });
    EXPECT_TRUE(client->Login("", "", true));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_TRUE(client->Boxes.empty());
}

TEST_F(LoginThroughTheDialog, CreateNewAccountRunsTheClientsAccountDialogAndFillsTheLoginWithTheNewAccount)
{
    struct TCreated : TZULAccountView {
        bool Execute() override { return Created; }
        std::string Username() const override { return "newbie"; }
        std::string Password() const override { return "fresh"; }
        bool Created = true;
    };
    // Both outcomes start from the name "zoe". With created false, Execute returns false and the
    // edits stay "zoe" and empty; with true they become "newbie" and "fresh".
    for (const bool created : {false, true}) {
        int opened = 0;
        client->MakeAccountDialog = [&] {
            ++opened;
            auto dialog = std::make_unique<TCreated>();
            dialog->Created = created;
            return dialog;
        };
        std::unique_ptr<TLoginView> view = client->CreateLoginForm();
        // The client hands out the TLoginView interface, while the test needs the form behind it
        // to find the label and click it.
        auto *form = dynamic_cast<TLoginForm *>(view.get());
        ASSERT_NE(form, nullptr);
        form->SetUsername("zoe");
        Click(form->findChild<QWidget *>("Label3"));
        EXPECT_EQ(opened, 1);
        // A cancelled dialog leaves the login as it was.
        EXPECT_EQ(form->Username(), created ? "newbie" : "zoe") << created;
        EXPECT_EQ(form->Password(), created ? "fresh" : "") << created;
    }
}
