/*
 * Builds the dialog for one dedicated server and turns its controls back into a server object that
 * the client creates or updates. Mode, backend-only flag and servers must be set before Execute,
 * because filling and the first show read them. Until that first show ends FLoading is true, so
 * signals raised by filling do not count as edits. Afterwards the change handlers lead to
 * DataChange, which in edit mode enables Apply, and that button's state doubles as the mark of
 * unsaved changes. Save sends the values and reads the server again, while a new country bypasses
 * Save and is sent once confirmed.
 */
#include "ui/dialogs/userserver.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/main.h"
#include "ui/qtstrings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zul {

namespace {

// Save passes each text value through this, so blanks around a name, host, password or welcome
// message never reach the server object.
std::string Trimmed(const QString &s) { return s.trimmed().toStdString(); }

// The limit is compared with QString::size(), so it counts UTF-16 units: a character outside the
// basic plane, such as an emoji, uses two of the 300.
constexpr int kWelcomeMessageMax = 300;

// The validator keeps signs and letters from being typed, so that toInt in Save meets only digits
// or an empty field. The edit is the validator's parent and deletes it.
QLineEdit *DigitsEdit(QWidget *parent, const char *name, int digits)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(digits);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QCheckBox *Box(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(name);
    return box;
}

// Returns 0 when nothing is chosen, the same value that CurrentAC and CurrentACQuality use for
// none. Without the index check the result would rest on converting an invalid QVariant.
int ItemID(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

} // namespace

// Creates the controls, lays them out and connects the signals last. That order matters: adding
// the first item to RelayType already changes its index, and a handler connected by then would run
// before all the controls it may use exist.
TUserServerForm::TUserServerForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName(QStringLiteral("UserServerForm"));
    resize(477, 370);

    ServerName = new QLineEdit(this);
    ServerName->setObjectName(QStringLiteral("ServerName"));
    ServerName->setMaxLength(256);
    Host = new QLineEdit(this);
    Host->setObjectName(QStringLiteral("Host"));
    Host->setMaxLength(128);
    TCPPort = DigitsEdit(this, "TCPPort", 5);
    RelayPortLabel = new QLabel(tr("Relay Port"), this);
    RelayPortLabel->setObjectName(QStringLiteral("RelayPortLabel"));
    RelayPort = DigitsEdit(this, "RelayPort", 5);
    RelayType = new QComboBox(this);
    RelayType->setObjectName(QStringLiteral("RelayType"));
    RelayType->addItem(QStringLiteral("IPXNet"));
    MaxConnections = DigitsEdit(this, "MaxConnections", 3);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setMaxLength(32);
    Password->setEchoMode(QLineEdit::Password);
    PasswordRightButton = Password->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                              QLineEdit::TrailingPosition);
    PasswordRightButton->setObjectName(QStringLiteral("PasswordRightButton"));
    PasswordRightButton->setToolTip(tr("Show password"));
    PasswordRightButton->setProperty("imageIndex", 0);
    WelcomeMessage = new QPlainTextEdit(this);
    WelcomeMessage->setObjectName(QStringLiteral("WelcomeMessage"));
    NoPlayerRooms = Box(this, "NoPlayerRooms", "No Player Rooms");
    FriendRooms = Box(this, "FriendRooms", "Friend Rooms");
    FriendPrivateAccess = Box(this, "FriendPrivateAccess", "Friend Private Access");
    HidePings = Box(this, "HidePings", "Hide Pings");
    AllowAudioChat = Box(this, "AllowAudioChat", "Allow Audio Chat");

    AudioChatGroup = new QGroupBox(tr(" Audio Chat "), this);
    AudioChatGroup->setObjectName(QStringLiteral("AudioChatGroup"));
    ACCodecLabel = new QLabel(tr("Max Codec"), AudioChatGroup);
    ACCodecLabel->setObjectName(QStringLiteral("ACCodecLabel"));
    ACCodecs = new QComboBox(AudioChatGroup);
    ACCodecs->setObjectName(QStringLiteral("ACCodecs"));
    ACCodecQualityLabel = new QLabel(tr("Max Codec Quality"), AudioChatGroup);
    ACCodecQualityLabel->setObjectName(QStringLiteral("ACCodecQualityLabel"));
    ACCodecQualities = new QComboBox(AudioChatGroup);
    ACCodecQualities->setObjectName(QStringLiteral("ACCodecQualities"));
    ACBitRateLabel = new QLabel(tr("0 bps"), AudioChatGroup);
    ACBitRateLabel->setObjectName(QStringLiteral("ACBitRateLabel"));
    auto *voice = new QGridLayout(AudioChatGroup);
    voice->addWidget(ACCodecLabel, 0, 0);
    voice->addWidget(ACCodecs, 0, 1);
    voice->addWidget(ACCodecQualityLabel, 1, 0);
    voice->addWidget(ACCodecQualities, 1, 1);
    voice->addWidget(ACBitRateLabel, 1, 2);

    CountriesLabel = new QLabel(tr("Country"), this);
    CountriesLabel->setObjectName(QStringLiteral("CountriesLabel"));
    // Label and list stay disabled until SetUserServer has filled the countries from a server.
    CountriesLabel->setEnabled(false);
    Countries = new QComboBox(this);
    Countries->setObjectName(QStringLiteral("Countries"));
    Countries->setEnabled(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    btnOk = new QPushButton(tr("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply = new QPushButton(tr("&Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // Only DataChange enables Apply, and it does so in edit mode after loading. ClickOk relies on
    // this start state to tell an untouched form.
    btnApply->setEnabled(false);

    auto *grid = new QGridLayout;
    int row = 0;
    // Captures row by reference, so each call fills the next grid line and the order of the calls
    // below is the order on screen.
    auto field = [&](QWidget *label, QWidget *control) {
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    field(new QLabel(tr("Name"), this), ServerName);
    field(new QLabel(tr("Host"), this), Host);
    field(new QLabel(tr("TCP Port"), this), TCPPort);
    field(RelayPortLabel, RelayPort);
    field(new QLabel(tr("Relay Type"), this), RelayType);
    field(new QLabel(tr("Max Connections"), this), MaxConnections);
    field(new QLabel(tr("Password"), this), Password);
    field(new QLabel(tr("Welcome Message"), this), WelcomeMessage);
    field(CountriesLabel, Countries);
    auto *boxes = new QVBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(NoPlayerRooms), static_cast<QWidget *>(FriendRooms),
                       static_cast<QWidget *>(FriendPrivateAccess), static_cast<QWidget *>(HidePings),
                       static_cast<QWidget *>(AllowAudioChat), static_cast<QWidget *>(AudioChatGroup)})
        boxes->addWidget(w);
    boxes->addStretch();
    auto *body = new QHBoxLayout;
    body->addLayout(grid, 1);
    body->addLayout(boxes);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto *top = new QVBoxLayout(this);
    top->addLayout(body, 1);
    top->addLayout(buttons);
    top->addWidget(StatusBar);

    // These controls need nothing beyond DataChange. Password, relay type and the audio controls
    // have handlers of their own that end in DataChange; the country handler does not, since a
    // country is not part of Save.
    for (QLineEdit *edit : {ServerName, Host, TCPPort, RelayPort, MaxConnections})
        connect(edit, &QLineEdit::textChanged, this, [this] { DataChange(); });
    connect(WelcomeMessage, &QPlainTextEdit::textChanged, this, [this] {
        // A memo has no length limit of its own.
        const QString text = WelcomeMessage->toPlainText();
        if (text.size() > kWelcomeMessageMax) {
            // Setting the text emits textChanged again, so the signal is blocked to keep this
            // handler from re-entering itself. With 305 units in the memo the first 300 stay. The
            // same cut applies to a message that SetUserServer fills in.
            const QSignalBlocker blocker(WelcomeMessage);
            WelcomeMessage->setPlainText(text.left(kWelcomeMessageMax));
            // setPlainText puts the cursor at the start, so without this the user's next key would
            // land in front of the text.
            WelcomeMessage->moveCursor(QTextCursor::End);
        }
        DataChange();
    });
    for (QCheckBox *box : {NoPlayerRooms, FriendRooms, FriendPrivateAccess, HidePings})
        connect(box, &QCheckBox::toggled, this, [this] { DataChange(); });
    connect(Password, &QLineEdit::textChanged, this, [this] { PasswordChange(); });
    connect(PasswordRightButton, &QAction::triggered, this, [this] { PasswordRightButtonClick(); });
    connect(RelayType, &QComboBox::currentIndexChanged, this, [this] { RelayTypeChange(); });
    connect(AllowAudioChat, &QCheckBox::toggled, this, [this] { AllowAudioChatClick(); });
    connect(ACCodecs, &QComboBox::currentIndexChanged, this, [this] { ACCodecsChange(); });
    connect(ACCodecQualities, &QComboBox::currentIndexChanged, this, [this] { ACCodecQualitiesChange(); });
    connect(Countries, &QComboBox::currentIndexChanged, this, [this] { CountriesChange(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { ClickApply(); });
}

void TUserServerForm::SetCaption(const std::string &caption) { setWindowTitle(Q(caption)); }

// ---------------------------------------------------------------------------
// Filling
// ---------------------------------------------------------------------------

void TUserServerForm::SetAdminServer(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    FAdminServer = server;
    // Audio chat starts unticked for a new server, and the box can be ticked only if the admin
    // server has audio chat enabled. A null server leaves it disabled.
    AllowAudioChat->setChecked(false);
    FillCodecs();
    AllowAudioChat->setEnabled(server && server->AudioChatEnabled());
    // The handlers are called directly because a control set to the value it already has emits no
    // signal. Without these calls a fresh form would keep the voice controls enabled, the relay
    // label without its protocol and FriendPrivateAccess enabled with no password.
    AllowAudioChatClick();
    RelayTypeChange();
    PasswordChange();
}

// DataMode has to be set before this call, because the server's country is selected only in edit
// mode. The call should also come before the first show: while FLoading is true, ACCodecsChange
// picks the server's own codec quality and DataChange ignores the filling.
void TUserServerForm::SetUserServer(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    FUserServer = server;
    if (!server)
        return;
    const clienttypes::TZULServer &s = *server;
    ServerName->setText(Q(s.Name()));
    TCPPort->setText(QString::number(s.Port()));
    RelayPort->setText(QString::number(s.RelayPort()));
    // A host that is set automatically is shown as an empty field, so Save passes an empty host
    // unless the user types one.
    Host->setText(s.AutoSetHost() ? QString() : Q(s.Host()));
    {
        // Keeps PasswordChange from running here; the state of FriendPrivateAccess is taken from
        // the server's own flags a few lines below.
        const QSignalBlocker blocker(Password);
        Password->setText(Q(s.Password()));
    }
    MaxConnections->setText(QString::number(s.MaxConnections()));
    // The box states the opposite of the server's flag: a server with player rooms shows it
    // unticked.
    NoPlayerRooms->setChecked(!s.PlayerRooms());
    FriendRooms->setChecked(s.FriendRooms());
    FriendPrivateAccess->setChecked(s.FriendPrivateAccess());
    FriendPrivateAccess->setEnabled(s.IsPrivate());
    HidePings->setChecked(s.HidePings());
    WelcomeMessage->setPlainText(Q(s.WelcomeMessage()));
    // Relay types count from 1 and combo rows from 0, so type 1 selects row 0, and Save adds the 1
    // back.
    RelayType->setCurrentIndex(s.RelayType() - 1);
    AllowAudioChat->setChecked(s.AllowAudioChat());
    FillCodecs();
    AllowAudioChat->setEnabled(s.AudioChatEnabled());
    // Called directly, like RelayTypeChange below, because setChecked emits toggled only when the
    // state changes. A server without audio chat would otherwise leave the voice controls enabled
    // on a new form.
    AllowAudioChatClick();
    RelayTypeChange();

    // The countries, sorted by name; in edit mode the server's is chosen.
    std::vector<std::pair<std::string, int>> countries;
    std::string code;
    {
        // The lock covers only the copying of names and IDs, so the sort below works on its own
        // data without holding up the client's list.
        TKEZListLock lock(FClient.Countries());
        for (int i = 0; i < FClient.Countries().Count(); ++i)
            if (const TZULCountry *country = FClient.Countries().Items(i))
                countries.emplace_back(country->Name(), country->ID());
    }
    // Compares by the user's locale, so accented names sort where that user expects them.
    // Countries with equal names keep their order from the client's list.
    std::stable_sort(countries.begin(), countries.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(Q(a.first), Q(b.first)) < 0;
    });
    {
        // Clearing, adding and selecting would each emit currentIndexChanged and run
        // CountriesChange, which after loading could ask the user to confirm a country that nobody
        // picked.
        const QSignalBlocker blocker(Countries);
        Countries->clear();
        for (const auto &c : countries)
            Countries->addItem(Q(c.first), c.second);
        // Adding the first item selects it by itself. Resetting to -1 leaves the list blank in add
        // mode, or when no country matches the server's code.
        Countries->setCurrentIndex(-1);
        if (DataMode == dmEdit) {
            TKEZListLock lock(FClient.Countries());
            for (int i = 0; i < Countries->count(); ++i) {
                // The combo holds country IDs but the server knows its country by code, so each ID
                // is looked up again to compare codes. The lookup may return null if the list has
                // changed since it was copied.
                const TZULCountry *country = FClient.Countries().GetItemByID(Countries->itemData(i).toInt());
                if (country && country->Code() == s.CountryCode()) {
                    Countries->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
    Countries->setEnabled(true);
    CountriesLabel->setEnabled(true);
}

void TUserServerForm::FillCodecs()
{
    // Forces ACCodecsChange to refill the qualities. If codec 3 was current and is chosen again,
    // the IDs would otherwise be equal and the old quality list would stay.
    CurrentAC = 0;
    const int wanted = FUserServer ? FUserServer->AudioChatCodecID() : 0;
    {
        // The first addItem would select row 0 and run ACCodecsChange on a half-filled list. The
        // handler is called once instead, after this block has released both the blocker and the
        // list lock.
        const QSignalBlocker blocker(ACCodecs);
        ACCodecs->clear();
        TKEZListLock lock(FClient.AudioChatCodecs());
        int chosen = -1;
        for (int i = 0; i < FClient.AudioChatCodecs().Count(); ++i) {
            const TZULAudioChatCodec *codec = FClient.AudioChatCodecs().Items(i);
            if (!codec)
                continue;
            ACCodecs->addItem(Q(codec->Name()), codec->ID());
            if (codec->ID() == wanted && chosen < 0)
                chosen = ACCodecs->count() - 1;
        }
        // Falls back to the first codec when the server's codec is not in the list or there is no
        // server yet, and to no choice when the list is empty.
        ACCodecs->setCurrentIndex(chosen >= 0 ? chosen : (ACCodecs->count() > 0 ? 0 : -1));
    }
    ACCodecsChange();
}

// ---------------------------------------------------------------------------
// Change handlers
// ---------------------------------------------------------------------------

void TUserServerForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The steps below run on the first show only, since nothing sets FLoading back to true. A
    // later show event, for example after minimizing, must not reset the controls.
    if (!FLoading)
        return;
    btnApply->setVisible(DataMode == dmEdit);
    if (FBackendOnly) {
        // Everything but these widgets is disabled. The parent test also spares their direct
        // children, such as the parts Qt creates inside the country list, which would stop working
        // if disabled one by one.
        const QList<QWidget *> keep = {StatusBar, CountriesLabel, Countries, btnOk, btnCancel};
        for (QWidget *w : findChildren<QWidget *>())
            if (!keep.contains(w) && !keep.contains(w->parentWidget()))
                w->setEnabled(false);
        // The button is a QAction, not a QWidget, so findChildren above does not reach it.
        PasswordRightButton->setEnabled(false);
    }
    // Must come last: from here on DataChange enables Apply and CountriesChange reacts to a new
    // choice.
    FLoading = false;
}

void TUserServerForm::DataChange()
{
    if (DataMode == dmEdit && !FLoading)
        btnApply->setEnabled(true);
}

void TUserServerForm::PasswordChange()
{
    // Uses the same trimming as Save, so a password of blanks only counts as none. Friend private
    // access is then both disabled and unticked, as Save reads the tick even from a disabled box.
    const bool hasPassword = !Password->text().trimmed().isEmpty();
    FriendPrivateAccess->setEnabled(hasPassword);
    if (!hasPassword)
        FriendPrivateAccess->setChecked(false);
    DataChange();
}

void TUserServerForm::PasswordRightButtonClick()
{
    FPasswordShown = !FPasswordShown;
    Password->setEchoMode(FPasswordShown ? QLineEdit::Normal : QLineEdit::Password);
    PasswordRightButton->setProperty("imageIndex", FPasswordShown ? 1 : 0);
    PasswordRightButton->setToolTip(FPasswordShown ? tr("Hide password") : tr("Show password"));
}

void TUserServerForm::RelayTypeChange()
{
    if (RelayType->currentIndex() == 0)
        RelayPortLabel->setText(tr("Relay Port (UDP)"));
    else if (RelayType->currentIndex() == 1)
        RelayPortLabel->setText(tr("Relay Port (TCP)"));
    DataChange();
}

void TUserServerForm::AllowAudioChatClick()
{
    const bool on = AllowAudioChat->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(ACCodecLabel), static_cast<QWidget *>(ACCodecs),
                       static_cast<QWidget *>(ACCodecQualityLabel), static_cast<QWidget *>(ACCodecQualities),
                       static_cast<QWidget *>(ACBitRateLabel)})
        w->setEnabled(on);
    DataChange();
}

void TUserServerForm::ACCodecsChange()
{
    const int chosen = ItemID(ACCodecs);
    // Acts only on a real change of codec, so a quality the user has picked survives a repeated
    // call for the same codec.
    if (chosen != CurrentAC) {
        CurrentAC = chosen;
        // The server's quality is wanted only while loading. When the user later picks another
        // codec, the value 0 normally matches nothing and the first quality of that codec is
        // taken.
        const int wanted = FLoading && FUserServer ? FUserServer->AudioChatCodecQualityID() : 0;
        const QSignalBlocker blocker(ACCodecQualities);
        ACCodecQualities->clear();
        TKEZListLock lock(FClient.AudioChatCodecs());
        int index = -1;
        if (const TZULAudioChatCodec *codec = FClient.AudioChatCodecs().GetItemByID(chosen)) {
            TKEZListLock qualitiesLock(codec->Qualities());
            for (int i = 0; i < codec->Qualities().Count(); ++i) {
                const TZULAudioChatCodecQuality *quality = codec->Qualities().Items(i);
                if (!quality)
                    continue;
                ACCodecQualities->addItem(QString::number(quality->Value()), quality->ID());
                if (quality->ID() == wanted && index < 0)
                    index = ACCodecQualities->count() - 1;
            }
        }
        ACCodecQualities->setCurrentIndex(index >= 0 ? index : (ACCodecQualities->count() > 0 ? 0 : -1));
    }
    // Called directly because the blocker above swallowed the quality list's signal; without it
    // CurrentACQuality and the bit rate would still belong to the former codec.
    ACCodecQualitiesChange();
}

void TUserServerForm::ACCodecQualitiesChange()
{
    CurrentACQuality = ItemID(ACCodecQualities);
    // Remains 0 when the codec or the quality is no longer found, so the label never keeps the
    // rate of an earlier choice.
    int bitrate = 0;
    {
        TKEZListLock lock(FClient.AudioChatCodecs());
        if (const TZULAudioChatCodec *codec = FClient.AudioChatCodecs().GetItemByID(CurrentAC))
            if (const TZULAudioChatCodecQuality *quality = codec->Qualities().GetItemByID(CurrentACQuality))
                bitrate = quality->Bitrate();
    }
    ACBitRateLabel->setText(Q(FormatCount(bitrate) + " bps"));
    DataChange();
}

void TUserServerForm::CountriesChange()
{
    // Outside edit mode there is no server on the service whose country could change, and during
    // loading a choice comes from the program rather than the user.
    if (DataMode != dmEdit || FLoading || !FUserServer || Countries->currentIndex() < 0)
        return;
    const int countryId = Countries->currentData().toInt();
    std::string code;
    {
        TKEZListLock lock(FClient.Countries());
        if (const TZULCountry *country = FClient.Countries().GetItemByID(countryId))
            code = country->Code();
    }
    // Picking the country the server already has asks nothing and sends nothing. The check comes
    // first so that the question appears only for a real change.
    if (code == FUserServer->CountryCode() || !Confirm("Update this server's country?"))
        return;
    // Blocks a second choice while the request and its message box are open.
    Countries->setEnabled(false);
    SetStatus("Updating server country...");
    if (FClient.updateUserServerCountry(FUserServer->ID(), countryId)) {
        FCountryChanged = true;
        FClient.ShowMessageDlg("Server country updated successfully!", mtInformation);
    } else {
        FClient.ShowMessageDlg("Failed to update server country.", mtError);
    }
    SetStatus("");
    Countries->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

bool TUserServerForm::Save()
{
    const bool adding = DataMode == dmAdd;
    if (adding && !FAdminServer)
        return false;
    if (!adding && !FUserServer)
        return false;
    // In edit mode the values go into a clone, so a rejected update leaves FUserServer as it was
    // read.
    std::unique_ptr<clienttypes::TZULServer> server =
        adding ? std::make_unique<clienttypes::TZULServer>() : FUserServer->Clone();
    // An empty number field becomes 0 through toInt. The codec and quality come from the IDs the
    // change handlers maintain, and they are passed even when audio chat is unticked.
    server->Update(Trimmed(ServerName->text()), Trimmed(Host->text()), Trimmed(Password->text()),
                   TCPPort->text().toInt(), RelayPort->text().toInt(), RelayType->currentIndex() + 1,
                   MaxConnections->text().toInt(), NoPlayerRooms->isChecked(), FriendRooms->isChecked(),
                   FriendPrivateAccess->isChecked(), HidePings->isChecked(), Trimmed(WelcomeMessage->toPlainText()),
                   AllowAudioChat->isChecked(), CurrentAC, CurrentACQuality);
    std::string error;
    bool result = false;
    if (adding) {
        // True on a retry after the server was created but could not be read; the creation is then
        // skipped and only the read is repeated.
        bool created = !FCreatedServerID.empty();
        if (!created) {
            SetStatus("Creating server...");
            created = FClient.CreateUserServer(*server, *FAdminServer, error);
            if (created)
                FCreatedServerID = server->ID();
        }
        if (created) {
            SetStatus("Getting new server info...");
            std::shared_ptr<clienttypes::TZULServer> added;
            // Success needs both a true return and a server object, since FUserServer is replaced
            // by it and handed out by UserServer().
            result = FClient.getServer(FCreatedServerID, added) && added;
            if (result)
                FUserServer = added;
            else
                FClient.ShowMessageDlg(FClient.Status().description, mtError);
        } else {
            FClient.ShowMessageDlg(error.empty() ? "Server cannot be created." : error, mtError);
        }
        FServerAdded = result;
    } else {
        SetStatus("Saving server...");
        if (FClient.UpdateUserServer(*server, error)) {
            SetStatus("Getting updated server info...");
            result = FClient.getServer(server->ID());
            if (!result)
                FClient.ShowMessageDlg(FClient.Status().description, mtError);
        } else {
            FClient.ShowMessageDlg(error.empty() ? "Server cannot be updated." : error, mtError);
        }
        // Once an edit was saved it stays saved, whatever a later Apply does.
        FServerUpdated = FServerUpdated || result;
    }
    // Marks the form as having no unsaved changes, so a following OK in edit mode closes without
    // sending again. After a failure the button stays enabled and the user can retry.
    if (result)
        btnApply->setEnabled(false);
    SetStatus("");
    return result;
}

// In edit mode a disabled Apply means nothing is left to save, so the dialog just closes; this is
// also how a backend-only form closes. Otherwise it closes only if Save succeeds, which keeps the
// user's input on screen after an error.
void TUserServerForm::ClickOk()
{
    if (DataMode == dmEdit && !btnApply->isEnabled()) {
        accept();
        return;
    }
    if (Save())
        accept();
}

void TUserServerForm::ClickApply()
{
    // The check repeats the button's own state because this method is public and can be called
    // without a click.
    if (DataMode == dmEdit && btnApply->isEnabled())
        Save();
}

// False after Cancel, yet an Apply or a country change made earlier has already been sent. Callers
// should therefore read ServerUpdated and CountryChanged whatever this returns.
bool TUserServerForm::Execute() { return exec() == QDialog::Accepted; }

void TUserServerForm::SetStatus(const std::string &text)
{
    StatusBar->showMessage(Q(text));
    // Paints at once, because the client calls that follow run before control returns to the event
    // loop and the text would otherwise appear too late.
    StatusBar->repaint();
}

bool TUserServerForm::Confirm(const std::string &text)
{
    return AskConfirmation(this, OnConfirm, text);
}

// The returned pointer owns the dialog although it also has a Qt parent. Destroying it removes it
// from that parent, so it must be released before the parent window is destroyed.
std::unique_ptr<TZULUserServerView> TZULClientVCL::CreateUserServerDialog()
{
    return std::make_unique<TUserServerForm>(*this, TMainForm::Of(*this));
}

} // namespace zul
