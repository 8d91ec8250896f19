// The presentation side of the one client object: TZULClientVCL colours
// controls, switches the window style, plays sounds and sets up the chat
// input edits; TZULClientVCLWin adds the program's start (single instance
// and hand-over) and its run (theme offer, style hooks, start-up).
//
// TZULClientVCL lives in ui/clientvcl.cpp; the dialogs it makes for the
// core are made beside them: ui/main_chat_players.cpp and, in ui/dialogs/,
// accountdialog.cpp, findplayers.cpp, gameroomcreate.cpp, gameusers.cpp,
// serverstats.cpp, syncprogress.cpp, userserver.cpp and userserverselect.cpp.
#pragma once

#include "core/client.h"
#include "service/clienttypes_events.h"

#include <functional>

class QWidget;
#include <memory>
#include <string>
#include <vector>

namespace zul {

// Hands a web address to the desktop's URL opener (QDesktopServices); every
// web page the program opens goes through it. True when it was handed over.
bool OpenURLInDesktop(const std::string &url);
// Replaces the opener (tests); null puts the desktop's back.
using TURLOpener = std::function<bool(const std::string &url)>;
void SetURLOpener(TURLOpener opener);

class TZULClientVCL : public TZULClient {
public:
    TZULClientVCL(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build = LoadBuildSettings(),
                  const TZULClientConfigPaths &paths = {});

    // The window style the settings ask for: the named runtime theme, or
    // the plain style.
    void ApplyUxTheme() override;
    // Plays a sound file without waiting; nothing when the file is missing.
    void PlaySound(const std::string &fileName) override;
    TColor GetFontColor(bool change, bool custom, TColor customColor) override;
    TColor GetBackgroundColor(bool change, bool useDefaultColor, TColor defaultColor, bool custom,
                              TColor customColor) override;
    TColor GetColor(TColor color) override;
    // The views handed to these are widgets (QWidget and TZULView); others
    // are ignored. Colours the controls below control by kind, not control
    // itself; the controls named in ignore are left alone (not what they
    // hold).
    void ApplyControlColors(TZULView *control) override;
    void ApplyControlColors(TZULView *control, const std::vector<std::string> &ignore) override;
    // The experience gauge and the user label, found by name in window.
    void ApplyXPBarTheme(TZULView *window, const std::string &gauge, const std::string &userInfo) override;
    // control is a line edit.
    void SetupEditHintControl(TZULView *control, const std::string &hint, TColor color) override;
    void SetupChatInputControl(TZULView *control) override;

    // The application's message loop and its end.
    void RunMessageLoop() override;
    void Terminate() override;
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType type) override;
    // The service's web pages, through the desktop's URL opener; an empty
    // address opens nothing.
    bool OpenWebLink(const std::string &url) override;

    // The program folder, with a trailing "/".
    const std::string &ProgramDir() const { return FProgramDir; }

    // The program's main window (ui/main).
    std::unique_ptr<TZULMainView> CreateMainWindow() override;
    // Told once with the main window when the message loop first runs with
    // no dialog open (tests that drive the program).
    std::function<void(QWidget &mainWindow)> OnMainWindowReady;

protected:
    // The user game and add-on dialogs (ui/dialogs).
    std::unique_ptr<TZULUserGameFormView> CreateUserGameForm() override;
    std::unique_ptr<TZULModReviewsView> CreateModReviewsForm() override;
    std::unique_ptr<TZULModRateView> CreateModRateForm() override;
    // The small dialogs the rooms, servers and dialogs of the core open.
    std::unique_ptr<TZULPasswordPromptView> CreatePasswordPrompt() override;
    std::unique_ptr<TZULTextDialogView> CreateTextDialog(TZULTextDialogKind kind) override;
    std::unique_ptr<TZULChangeGlobalHandleView> CreateChangeGlobalHandleDialog() override;
    std::unique_ptr<TZULReportView> CreateReportDialog() override;
    // The rooms' and servers' questions: a Yes/No box over the main window.
    bool YesNoBox(const std::string &text) override;
    TZULFriendsView *FriendsView() override;

    // ----- Game room editor (ui/dialogs/gameroomcreate) --------------------
    std::unique_ptr<TZULGameRoomEditorView> CreateGameRoomEditor() override;
    // (room editor factories: end)

    // ----- Servers: own-server dialogs, statistics (ui/dialogs) -------------
    // The choice of the admin server (ui/dialogs/userserverselect), the own
    // server dialog (ui/dialogs/userserver) and the statistics window, which
    // frees itself when it closes (ui/dialogs/serverstats).
    std::unique_ptr<TZULServerSelectView> CreateServerSelectDialog() override;
    std::unique_ptr<TZULUserServerView> CreateUserServerDialog() override;
    TZULServerStatsView *CreateServerStatsWindow() override;
    // (server factories: end)

    // ----- Players: search, game users, friends (ui/dialogs) ---------------
    // The player search (ui/dialogs/findplayers), kept by the core; it
    // chooses games by the profile of the games view.
    std::unique_ptr<TZULFindPlayersView> CreateFindPlayersWindow() override;
    // The players of a listed game (ui/dialogs/gameusers).
    std::unique_ptr<TZULGameUsersView> CreateGameUsersDialog() override;
    // The account dialog (ui/dialogs/accountdialog).
    std::unique_ptr<TZULAccountView> CreateAccountDialog() override;
    // A launch's add-on download window (ui/dialogs/syncprogress); any
    // thread.
    std::unique_ptr<TZULLaunchProgressView> CreateSyncProgressView() override;
    // (player factories: end)

public:
    // ----- The dialogs of the core (ui/dialogs) ---------------------------
    std::unique_ptr<TSplashScreenView> CreateSplashScreen() override;
    std::unique_ptr<TDownloadProgressView> CreateDownloadProgress() override;
    // Its "Create New Account" link opens the account dialog and, after a
    // created account, copies its user name and password into the login.
    std::unique_ptr<TLoginView> CreateLoginForm() override;

protected:
    // The invitation prompt answers through AnswerInvitePrompt.
    std::unique_ptr<TZULInvitePromptView> CreateInvitePromptView() override;
    std::unique_ptr<TZULLFGView> CreateLFGView() override;

public:
    // ----- (dialogs of the core: end) --------------------------------------

private:
    std::string FProgramDir;
    bool FTerminated = false;
};

class TZULClientVCLWin;

// What the program's start uses besides the link; tests give their own.
struct TZULStartOptions {
    // The arguments after the program name, joined by blanks (the options
    // "-w" / "-winstart" are read from it).
    std::string CommandLine;
    TZULBuildSettings Build = LoadBuildSettings();
    TZULClientConfigPaths Paths;
    // The single-instance name; empty: this user's.
    std::string InstanceName;
    // Told with the main window once it runs (tests that drive the program).
    std::function<void(QWidget &mainWindow)> OnMainWindowReady;
    // Made instead of the program's own client (tests).
    std::function<std::unique_ptr<TZULClientVCLWin>(const std::string &protoCmd, bool autoStart,
                                                   const TZULStartOptions &options)>
        CreateClient;
};

class TZULClientVCLWin : public TZULClientVCL {
public:
    using TZULClientVCL::TZULClientVCL;
    ~TZULClientVCLWin() override;

    // The program's start. The first instance makes the client, runs it and
    // frees it; a later one hands its link (or, without a protocol call, a
    // request to show the running window) to the first and returns at once.
    // Returns the exit code.
    static int Start(const std::string &protoCmd, bool protocolUsed, const TZULStartOptions &options = {});

    // Ends at once for a start with the desktop session that is no longer
    // wanted; otherwise offers the default theme once, registers the style
    // hooks, applies the window style and runs the start-up sequence.
    void Run(bool autoStart) override;

    // A link handed over by a second start: it replaces the client's
    // protocol message, and a "gameroom" link is queued as a room request.
    // True when it was taken.
    bool HandOverLink(const std::string &link);
    // Brings the running program to the front.
    void RestoreMainWindow();

    // The main window's parts of the hand-over: the handler of a queued room
    // request (on the GUI thread) and bringing its window to the front.
    std::function<void(TZULGameRoomEvent &event)> OnGameRoomEvent;
    std::function<void()> OnRestoreMainWindow;

protected:
    // A question with Yes and No; true for Yes.
    virtual bool ConfirmBox(const std::string &text);
    // Loads a colour preset file into the settings.
    virtual bool LoadThemePresetFile(const std::string &fileName);
    // The client's start-up sequence; returns when its message loop has
    // ended.
    virtual void RunStartUp();
};

// The one client object while the program's start runs it; null otherwise.
TZULClientVCLWin *ZulClientWin();

} // namespace zul
