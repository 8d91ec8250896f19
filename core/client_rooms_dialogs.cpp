// The small dialogs the client fills and evaluates, the main window's page
// switches, the web links and the choice of the game profile.
#include "core/client.h"

#include "foundation/KEZSysInfo.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <filesystem>

namespace zul {

namespace {

// The lines of a program-folder file; false when it cannot be read.
bool ReadProgramText(const std::string &file, std::vector<std::string> &lines)
{
    return LoadStringList(file, lines, teUTF8);
}

} // namespace

void TZULClient::ShowAbout()
{
    std::unique_ptr<TZULTextDialogView> dialog = CreateTextDialog(tdAbout);
    // The factory can return no dialog. The method then ends without a message, as there is
    // nothing to fill or run.
    if (!dialog)
        return;
    dialog->SetVersionLabel(fmt::sprintf("Client %s (%s)", ClientVersion(), "64-bit"));
    dialog->Execute();
}

void TZULClient::ShowChangeHistory()
{
    std::vector<std::string> lines;
    const std::string file = FProgramDir + "changes.txt";
    if (!ReadProgramText(file, lines)) {
        ShowMessageDlg(fmt::sprintf("Unable to read %s.", file), mtError);
        return;
    }
    // Drops the first two lines before they are shown. The min keeps the range inside the vector:
    // a file of five lines leaves three and a file of one line leaves none, where a fixed offset
    // of two would run past the end.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min<size_t>(2, lines.size())));
    std::unique_ptr<TZULTextDialogView> dialog = CreateTextDialog(tdChangeHistory);
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    dialog->SetLines(lines);
    dialog->Execute();
}

void TZULClient::ShowEULA()
{
    std::vector<std::string> lines;
    const std::string file = FProgramDir + "license.txt";
    if (!ReadProgramText(file, lines)) {
        ShowMessageDlg(fmt::sprintf("Unable to read %s.", file), mtError);
        return;
    }
    std::unique_ptr<TZULTextDialogView> dialog = CreateTextDialog(tdEULA);
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    dialog->SetLines(lines);
    dialog->Execute();
}

// With checkVersion set, whatsnew.conf holds the last client version seen, and a match with the
// running version ends the call. Without it, neither that file nor the DisableWhatsNew setting is
// looked at, so an explicit request still shows the notes.
void TZULClient::ShowWhatsNew(bool checkVersion)
{
    if (checkVersion) {
        const std::string file = DataPath() + "whatsnew.conf";
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            TKEZData seen;
            if (seen.LoadJSONFromFile(file) && seen.GetStringValue("version") == ClientVersion())
                return;
        }
        // The running version is written before the setting is read and before the dialog opens. A
        // user who has disabled the notes therefore still gets the version recorded, and switching
        // them on later does not bring up this version's notes.
        TKEZData now;
        now.SetStringValue("version", ClientVersion());
        try {
            std::filesystem::create_directories(DataPath(), ec);
            now.SaveJSONToFile(file);
        } catch (const std::exception &) {
            // Shown again next time.
        }
        if (Config().DisableWhatsNew)
            return;
    }

    std::vector<std::string> lines;
    const std::string file = FProgramDir + "changes.txt";
    if (!ReadProgramText(file, lines)) {
        ShowMessageDlg(fmt::sprintf("Unable to read %s.", file), mtError);
        return;
    }
    // Index 2 holds the version heading, index 3 is skipped and the notes start at index 4. With
    // "1.2" at 2, "- New list" at 4, a blank line at 5 and "1.1" at 6, the caption takes "1.2" and
    // notes holds only "- New list". A file of fewer than three lines gives an empty version and
    // no notes.
    const std::string version = lines.size() > 2 ? std::string(TrimBlanks(lines[2])) : std::string();
    std::vector<std::string> notes;
    for (size_t i = 4; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // A digit from 1 to 9 in the first column is taken as the next version heading and ends
        // the section. A note that starts with a number must be indented, or it cuts the list
        // short.
        if (!line.empty() && line[0] >= '1' && line[0] <= '9')
            break;
        if (TrimBlanks(line).empty())
            continue;
        notes.push_back(line);
    }
    std::unique_ptr<TZULTextDialogView> dialog = CreateTextDialog(tdWhatsNew);
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    dialog->SetCaption(fmt::sprintf("ZUL Client %s", version));
    dialog->SetLines(notes);
    dialog->Execute();
}

void TZULClient::ShowSystemInfo()
{
    std::unique_ptr<TZULTextDialogView> dialog = CreateTextDialog(tdSystemInfo);
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    std::vector<std::string> lines;
    TKEZSysInfo info;
    info.DisplayInMemo(lines);
    dialog->SetLines(lines);
    dialog->Execute();
}

void TZULClient::ShowChangeGlobalHandle()
{
    std::unique_ptr<TZULChangeGlobalHandleView> dialog = CreateChangeGlobalHandleDialog();
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    const std::string oldHandle = Account().DisplayName();
    dialog->SetNewHandle(oldHandle);
    if (!dialog->Execute())
        return;
    const std::string newHandle(TrimBlanks(dialog->NewHandle()));
    if (!changeGlobalHandle(oldHandle, newHandle)) {
        ShowMessageDlg(Status().description, mtError);
        return;
    }
    TZULMainView *main = MainWindow();
    if (main)
        main->SetDisplayName(Account().DisplayName());
    ShowMessageDlg("Display Name changed successfully!\nClick Ok to logout and back in.", mtInformation);
    // Name and password are copied before Logout, so the new login does not depend on what the
    // account object still holds afterwards. Should either step fail, the main window is not set
    // online and no default profile is loaded.
    const std::string username = Account().Username();
    const std::string password = Account().Password();
    if (!Logout(false, "Updating Display Name.") || !Login(username, password, false))
        return;
    if (main)
        main->SetOnlineStatus(true);
    LoadDefaultUserProfile();
}

void TZULClient::ShowCreateAccount(bool fromLogin, TZULLoginFieldsView *form)
{
    // The hashes are loaded before the countries and languages and saved after them, so a hash
    // that either load changes is part of what is saved.
    LoadConfHashes();
    LoadCountries();
    LoadLanguages();
    SaveConfHashes();
    std::unique_ptr<TZULAccountView> dialog = CreateAccountDialog();
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    if (!dialog->Execute())
        return;
    // The new credentials go back only to a login form that asked for them. Both the flag and the
    // form are needed, since form may be null.
    if (fromLogin && form) {
        form->SetUsernameText(dialog->Username());
        form->SetPasswordText(dialog->Password());
    }
}

void TZULClient::ShowReport(TReportType reportType)
{
    std::unique_ptr<TZULReportView> dialog = CreateReportDialog();
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    dialog->SetReportType(reportType);
    if (!dialog->Execute())
        return;
    // A feature request uses only summary and description and returns here. The bug-only fields
    // below, such as severity and the steps to reproduce, are not read for it.
    if (reportType == rtFeature) {
        if (requestFeature(dialog->Summary(), dialog->Description()))
            ShowMessageDlg("Thank you!  Your feature request has been submitted.", mtInformation);
        else
            ShowMessageDlg("Failed to submit report.", mtError);
        return;
    }
    const bool includeSysInfo = dialog->IncludeSystemInfo();
    // System information is gathered only when the user ticked it; otherwise reportBug gets false
    // and an empty text.
    const std::string sysInfo = includeSysInfo ? TKEZSysInfo().AsString() : std::string();
    if (reportBug(dialog->Summary(), dialog->Description(), dialog->Severity(), dialog->Reproducibility(),
                  dialog->StepsToReproduce(), includeSysInfo, sysInfo))
        ShowMessageDlg("Thank you!  Your bug report has been submitted.", mtInformation);
    else
        ShowMessageDlg("Failed to submit report.", mtError);
}

void TZULClient::ShowGameListingUsers(TZULGameListing &gameListing)
{
    std::unique_ptr<TZULGameUsersView> dialog = CreateGameUsersDialog();
    if (!dialog)
        return;
    ApplyControlColors(dialog.get());
    dialog->SetGameListing(gameListing);
    dialog->Execute();
}

void TZULClient::ShowGameListingUsers(int gameId)
{
    // The listing is built from a record that holds nothing but the ID. Both are locals, which is
    // enough because the overload returns only after the dialog's Execute has finished.
    TKEZData record;
    record.SetIntValue("ID", gameId);
    TZULGameListing listing(record, Games());
    ShowGameListingUsers(listing);
}

void TZULClient::ShowFindPlayers(int gameId)
{
    if (!LoggedIn())
        return;
    // The window is kept in FFindPlayersForm and used again, so it is created and coloured once.
    // The filter and the game ID are set on each call, which lets an open window follow a new
    // request.
    if (!FFindPlayersForm) {
        FFindPlayersForm = CreateFindPlayersWindow();
        if (!FFindPlayersForm)
            return;
        ApplyControlColors(FFindPlayersForm.get());
    }
    TZULMainView *main = MainWindow();
    FFindPlayersForm->SetGameFilter(main ? main->GameFilterGames() : std::vector<std::shared_ptr<TZULGame>>());
    FFindPlayersForm->SetGameID(gameId);
    if (!FFindPlayersForm->Visible())
        FFindPlayersForm->Show();
}

void TZULClient::CloseFindPlayers()
{
    // Releases the window, and does nothing when there is none. The next ShowFindPlayers creates
    // and colours a new one.
    FFindPlayersForm.reset();
}

// ---------------------------------------------------------------------------
// Page switches
// ---------------------------------------------------------------------------

namespace {
// Holds the null check for the page methods below, so a page request made while there is no main
// window is simply dropped.
void ShowMainPage(TZULRoomsMainView *main, TZULMainPage page)
{
    if (main)
        main->ShowPage(page);
}
} // namespace

void TZULClient::ShowConfig()
{
    ShowMainPage(MainWindow(), mpConfiguration);
}

void TZULClient::ShowGameList()
{
    ShowMainPage(MainWindow(), mpAvailableGameList);
}

void TZULClient::ShowGameModsList()
{
    ShowMainPage(MainWindow(), mpAddOns);
}

void TZULClient::ShowLeaderBoard()
{
    ShowMainPage(MainWindow(), mpLeaderBoards);
}

void TZULClient::ShowEditAccount()
{
    ShowMainPage(MainWindow(), mpAccountDetails);
}

void TZULClient::ShowChangePassword()
{
    ShowMainPage(MainWindow(), mpAccountPassword);
}

void TZULClient::ShowLogs(TZULMainPage sheet)
{
    // The caller picks the page, and it is passed on unchecked.
    ShowMainPage(MainWindow(), sheet);
}

// ---------------------------------------------------------------------------
// Web links
// ---------------------------------------------------------------------------

void TZULClient::ShowWebsite()
{
    // The link is read from FWebLinks at the time of the call, so a changed entry counts from the
    // next use on. The other link methods work the same way.
    OpenWebLink(FWebLinks.Website);
}

void TZULClient::ShowHelp()
{
    OpenWebLink(FWebLinks.Help);
}

void TZULClient::ShowDiscordJoin()
{
    OpenWebLink(FWebLinks.DiscordJoin);
}

void TZULClient::ShowDiscordHelp()
{
    OpenWebLink(FWebLinks.DiscordHelp);
}

void TZULClient::ShowDonatationSite()
{
    OpenWebLink(FWebLinks.Donation);
}

// ---------------------------------------------------------------------------
// Game profile
// ---------------------------------------------------------------------------

bool TZULClient::ChangeProfile(int id)
{
    if (!LoggedIn())
        return false;
    // The lower-case changeProfile does the switch. The selected profile is remembered only after
    // it succeeds, so a failed change leaves the last remembered one in place.
    const bool ok = changeProfile(id);
    if (ok)
        SetLastUserProfile(SelectedProfile());
    return ok;
}

} // namespace zul
