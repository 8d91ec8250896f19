// The main window's "Account" tab: the account's details and avatar, sent
// with "&Update", and the password change.
#pragma once

#include "core/accountpage.h"

#include "ui/controllookup.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zul {

class TZULClient;

class TAccountPage : public QWidget {
    Q_OBJECT

public:
    TAccountPage(TZULClient &client, QWidget *parent = nullptr);
    ~TAccountPage() override;

    // Fills the details from the account; unsaved edits are dropped.
    void LoadAccountPage();
    void AccountDataChange();
    void SelectAvatarImageBtnClick();
    void ClearAvatarBtnClick();
    bool btnAccountUpdateClick();
    void ChangePasswordEditChange();
    bool btnChangePasswordClick();

    // The avatar file dialog (tests replace it); empty when cancelled.
    std::function<std::string()> PickAvatarFile;
    // The main window's avatar and display name.
    std::function<void(const std::string &avatarFilename)> OnSetAvatar;
    std::function<void(const std::string &displayName)> OnSetDisplayName;

    const std::string &AvatarFileHash() const { return FAvatarFileHash; }
    const std::string &AvatarFilename() const { return FAvatarFilename; }
    bool HasAvatarPicture() const;

    template <class T> T *Control(const char *name) const { return NamedChild<T>(this, QString::fromLatin1(name)); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TAccountEdits Edits() const;

    TZULClient &FClient;
    TAccountPageLogic FLogic;
    bool FAccountLoading = false;
    std::string FAvatarFileHash;
    std::string FAvatarFilename;
    QLineEdit *AccountUsernameEdit, *GlobalHandleEdit, *FirstNameEdit, *LastNameEdit, *EmailAddressEdit, *HomepageEdit;
    QComboBox *AccountCountries, *AccountLanguages;
    QCheckBox *ReceiveNews;
    QLabel *Avatar;
    QPushButton *SelectAvatarImageBtn, *ClearAvatarBtn, *btnAccountUpdate, *btnAccountCancel;
    QLineEdit *OldPassword, *NewPassword, *NewPasswordConfirm;
    QPushButton *btnChangePassword;
};

} // namespace zul
