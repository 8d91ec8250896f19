/*
 * Compares the typed account details with the stored account and sends updates and password
 * changes through the client. The free functions only check and change nothing; TAccountPageLogic
 * makes the calls, reports the outcome in message dialogs and then brings local state into line.
 * Typed texts go through Trimmed both when compared and when sent, so the two steps judge the same
 * values.
 */
#include "core/accountpage.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

namespace zul {
namespace {

std::string Trimmed(const std::string &s)
{
    return std::string(TrimBlanks(s));
}

} // namespace

bool IsRefusedHandleChar(char32_t c)
{
    // Refuses space to comma, full stop, slash, colon to @ and tilde. Hyphen (45), digits (48 to
    // 57) and underscore (95) pass, and so do control codes below 32, such as backspace.
    return (c >= 32 && c <= 44) || c == 46 || c == 47 || (c >= 58 && c <= 64) || c == 126;
}

bool AccountChanged(TJOVAccount &account, const TAccountEdits &e)
{
    const std::string user = Trimmed(e.Username);
    const std::string display = Trimmed(e.DisplayName);
    const std::string email = Trimmed(e.Email);
    // An unusable name is skipped rather than ending the check, so a later field can still count
    // as a change.
    if (!user.empty() && user != account.Username() && IsValidHandleName(user))
        return true;
    if (!display.empty() && display != account.DisplayName() && IsValidHandleName(display))
        return true;
    // Unlike the names above, these have no test for empty text: clearing a stored first or last
    // name is a change.
    if (Trimmed(e.FirstName) != account.FirstName() || Trimmed(e.LastName) != account.LastName())
        return true;
    if (!email.empty() && email != account.Email())
        return true;
    if (e.CountryID != 0 && e.CountryID != account.CountryID())
        return true;
    if (e.LanguageID != 0 && e.LanguageID != account.LanguageID())
        return true;
    if (Trimmed(e.Homepage) != account.Homepage())
        return true;
    if (e.ReceiveNews != account.customData().GetBoolValue("receive_news"))
        return true;
    // Reached only when no earlier field counted, so the avatar alone decides.
    return e.AvatarFileHash != account.AvatarHash();
}

std::string AvatarFileSizeError(int64_t size)
{
    // The limit itself passes: 102400 gives no error, while 103424 is reported as 1024 over.
    if (size <= kMaxAvatarFileSize)
        return "";
    return fmt::sprintf("Avatar image file exceeds the 100k filesize limit by %s bytes.",
                        FormatCount(size - kMaxAvatarFileSize));
}

std::string AvatarDimensionsError(int width, int height)
{
    // Either side alone can fail the picture: 150x150 passes, 151x10 does not.
    if (width <= kMaxAvatarWidth && height <= kMaxAvatarHeight)
        return "";
    return fmt::sprintf("Avatar image file must be no larger than %dx%d pixels.", kMaxAvatarWidth, kMaxAvatarHeight);
}

bool PasswordChangeAllowed(const std::string &oldPassword, const std::string &newPassword,
                           const std::string &confirmation)
{
    const std::string o = Trimmed(oldPassword), n = Trimmed(newPassword), c = Trimmed(confirmation);
    // Compares the trimmed texts, the same form ChangePassword sends, so a new password that
    // differs from the old one only in trimmed blanks is refused.
    return !o.empty() && !n.empty() && !c.empty() && n == c && n != o;
}

bool TAccountPageLogic::Update(const TAccountEdits &e, const std::string &avatarFilename)
{
    TJOVAccount &account = FClient.Account();
    TKEZData customData;
    customData.SetBoolValue("receive_news", e.ReceiveNews);
    const std::string user = Trimmed(e.Username), display = Trimmed(e.DisplayName), first = Trimmed(e.FirstName),
                      last = Trimmed(e.LastName), email = Trimmed(e.Email), homepage = Trimmed(e.Homepage);
    const bool updateAvatar = e.AvatarFileHash != account.AvatarHash();
    if (!FClient.updateAccount(user, display, first, last, email, e.CountryID, e.LanguageID, homepage,
                               FClient.AvatarsPath(), updateAvatar, avatarFilename, &customData)) {
        const TJOVClientStatus status = FClient.Status();
        // The error list may be null as well as empty; both cases fall through to the plain
        // description.
        if (status.errors && status.errors->Count() > 0) {
            std::string list;
            for (int i = 0; i < status.errors->Count(); ++i)
                list += fmt::sprintf("- %s\n", status.errors->GetElement(i));
            FClient.ShowMessageDlg(fmt::sprintf("%s\n\n%s", status.description, list), mtError);
        } else {
            // A refusal without a field list, or no answer at all, still
            // tells the user that nothing was saved.
            FClient.ShowMessageDlg(status.description.empty() ? kAccountNotUpdatedText : status.description, mtError);
        }
        return false;
    }
    // Needs the account to still hold the old e-mail, so this must stay ahead of account.Update
    // below.
    FClient.ShowMessageDlg(email != account.Email() ? kAccountUpdatedVerifyText : kAccountUpdatedText, mtInformation);
    if (OnSetAvatar)
        OnSetAvatar(account.AvatarFilename());
    if (display != account.DisplayName()) {
        if (OnSetDisplayName)
            OnSetDisplayName(display);
        FClient.ShowMessageDlg(kDisplayNameChangedText, mtConfirmation);
        // The account record is reloaded by the new log-in; keep what it needs.
        const std::string username = account.Username(), password = account.Password();
        // Login runs only after a successful log-out. The result of either does not alter the
        // return value, because the service has already accepted the edits by now.
        if (FClient.Logout(false, kUpdatingDisplayNameReason) && FClient.Login(username, password, true)) {
            if (FClient.MainWindow())
                FClient.MainWindow()->SetOnlineStatus(true);
            FClient.LoadDefaultUserProfile();
        }
    } else {
        // Without a new log-in nothing reloads the record here, so the sent values are copied in;
        // otherwise AccountChanged would go on reporting them as changes.
        account.Update(display, user, email, first, last, homepage, e.CountryID, e.LanguageID);
    }
    return true;
}

bool TAccountPageLogic::ChangePassword(const std::string &oldPassword, const std::string &newPassword,
                                       const std::string &confirmation)
{
    // Kept in trimmed form because the same text goes to the service and into the saved log-in,
    // which must match.
    const std::string n = Trimmed(newPassword);
    if (!FClient.changePassword(Trimmed(oldPassword), n, Trimmed(confirmation))) {
        FClient.ShowMessageDlg(FClient.Status().description, mtError);
        return false;
    }
    TZULClientConfig &live = FClient.Config();
    // The saved log-in may belong to another user, whose password must not be overwritten with
    // this one.
    if (live.AutoLogin && live.Username == FClient.Account().Username()) {
        live.Password = n;
        live.SaveAutoLoginPassword();
    }
    FClient.ShowMessageDlg(kPasswordChangedText, mtInformation);
    return true;
}

} // namespace zul
