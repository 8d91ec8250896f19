/*
 * Puts the core client on Qt: it turns the core's requests for colours, sounds, links, message
 * boxes and dialogs into widgets, and holds the start and end of a run. Start claims the
 * single-instance name or passes its request to the running client, then creates the client,
 * publishes it through GClient and calls Run, which settles the theme before the core's start-up.
 * Links from later starts come in through the instance's callbacks, pass a worker thread and
 * return as queued GUI events. GClient and the active settings pointer are valid only between
 * creation and the clean-up in Start, so late callbacks look the client up and check for null.
 */
#include "ui/clientvcl.h"

#include "foundation/KEZCommandLine.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "ui/StyleManagerHelper.h"
#include "ui/client_init.h"
#include "ui/colors.h"
#include "ui/dialogs/coreviews.h"
#include "ui/dialogs/modrate.h"
#include "ui/dialogs/modreviews.h"
#include "ui/dialogs/usergame.h"
#include "ui/main.h"
#include "ui/dialogs/downloadprogress.h"
#include "ui/dialogs/inviteprompt.h"
#include "ui/dialogs/lfg.h"
#include "ui/dialogs/login.h"
#include "ui/dialogs/splash.h"
#include "ui/stylehooks.h"
#include "ui/controllookup.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QMessageBox>
#include <QSoundEffect>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <mutex>

namespace zul {

namespace {

// Not an owner: Start sets it once the client exists and clears it before the client is destroyed.
// Code that may run late has to expect null.
TZULClientVCLWin *GClient = nullptr;

// A cross-cast, since a view and its widget are separate bases of one form. It gives null for a
// null view and for one that is not a widget.
QWidget *AsWidget(TZULView *view) { return dynamic_cast<QWidget *>(view); }

std::string ProgramDirOf(const TZULClientConfigPaths &paths)
{
    return paths.ProgramDir.empty() ? AppDir() : NormalizePath(paths.ProgramDir, true);
}

} // namespace

TZULClientVCLWin *ZulClientWin() { return GClient; }

namespace {
std::mutex GOpenerLock;
// Read and written only under GOpenerLock; empty means that the desktop opens links.
TURLOpener GOpener;
} // namespace

bool OpenURLInDesktop(const std::string &url)
{
    // The opener is copied under the lock and called after it is released, so a slow opener holds
    // nobody up and one that calls SetURLOpener does not dead-lock.
    TURLOpener opener;
    {
        std::lock_guard<std::mutex> lock(GOpenerLock);
        opener = GOpener;
    }
    if (url.empty())
        return false;
    // An installed opener replaces the desktop path entirely and gets the text as it came; the
    // scheme test below applies only without one.
    if (opener)
        return opener(url);
    // Strict parsing makes malformed text invalid instead of repairing it. QUrl stores the scheme
    // in lower case, so "HTTPS:" passes the comparison too, while a bare file name has no scheme
    // and is refused.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // Only web addresses: a file or program name from outside opens nothing.
    if (!address.isValid() || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(address);
}

// Replaces the opener for all later links; an empty function brings the desktop path back.
void SetURLOpener(TURLOpener opener)
{
    std::lock_guard<std::mutex> lock(GOpenerLock);
    GOpener = std::move(opener);
}

bool TZULClientVCL::OpenWebLink(const std::string &url) { return OpenURLInDesktop(url); }

// ---------------------------------------------------------------------------

TZULClientVCL::TZULClientVCL(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build,
                             const TZULClientConfigPaths &paths)
    : TZULClient(protoCmd, autoStart, build, paths), FProgramDir(ProgramDirOf(paths))
{
}

// A theme counts only when themes are enabled and one is named; otherwise the plain style is set,
// which also takes back a theme that was switched off. Call it again after either setting changes.
void TZULClientVCL::ApplyUxTheme()
{
    const TZULClientConfig &config = Config();
    if (config.EnableRuntimeThemes && !config.RuntimeThemeName.empty())
        SetStyleFromFile(config.RuntimeThemeName, config.RuntimeThemeFilename);
    else
        SetPlainWindowsStyle();
}

// The effect is a child of the application and carries the file path as its object name, which is
// how later calls find it. Call this on the GUI thread, as a QObject needs its parent in its own
// thread.
void TZULClientVCL::PlaySound(const std::string &fileName)
{
    const QString file = QString::fromStdString(fileName);
    if (fileName.empty() || !QFileInfo(file).isFile() || !qApp)
        return;
    // One effect a sound file, played again each time: a new effect for
    // every sound loaded the file anew, and one that never got to play (no
    // sound device) was never freed, so a busy chat grew without end.
    auto *effect = qApp->findChild<QSoundEffect *>(file, Qt::FindDirectChildrenOnly);
    if (effect) {
        // While the file is still loading nothing is queued: three calls in that time give one
        // sound, started by the status handler below. A file that failed to load stays silent.
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
        return;
    }
    effect = new QSoundEffect(qApp);
    effect->setObjectName(file);
    // Connected before setSource, so that no status change of the load can be missed.
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
    });
    effect->setSource(QUrl::fromLocalFile(file));
}

TColor TZULClientVCL::GetFontColor(bool change, bool custom, TColor customColor)
{
    return zul::GetFontColor(Config(), change, custom, customColor);
}

TColor TZULClientVCL::GetBackgroundColor(bool change, bool useDefaultColor, TColor defaultColor, bool custom,
                                         TColor customColor)
{
    return zul::GetBackgroundColor(Config(), change, useDefaultColor, defaultColor, custom, customColor);
}

// The zul:: matters here: without it the member would call itself without end.
TColor TZULClientVCL::GetColor(TColor color) { return zul::GetColor(color); }

void TZULClientVCL::ApplyControlColors(TZULView *control) { zul::ApplyControlColors(Config(), AsWidget(control)); }

void TZULClientVCL::ApplyControlColors(TZULView *control, const std::vector<std::string> &ignore)
{
    QWidget *root = AsWidget(control);
    if (!root)
        return;
    std::vector<QWidget *> skipped;
    // The search covers all levels below root but not root itself. Several widgets may share a
    // name and all are skipped; a name that matches none has no effect.
    for (const std::string &name : ignore)
        for (QWidget *w : root->findChildren<QWidget *>(QString::fromStdString(name)))
            skipped.push_back(w);
    zul::ApplyControlColors(Config(), root, skipped);
}

void TZULClientVCL::ApplyXPBarTheme(TZULView *window, const std::string &gauge, const std::string &userInfo)
{
    QWidget *root = AsWidget(window);
    if (!root)
        return;
    zul::ApplyXPBarTheme(Config(), NamedChild<QProgressBar>(root, QString::fromStdString(gauge)),
                         NamedChild<QLabel>(root, QString::fromStdString(userInfo)));
}

void TZULClientVCL::SetupEditHintControl(TZULView *control, const std::string &hint, TColor color)
{
    // A view that is not a line edit is passed on as null.
    zul::SetupEditHintControl(Config(), qobject_cast<QLineEdit *>(AsWidget(control)), hint, color);
}

void TZULClientVCL::SetupChatInputControl(TZULView *control)
{
    zul::SetupChatInputControl(Config(), qobject_cast<QLineEdit *>(AsWidget(control)));
}

void TZULClientVCL::RunMessageLoop()
{
    // An end asked for before the loop started (a failed login at start-up)
    // ends it at once.
    if (!FTerminated && qApp)
        QApplication::exec();
}

void TZULClientVCL::Terminate()
{
    // quit() does nothing while no loop is running, so the flag is what carries an early end to
    // RunMessageLoop.
    FTerminated = true;
    QCoreApplication::quit();
}

void TZULClientVCL::ShowMessageDlg(const std::string &msg, TZULMsgDlgType type)
{
    const QString text = QString::fromStdString(msg);
    const QString title = QApplication::applicationDisplayName();
    switch (type) {
    case mtError:
        QMessageBox::critical(nullptr, title, text);
        break;
    case mtWarning:
        QMessageBox::warning(nullptr, title, text);
        break;
    // Types other than error and warning are shown as information.
    default:
        QMessageBox::information(nullptr, title, text);
    }
}

// ---------------------------------------------------------------------------

TZULClientVCLWin::~TZULClientVCLWin() = default;

// Returns 0 after a normal run and also when the request went to another instance. An error from
// Run is thrown again, but only after the clean-up.
int TZULClientVCLWin::Start(const std::string &protoCmd, bool protocolUsed, const TZULStartOptions &options)
{
    // One running instance per user; its socket also carries what the
    // registered "show yourself" message carries elsewhere.
    TZULSingleInstance instance(options.InstanceName.empty() ? SingleInstanceName() : options.InstanceName);
    if (!instance.Claim()) {
        if (!instance.HandOver(protocolUsed ? protoCmd : std::string()))
            std::fputs("zulclient: the running client did not take the request.\n", stderr);
        return 0;
    }

    const bool winStart =
        !options.CommandLine.empty() && TKEZCommandLine(options.CommandLine).GetOption("w", "winstart");
    // A link wins over the automatic start: with the w option and a usable link this is false, so
    // Run does not leave early and the link is still served.
    const bool autoStart = winStart && !protocolUsed;
    std::unique_ptr<TZULClientVCLWin> client =
        options.CreateClient ? options.CreateClient(protoCmd, autoStart, options)
                             : std::make_unique<TZULClientVCLWin>(protoCmd, autoStart, options.Build, options.Paths);
    GClient = client.get();
    if (options.OnMainWindowReady)
        client->OnMainWindowReady = options.OnMainWindowReady;
    SetActiveClientConfig(&client->Config());
    // The callbacks look the client up instead of capturing it, because instance is declared first
    // and outlives it.
    instance.OnLink = [](const std::string &link) {
        if (TZULClientVCLWin *c = ZulClientWin())
            c->HandOverLink(link);
    };
    instance.OnShow = [] {
        if (TZULClientVCLWin *c = ZulClientWin())
            c->RestoreMainWindow();
    };

    // Holds an error of Run so that both ways out share the clean-up below.
    std::exception_ptr error;
    try {
        client->Run(autoStart);
    } catch (...) {
        error = std::current_exception();
    }
    // The order matters: first no more requests can arrive, then the global pointers are cleared,
    // and only then does the client they point to go.
    instance.Release();
    GClient = nullptr;
    SetActiveClientConfig(nullptr);
    client.reset();
    if (error)
        std::rethrow_exception(error);
    return 0;
}

void TZULClientVCLWin::Run(bool autoStart)
{
    TZULClientConfig &config = Config();
    // An automatic start that the settings do not want ends here, before any window or question;
    // Start then cleans up and returns 0.
    if (autoStart && !config.StartWithWindows)
        return;
    if (config.PromptToSetDefaultTheme) {
        if (ConfirmBox("Would you like to set ZUL to the default theme?")) {
            const bool crt = ConfirmBox("Are you using a CRT monitor?");
            // Joined without a separator, so ProgramDir() has to end with one.
            const std::string presets = NormalizePath(ProgramDir() + "themes/presets/", true);
            // A preset that cannot be loaded is logged and the start goes on. This comes before
            // ApplyUxTheme, which reads the settings.
            LoadThemePresetFile(presets + (crt ? "default-crt.ztps" : "default.ztps"));
            config.Save(true);
        }
        config.DisableAndSavePromptToSetDefaultTheme(); // whatever the answers: asked once
    }
    RegisterClientStyleHooks();
    ApplyUxTheme();
    RunStartUp();
}

// True means that the link was parsed and a worker started, not that a room was entered. A link
// that throws while being parsed is logged and gives false.
bool TZULClientVCLWin::HandOverLink(const std::string &link)
{
    try {
        ProtocolMsg().Update(link);
        // The worker gets its own copy: a later hand-over may replace the
        // message while it runs.
        const std::string command = ProtocolMsg().Command();
        const std::vector<std::string> params = ProtocolMsg().Params();
        new TKEZObjectProcThread(
            [command, params] {
                // Only "gameroom" with at least one parameter leads to an event; other commands
                // end here silently.
                if (command != "gameroom" || params.empty())
                    return;
                // With the parameters "42" and "launch" room 42 is entered and launched; with "42"
                // alone it is only entered. The size test comes first, as params[1] may not exist.
                const TZULGameRoomEventType type =
                    params.size() >= 2 && SameTextAscii(params[1], "launch") ? retEnterAndLaunch : retEnter;
                QueueGUIEvent(std::make_unique<TZULGameRoomEvent>(
                    [](TKEZGUIEvent &event) {
                        // Looked up when the event is handled, since the client may have ended
                        // after it was queued.
                        TZULClientVCLWin *c = ZulClientWin();
                        if (c && c->OnGameRoomEvent)
                            c->OnGameRoomEvent(static_cast<TZULGameRoomEvent &>(event));
                    },
                    params[0], type));
            },
            false, true);
        return true;
    } catch (...) {
        LogUnhandledError("Hand-over", CurrentExceptionText());
        return false;
    }
}

void TZULClientVCLWin::RestoreMainWindow()
{
    if (OnRestoreMainWindow)
        OnRestoreMainWindow();
}

// Has no parent because Run asks before the main window is created. Anything but Yes, closing the
// box included, counts as no.
bool TZULClientVCLWin::ConfirmBox(const std::string &text)
{
    return QMessageBox::question(nullptr, QStringLiteral("Confirm"), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TZULClientVCLWin::LoadThemePresetFile(const std::string &fileName)
{
    std::string error;
    if (LoadThemePreset(fileName, Config(), &error))
        return true;
    SystemLog(error);
    return false;
}

void TZULClientVCLWin::RunStartUp() { StartUp(); }

std::unique_ptr<TZULMainView> TZULClientVCL::CreateMainWindow()
{
    auto form = std::make_unique<TMainForm>(*this);
    if (OnMainWindowReady) {
        // Once the start-up has reached its message loop: no dialog open.
        QPointer<TMainForm> window = form.get();
        // The function holds a pointer to itself so that it can schedule itself again; this keeps
        // it alive between two timer shots.
        auto ready = std::make_shared<std::function<void()>>();
        *ready = [this, window, ready] {
            if (!window)
                return;
            // Tries again every 50 ms until no modal dialog is open and loading is over.
            if (QApplication::activeModalWidget() || Loading()) {
                QTimer::singleShot(50, window, *ready);
                return;
            }
            if (OnMainWindowReady)
                OnMainWindowReady(*window);
            *ready = nullptr; // breaks the cycle
        };
        // Even with 0 ms the call waits for the event loop, so the caller has the form by then.
        // The timer runs its own copy of the function, so clearing *ready from inside does not
        // destroy the code being run.
        QTimer::singleShot(0, window, *ready);
    }
    return form;
}

bool TZULClientVCL::YesNoBox(const std::string &text)
{
    // Unlike ConfirmBox this one belongs to the main window.
    return QMessageBox::question(TMainForm::Of(*this), QStringLiteral("Confirm"), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<TZULUserGameFormView> TZULClientVCL::CreateUserGameForm()
{
    return std::make_unique<TUserGameForm>(*this, TMainForm::Of(*this));
}

std::unique_ptr<TZULModReviewsView> TZULClientVCL::CreateModReviewsForm()
{
    return std::make_unique<TModReviewsForm>(*this, TMainForm::Of(*this));
}

std::unique_ptr<TZULModRateView> TZULClientVCL::CreateModRateForm()
{
    return std::make_unique<TModRateForm>(TMainForm::Of(*this));
}

std::unique_ptr<TZULPasswordPromptView> TZULClientVCL::CreatePasswordPrompt()
{
    return MakePasswordPromptView(TMainForm::Of(*this));
}

std::unique_ptr<TZULTextDialogView> TZULClientVCL::CreateTextDialog(TZULTextDialogKind kind)
{
    return MakeTextDialogView(kind, TMainForm::Of(*this));
}

std::unique_ptr<TZULChangeGlobalHandleView> TZULClientVCL::CreateChangeGlobalHandleDialog()
{
    return MakeChangeGlobalHandleView(TMainForm::Of(*this));
}

std::unique_ptr<TZULReportView> TZULClientVCL::CreateReportDialog()
{
    return MakeReportView(TMainForm::Of(*this));
}

// ----- The dialogs of the core ------------------------------------------------


std::unique_ptr<TSplashScreenView> TZULClientVCL::CreateSplashScreen()
{
    return std::make_unique<TSplashScreenForm>();
}

std::unique_ptr<TDownloadProgressView> TZULClientVCL::CreateDownloadProgress()
{
    return std::make_unique<TDownloadProgressForm>();
}

std::unique_ptr<TLoginView> TZULClientVCL::CreateLoginForm()
{
    auto form = std::make_unique<TLoginForm>();
    form->OnCreateAccount = [this](TLoginForm &login) {
        // The new account's name and password fill the login's edits.
        struct TLoginFields : TZULLoginFieldsView {
            explicit TLoginFields(TLoginForm &form) : Form(form) {}
            void SetUsernameText(const std::string &text) override { Form.SetUsername(text); }
            void SetPasswordText(const std::string &text) override { Form.SetPassword(text); }
            TLoginForm &Form;
        } fields(login);
        // The adapter lives on the stack of this handler, so the pointer is good only until
        // ShowCreateAccount returns and must not be kept.
        ShowCreateAccount(true, &fields);
    };
    return form;
}

std::unique_ptr<TZULInvitePromptView> TZULClientVCL::CreateInvitePromptView()
{
    // The answer goes straight to this client, which therefore has to outlive the form.
    auto form = std::make_unique<TInvitePromptForm>([this](bool yes) { AnswerInvitePrompt(yes); });
    ApplyControlColors(form.get());
    return form;
}

std::unique_ptr<TZULLFGView> TZULClientVCL::CreateLFGView()
{
    auto form = std::make_unique<TLFGForm>();
    ApplyControlColors(form.get());
    return form;
}

// ----- (dialogs of the core: end) ---------------------------------------------

} // namespace zul
