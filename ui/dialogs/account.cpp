/*
 * Collects the data of a new account, checks it while the user types and sends it through the
 * client. Each change of a field ends in DataChange, which alone decides whether "Create" is
 * enabled. The chosen country and language are kept as IDs next to the boxes, with 0 meaning no
 * choice. The lists must be loaded in the client before construction, since the boxes are filled
 * just once. The dialog is accepted after the client reports success; a failure shows the reasons
 * and leaves the form open.
 */
#include "ui/dialogs/account.h"

#include "core/client.h"
#include "foundation/KEZData.h"
#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/printf.h>

namespace zul {

namespace {

// These IDs are preselected when the client's lists contain them; otherwise the box starts without
// a choice and "Create" stays disabled until the user picks an entry.
constexpr int kDefaultCountryID = 160;
constexpr int kDefaultLanguageID = 1;

std::string Trimmed(const QLineEdit *edit) { return edit->text().trimmed().toStdString(); }

// Fills box with the records of list sorted by name, each carrying its ID,
// and chooses the one with defaultId (none when absent).
template <typename TList> void FillSorted(QComboBox *box, TList &list, int defaultId)
{
    // The names are copied out first, so the list is locked just for the walk and not while
    // sorting or filling the box.
    std::vector<std::pair<QString, int>> items;
    {
        TKEZListLock lock(list);
        for (int i = 0; i < list.Count(); ++i)
            if (auto *item = list.Items(i))
                items.emplace_back(QString::fromStdString(item->Name()), item->ID());
    }
    // Compares by the rules of the user's locale, so accented names sort where the user expects
    // them. Records with equal names keep their order from the list.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto &[name, id] : items)
        box->addItem(name, id);
    // findData returns -1 for an ID that is not in the box, and index -1 clears the choice.
    box->setCurrentIndex(box->findData(defaultId));
}

// Returns 0 when nothing is chosen, which DataChange treats as a missing entry.
int ChosenID(const QComboBox *box) { return box->currentIndex() < 0 ? 0 : box->currentData().toInt(); }

} // namespace

TAccountForm::TAccountForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName("AccountForm");
    setWindowTitle("Create Account");
    resize(362, 354);

    FUsernameEdit = AddEdit("UsernameEdit", 32);
    InstallHandleKeyFilter(FUsernameEdit);
    FGlobalHandleEdit = AddEdit("GlobalHandleEdit", 32);
    InstallHandleKeyFilter(FGlobalHandleEdit);
    FFirstNameEdit = AddEdit("FirstNameEdit", 64);
    FLastNameEdit = AddEdit("LastNameEdit", 32);
    FEmailAddressEdit = AddEdit("EmailAddressEdit", 64);
    FHomepageEdit = AddEdit("HomepageEdit", 128);
    FCountries = new QComboBox(this);
    FCountries->setObjectName("Countries");
    FLanguages = new QComboBox(this);
    FLanguages->setObjectName("Languages");
    FReceiveNews = new QCheckBox("I'd like to receive news from the Zulmara", this);
    FReceiveNews->setObjectName("ReceiveNews");
    FPasswordEdit = AddEdit("PasswordEdit", 32);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    FConfirmPasswordEdit = AddEdit("ConfirmPasswordEdit", 32);
    FConfirmPasswordEdit->setEchoMode(QLineEdit::Password);

    FbtnOk = MakeOkButton(this, "&Create", false);
    connect(FbtnOk, &QPushButton::clicked, this, &TAccountForm::btnOkClick);
    auto *cancel = MakeCancelButton(this, "Button2");

    auto *form = new QFormLayout;
    form->addRow("Username", FUsernameEdit);
    form->addRow("Display Name", FGlobalHandleEdit);
    form->addRow("First Name (optional)", FFirstNameEdit);
    form->addRow("Last Name (optional)", FLastNameEdit);
    form->addRow("E-Mail Address", FEmailAddressEdit);
    form->addRow("Homepage (optional)", FHomepageEdit);
    form->addRow("Country", FCountries);
    form->addRow("Language", FLanguages);
    form->addRow(QString(), FReceiveNews);
    form->addRow("Password", FPasswordEdit);
    form->addRow("Confirm Password", FConfirmPasswordEdit);
    auto *buttons = ButtonRow({FbtnOk, cancel});
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    // Runs before the signals are connected, so filling the boxes cannot reach the change slots.
    // It also needs every widget above to exist, because it ends in DataChange, which reads the
    // edits and sets the button.
    FormCreate();

    for (QLineEdit *edit : {FUsernameEdit, FGlobalHandleEdit, FFirstNameEdit, FLastNameEdit, FEmailAddressEdit,
                            FHomepageEdit, FPasswordEdit, FConfirmPasswordEdit})
        connect(edit, &QLineEdit::textChanged, this, &TAccountForm::DataChange);
    connect(FReceiveNews, &QCheckBox::toggled, this, &TAccountForm::DataChange);
    connect(FCountries, &QComboBox::currentIndexChanged, this, &TAccountForm::CountriesChange);
    connect(FLanguages, &QComboBox::currentIndexChanged, this, &TAccountForm::LanguagesChange);
}

QLineEdit *TAccountForm::AddEdit(const char *name, int maxLength)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

// FLoading silences the change slots while the boxes are filled, so the two current IDs are read
// from the boxes by hand afterwards. The closing DataChange must follow the reset of FLoading, or
// it would return without setting the button.
void TAccountForm::FormCreate()
{
    FLoading = true;
    FReceiveNews->setChecked(true);
    FillSorted(FCountries, FClient.Countries(), kDefaultCountryID);
    FillSorted(FLanguages, FClient.Languages(), kDefaultLanguageID);
    FCurrentCountryID = ChosenID(FCountries);
    FCurrentLanguageID = ChosenID(FLanguages);
    FLoading = false;
    DataChange();
}

TZULModalResult TAccountForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

std::string TAccountForm::Username() const { return Trimmed(FUsernameEdit); }
std::string TAccountForm::Password() const { return FPasswordEdit->text().toStdString(); }

void TAccountForm::CountriesChange()
{
    // Index -1 means the choice was cleared; the last ID then stays in force.
    if (FLoading || FCountries->currentIndex() < 0)
        return;
    FCurrentCountryID = ChosenID(FCountries);
    DataChange();
}

void TAccountForm::LanguagesChange()
{
    if (FLoading || FLanguages->currentIndex() < 0)
        return;
    FCurrentLanguageID = ChosenID(FLanguages);
    DataChange();
}

// Recomputes the button from all fields at once, so it does not matter which of them changed.
void TAccountForm::DataChange()
{
    if (FLoading)
        return;
    const std::string user = Trimmed(FUsernameEdit);
    const std::string handle = Trimmed(FGlobalHandleEdit);
    // Passwords are compared and sent untrimmed: "abc " and "abc" do not match, while " anna " as
    // a user name counts as "anna".
    const QString pass = FPasswordEdit->text();
    // The names must be non-empty and valid after trimming, the two passwords equal and non-empty,
    // the e-mail address non-blank and both IDs non-zero. The address is not checked for its form
    // here, and the optional fields play no part.
    FbtnOk->setEnabled(!user.empty() && IsValidHandleName(user) && !handle.empty() && IsValidHandleName(handle) &&
                       !pass.isEmpty() && pass == FConfirmPasswordEdit->text() && !Trimmed(FEmailAddressEdit).empty() &&
                       FCurrentCountryID != 0 && FCurrentLanguageID != 0);
}

// Sends the same trimmed values that DataChange has checked. On success it informs the user and
// accepts, which makes ShowModal return mrOk; on failure it returns to the open form with the
// input intact for another try.
void TAccountForm::btnOkClick()
{
    // Passed by pointer, so it has to live until createAccount returns.
    TKEZData custom;
    custom.SetBoolValue("receive_news", FReceiveNews->isChecked());
    const bool created = FClient.createAccount(
        Trimmed(FUsernameEdit), Trimmed(FGlobalHandleEdit), FPasswordEdit->text().toStdString(),
        FConfirmPasswordEdit->text().toStdString(), Trimmed(FFirstNameEdit), Trimmed(FLastNameEdit),
        Trimmed(FEmailAddressEdit), FCurrentCountryID, FCurrentLanguageID, Trimmed(FHomepageEdit), &custom);
    if (created) {
        FClient.ShowMessageDlg("Your account has been created!\nYou have been sent an email which will allow to "
                               "complete the account activation process.",
                               mtInformation);
        accept();
        return;
    }
    // Read straight after the failed call, before another request through the client can replace
    // the status. The error list may be null.
    const TJOVClientStatus status = FClient.Status();
    std::string list;
    if (status.errors)
        for (int i = 0; i < status.errors->Count(); ++i)
            list += fmt::sprintf("- %s\n", status.errors->GetElement(i));
    // With description "Failed" and errors "a" and "b" the text is "Failed", an empty line, then
    // "- a" and "- b". Without single errors the description stands alone.
    FClient.ShowMessageDlg(list.empty() ? status.description : fmt::sprintf("%s\n\n%s", status.description, list),
                           mtError);
}

} // namespace zul
