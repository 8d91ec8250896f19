/*
 * Shows the user's account in an editable form and sends changed details, the avatar or a new
 * password through FLogic. LoadAccountPage copies the account held by FClient into the widgets
 * each time the page is shown, and Edits collects them back into one TAccountEdits for comparing
 * and sending. Every edit of the details goes through AccountDataChange, which enables Update and
 * Cancel only while the form differs from the account. The avatar is tracked by two fields set
 * beside the picture: its hash, used for comparing, and its file path, used for sending. The
 * password tab works on its own and shares only FLogic with the rest.
 */
#include "ui/accountpage.h"

#include "core/client.h"
#include "foundation/KEZUtils.h"
#include "foundation/rsamd5.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zul {
namespace {

// Hands back the pointer it was given, so a widget can be created, named and stored in one
// expression. Control() finds the widgets by these names, so a renamed widget is no longer found
// by its callers.
template <class T> T *Named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The limit holds for setText as well as for typing: QLineEdit cuts longer text to max characters.
QLineEdit *Edit(const char *name, int max)
{
    auto *e = Named(new QLineEdit, name);
    e->setMaxLength(max);
    return e;
}

} // namespace

// Most widgets are created without a parent; the layouts and the tab widget adopt them, and this
// page then deletes them through the Qt parent chain.
TAccountPage::TAccountPage(TZULClient &client, QWidget *parent) : QWidget(parent), FClient(client), FLogic(client)
{
    setObjectName("MainAccountSheet");
    // Only the default: the member is public and can be replaced after construction, and
    // SelectAvatarImageBtnClick calls whatever it holds then.
    PickAvatarFile = [this] {
        return S(QFileDialog::getOpenFileName(this, kAvatarFileTitle, QString(), kAvatarFileFilter));
    };
    // The page's own callback is looked up when the event happens, not now, because the owner can
    // set it only after this constructor has run. An unset callback is skipped.
    FLogic.OnSetAvatar = [this](const std::string &f) {
        if (OnSetAvatar)
            OnSetAvatar(f);
    };
    FLogic.OnSetDisplayName = [this](const std::string &n) {
        if (OnSetDisplayName)
            OnSetDisplayName(n);
    };

    auto *tabs = Named(new QTabWidget, "AccountPageControl");
    auto *details = Named(new QWidget, "AccountDetailsSheet");
    AccountUsernameEdit = Edit("AccountUsernameEdit", 32);
    GlobalHandleEdit = Edit("GlobalHandleEdit", 32);
    FirstNameEdit = Edit("FirstNameEdit", 64);
    LastNameEdit = Edit("LastNameEdit", 32);
    EmailAddressEdit = Edit("EmailAddressEdit", 64);
    HomepageEdit = Edit("HomepageEdit", 128);
    AccountCountries = Named(new QComboBox, "AccountCountries");
    AccountLanguages = Named(new QComboBox, "AccountLanguages");
    ReceiveNews = Named(new QCheckBox("I'd like to receive news from the Zulmara"), "ReceiveNews");
    Avatar = Named(new QLabel, "Avatar");
    Avatar->setAlignment(Qt::AlignCenter);
    Avatar->setFixedSize(150, 150);
    Avatar->setFrameShape(QFrame::Panel);
    SelectAvatarImageBtn = Named(new QPushButton("Select Image..."), "SelectAvatarImageBtn");
    ClearAvatarBtn = Named(new QPushButton("Clear"), "ClearAvatarBtn");
    btnAccountUpdate = Named(new QPushButton("&Update"), "btnAccountUpdate");
    btnAccountCancel = Named(new QPushButton("&Cancel"), "btnAccountCancel");
    // Nothing is loaded yet. LoadAccountPage enables the two avatar buttons, and AccountDataChange
    // the other two once something differs.
    for (QPushButton *b : {SelectAvatarImageBtn, ClearAvatarBtn, btnAccountUpdate, btnAccountCancel})
        b->setEnabled(false);
    InstallHandleKeyFilter(AccountUsernameEdit);
    InstallHandleKeyFilter(GlobalHandleEdit);
    auto *form = new QFormLayout;
    form->addRow("Username", AccountUsernameEdit);
    form->addRow("Display Name", GlobalHandleEdit);
    form->addRow("First Name (optional)", FirstNameEdit);
    form->addRow("Last Name (optional)", LastNameEdit);
    form->addRow("E-Mail Address", EmailAddressEdit);
    form->addRow("Homepage (optional)", HomepageEdit);
    form->addRow("Country", AccountCountries);
    form->addRow("Language", AccountLanguages);
    form->addRow(ReceiveNews);
    form->addRow("Avatar", Avatar);
    auto *note = new QLabel("Avatar image should be no larger than 150x150 pixels or have a filesize no greater than "
                            "100k and be in JPG format.");
    note->setWordWrap(true);
    form->addRow(note);
    auto *avatarButtons = new QHBoxLayout;
    avatarButtons->addWidget(SelectAvatarImageBtn);
    avatarButtons->addWidget(ClearAvatarBtn);
    form->addRow(avatarButtons);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAccountUpdate);
    buttons->addWidget(btnAccountCancel);
    auto *dl = new QVBoxLayout(details);
    dl->addLayout(form);
    dl->addLayout(buttons);
    dl->addStretch();

    auto *password = Named(new QWidget, "AccountPasswordSheet");
    OldPassword = Edit("OldPassword", 32);
    NewPassword = Edit("NewPassword", 32);
    NewPasswordConfirm = Edit("NewPasswordConfirm", 32);
    for (QLineEdit *e : {OldPassword, NewPassword, NewPasswordConfirm})
        e->setEchoMode(QLineEdit::Password);
    btnChangePassword = Named(new QPushButton("Change Password"), "btnChangePassword");
    btnChangePassword->setEnabled(false);
    auto *pf = new QFormLayout(password);
    pf->addRow("Old Password", OldPassword);
    pf->addRow("New Password", NewPassword);
    pf->addRow("Confirm New Password", NewPasswordConfirm);
    pf->addRow(btnChangePassword);
    tabs->addTab(details, "Details");
    tabs->addTab(password, "Password");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);

    // These signals also fire when the program sets a value, so filling the form reaches
    // AccountDataChange too; FAccountLoading makes it return early there.
    for (QLineEdit *e : {AccountUsernameEdit, GlobalHandleEdit, FirstNameEdit, LastNameEdit, EmailAddressEdit,
                         HomepageEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { AccountDataChange(); });
    for (QComboBox *c : {AccountCountries, AccountLanguages})
        connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { AccountDataChange(); });
    connect(ReceiveNews, &QCheckBox::toggled, this, [this] { AccountDataChange(); });
    connect(SelectAvatarImageBtn, &QPushButton::clicked, this, [this] { SelectAvatarImageBtnClick(); });
    connect(ClearAvatarBtn, &QPushButton::clicked, this, [this] { ClearAvatarBtnClick(); });
    connect(btnAccountUpdate, &QPushButton::clicked, this, [this] { btnAccountUpdateClick(); });
    // Cancel has no undo data of its own: it reads the account again, which also restores the
    // avatar's picture, hash and path.
    connect(btnAccountCancel, &QPushButton::clicked, this, [this] { LoadAccountPage(); });
    for (QLineEdit *e : {OldPassword, NewPassword, NewPasswordConfirm})
        connect(e, &QLineEdit::textChanged, this, [this] { ChangePasswordEditChange(); });
    connect(btnChangePassword, &QPushButton::clicked, this, [this] { btnChangePasswordClick(); });
}

TAccountPage::~TAccountPage() = default;

// Runs on each show event, so edits not yet sent are lost when the user leaves the page and comes
// back.
void TAccountPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    LoadAccountPage();
}

// The label's picture is the only record of this; it is null after Avatar->clear(), also when the
// avatar file could not be loaded.
bool TAccountPage::HasAvatarPicture() const
{
    return !Avatar->pixmap().isNull();
}

void TAccountPage::LoadAccountPage()
{
    // Set before the first setText. Without it every field filled below would compare a
    // half-filled form with the account and switch the buttons on and off.
    FAccountLoading = true;
    TJOVAccount &a = FClient.Account();
    AccountUsernameEdit->setText(Q(a.Username()));
    GlobalHandleEdit->setText(Q(a.DisplayName()));
    FirstNameEdit->setText(Q(a.FirstName()));
    LastNameEdit->setText(Q(a.LastName()));
    HomepageEdit->setText(Q(a.Homepage()));
    EmailAddressEdit->setText(Q(a.Email()));
    ReceiveNews->setChecked(a.customData().GetBoolValue("receive_news"));
    SelectAvatarImageBtn->setEnabled(true);
    ClearAvatarBtn->setEnabled(true);
    // The hash and path are taken over before the picture is loaded and stay when loading fails. A
    // damaged local file therefore still counts as the account's avatar in Edits, not as one the
    // user has cleared.
    if (!a.AvatarFilename().empty()) {
        FAvatarFileHash = a.AvatarHash();
        FAvatarFilename = FClient.AvatarsPath() + a.AvatarFilename();
        QPixmap picture;
        if (!picture.load(Q(FAvatarFilename))) {
            Avatar->clear();
            FClient.ShowMessageDlg(kAvatarCorruptText, mtError);
        } else {
            Avatar->setPixmap(picture);
        }
    } else {
        Avatar->clear();
        FAvatarFileHash.clear();
        FAvatarFilename.clear();
    }
    // Refills a box and selects the entry with selectedId. The list stays locked while it is
    // walked by index, and null items are skipped. Each entry carries its ID as item data, since
    // sorting breaks the link between row and list position.
    auto fill = [](QComboBox *box, auto &list, int selectedId) {
        box->clear();
        list.Lock();
        for (int i = 0; i < list.Count(); ++i)
            if (auto *item = list.Items(i))
                box->addItem(Q(item->Name()), item->ID());
        list.Unlock();
        box->model()->sort(0);
        // Must follow the sort. With "Norway" (ID 7) added before "Austria" (ID 3), sorting puts
        // Norway in row 1, and findData(7) returns 1. An unknown ID gives -1, which leaves the box
        // without a selection.
        box->setCurrentIndex(box->findData(selectedId));
    };
    fill(AccountCountries, FClient.Countries(), a.CountryID());
    fill(AccountLanguages, FClient.Languages(), a.LanguageID());
    // Set by hand, because AccountDataChange did nothing during the fill and no signal follows to
    // correct the buttons.
    btnAccountUpdate->setEnabled(false);
    btnAccountCancel->setEnabled(false);
    FAccountLoading = false;
}

TAccountEdits TAccountPage::Edits() const
{
    TAccountEdits e;
    e.Username = S(AccountUsernameEdit->text());
    e.DisplayName = S(GlobalHandleEdit->text());
    e.FirstName = S(FirstNameEdit->text());
    e.LastName = S(LastNameEdit->text());
    e.Email = S(EmailAddressEdit->text());
    e.Homepage = S(HomepageEdit->text());
    // A box without a selection is reported as ID 0.
    e.CountryID = AccountCountries->currentIndex() >= 0 ? AccountCountries->currentData().toInt() : 0;
    e.LanguageID = AccountLanguages->currentIndex() >= 0 ? AccountLanguages->currentData().toInt() : 0;
    e.ReceiveNews = ReceiveNews->isChecked();
    // The picture is represented by its hash only; the path goes to FLogic.Update as a separate
    // argument.
    e.AvatarFileHash = FAvatarFileHash;
    return e;
}

void TAccountPage::AccountDataChange()
{
    if (FAccountLoading)
        return;
    // Compares the whole form instead of noting that an edit happened, so typing the old value
    // back disables both buttons again.
    btnAccountUpdate->setEnabled(AccountChanged(FClient.Account(), Edits()));
    btnAccountCancel->setEnabled(btnAccountUpdate->isEnabled());
}

// Checks run from cheap to costly and each failure returns at once. The picture, hash and path
// change only after all have passed, so a refused file leaves the current avatar as it was.
void TAccountPage::SelectAvatarImageBtnClick()
{
    const std::string file = PickAvatarFile ? PickAvatarFile() : std::string();
    if (file.empty())
        return;
    const std::string hash = MD5FileHex(file);
    // The account's present avatar is no change, so it is ignored without a message.
    if (hash == FClient.Account().AvatarHash())
        return;
    const std::string sizeError = AvatarFileSizeError(GetFileSizeByName(file));
    if (!sizeError.empty()) {
        FClient.ShowMessageDlg(sizeError, mtError);
        return;
    }
    // The size on disk was checked before this, so a file that is too large is never decoded. A
    // null image means that Qt could not read it as a picture.
    QImageReader reader(Q(file));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        FClient.ShowMessageDlg(kAvatarCorruptText, mtError);
        return;
    }
    const std::string dimError = AvatarDimensionsError(picture.width(), picture.height());
    if (!dimError.empty()) {
        FClient.ShowMessageDlg(dimError, mtError);
        return;
    }
    Avatar->setPixmap(QPixmap::fromImage(picture));
    FAvatarFileHash = hash;
    FAvatarFilename = file;
    // Changing the label's picture emits no signal that the page listens to, so the comparison has
    // to be started here.
    AccountDataChange();
}

// Changes only the form: an empty hash stands for "no avatar" in Edits, and nothing is sent until
// Update is clicked.
void TAccountPage::ClearAvatarBtnClick()
{
    Avatar->clear();
    FAvatarFileHash.clear();
    FAvatarFilename.clear();
    AccountDataChange();
}

bool TAccountPage::btnAccountUpdateClick()
{
    // On failure the form and both buttons stay as they are, so the user can correct the entries
    // and try again.
    if (!FLogic.Update(Edits(), FAvatarFilename))
        return false;
    btnAccountUpdate->setEnabled(false);
    btnAccountCancel->setEnabled(false);
    return true;
}

void TAccountPage::ChangePasswordEditChange()
{
    btnChangePassword->setEnabled(
        PasswordChangeAllowed(S(OldPassword->text()), S(NewPassword->text()), S(NewPasswordConfirm->text())));
}

bool TAccountPage::btnChangePasswordClick()
{
    if (!FLogic.ChangePassword(S(OldPassword->text()), S(NewPassword->text()), S(NewPasswordConfirm->text())))
        return false;
    // Each clear that changes a field emits textChanged, so ChangePasswordEditChange sets the
    // button anew. After a refused change the three entries are kept.
    OldPassword->clear();
    NewPassword->clear();
    NewPasswordConfirm->clear();
    return true;
}

} // namespace zul
