// The dialog that creates an account with the web service.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zul {

class TZULClient;

class TAccountForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    // The client's country and language lists must be loaded; the account
    // is created through client.
    explicit TAccountForm(TZULClient &client, QWidget *parent = nullptr);

    TZULModalResult ShowModal();

    // Trimmed user name and the password as typed.
    std::string Username() const;
    std::string Password() const;
    int32_t CurrentCountryID() const { return FCurrentCountryID; }
    int32_t CurrentLanguageID() const { return FCurrentLanguageID; }

public slots:
    void DataChange();
    void CountriesChange();
    void LanguagesChange();
    void btnOkClick();

private:
    void FormCreate();
    QLineEdit *AddEdit(const char *name, int maxLength);

    TZULClient &FClient;
    QLineEdit *FUsernameEdit;
    QLineEdit *FGlobalHandleEdit;
    QLineEdit *FFirstNameEdit;
    QLineEdit *FLastNameEdit;
    QLineEdit *FEmailAddressEdit;
    QLineEdit *FHomepageEdit;
    QComboBox *FCountries;
    QComboBox *FLanguages;
    QCheckBox *FReceiveNews;
    QLineEdit *FPasswordEdit;
    QLineEdit *FConfirmPasswordEdit;
    QPushButton *FbtnOk;
    bool FLoading = false;
    int32_t FCurrentCountryID = 0;
    int32_t FCurrentLanguageID = 0;
};

} // namespace zul
