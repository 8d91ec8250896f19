// What the account tab decides, apart from its widgets: when its edits
// count as a change, the avatar checks, the password button rule, the
// account update with the display name's log-out and log-in, the password
// change, and the system's texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zul {

class TJOVAccount;
class TZULClient;

inline constexpr int64_t kMaxAvatarFileSize = 102400;
inline constexpr int kMaxAvatarWidth = 150;
inline constexpr int kMaxAvatarHeight = 150;
inline constexpr const char *kAvatarCorruptText =
    "Avatar image appears to be corrupt.\nPlease correct the image or select a different image.";
inline constexpr const char *kAccountUpdatedText = "Your account has been updated!";
// Shown when an update fails with no text of the service's to show.
inline constexpr const char *kAccountNotUpdatedText = "Your account could not be updated.";
inline constexpr const char *kAccountUpdatedVerifyText =
    "Your account has been updated!\nYou have been sent an email to verify your new email address.";
inline constexpr const char *kDisplayNameChangedText = "Display Name changed.\nClick Ok to logout and back in.";
inline constexpr const char *kUpdatingDisplayNameReason = "Updating Display Name.";
inline constexpr const char *kPasswordChangedText = "Password changed successfully!";
inline constexpr const char *kAvatarFileFilter = "JPEG Files (*.jpg *.jpeg)";
inline constexpr const char *kAvatarFileTitle = "Select Avatar Image File";

// A character a user name or display name edit refuses while typing.
bool IsRefusedHandleChar(char32_t c);

// What the details sheet holds (texts untrimmed as typed; IDs 0 for no
// selection).
struct TAccountEdits {
    std::string Username;
    std::string DisplayName;
    std::string FirstName;
    std::string LastName;
    std::string Email;
    std::string Homepage;
    int CountryID = 0;
    int LanguageID = 0;
    bool ReceiveNews = false;
    std::string AvatarFileHash;
};

// The edits differ from the account in a way that can be sent: an emptied
// or invalid user name or display name, an emptied e-mail and an empty list
// selection count as unchanged.
bool AccountChanged(TJOVAccount &account, const TAccountEdits &edits);

// The error text of an avatar file of that size; empty when it may be sent.
std::string AvatarFileSizeError(int64_t size);
// The error text of a picture of that size; empty when it may be sent.
std::string AvatarDimensionsError(int width, int height);

// "Change Password" may be pressed.
bool PasswordChangeAllowed(const std::string &oldPassword, const std::string &newPassword,
                           const std::string &confirmation);

// The account calls of the tab, against the client object.
class TAccountPageLogic {
public:
    explicit TAccountPageLogic(TZULClient &client) : FClient(client) {}

    // Sends the edits (and the avatar when its hash changed). On success
    // shows the system's message, updates the avatar, and for a new
    // display name logs out and in again; otherwise updates the local
    // account record. On failure shows the service's errors when it sent
    // any. True on success.
    bool Update(const TAccountEdits &edits, const std::string &avatarFilename);
    // True on success (the saved auto-login password follows).
    bool ChangePassword(const std::string &oldPassword, const std::string &newPassword,
                        const std::string &confirmation);

    // The main window's parts the update changes.
    std::function<void(const std::string &avatarFilename)> OnSetAvatar;
    std::function<void(const std::string &displayName)> OnSetDisplayName;

private:
    TZULClient &FClient;
};

} // namespace zul
