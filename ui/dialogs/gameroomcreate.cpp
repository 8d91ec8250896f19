/*
 * Builds the modal dialog in which a game room is set up. The dialog supplies named controls,
 * TZULGameRoomEdit works on them through the view interface, and user input goes back to it as
 * handler calls. Messages, status text and add-on editing return to the dialog through callbacks,
 * and a change in the option area makes RebuildOptions lay out the rows again. The pages must be
 * built before the editor is made, and the editor must exist before signals are connected to it.
 * Ok closes the dialog only if the editor agrees.
 */
#include "ui/dialogs/gameroomcreate.h"

#include "core/client.h"
#include "ui/clientvcl.h"
#include "ui/colors.h"
#include "ui/dialogs/gameroomaddons.h"
#include "ui/dialogs/gamemod.h"
#include "ui/dialogs/optionwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace zul {

namespace {

QCheckBox *Box(QWidget *parent, const char *name, const char *caption, const char *hint = nullptr)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    if (hint)
        box->setToolTip(hint);
    return box;
}

QComboBox *DropDown(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}

QLabel *Caption(QWidget *parent, const char *name, const char *text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

TGameRoomCreateForm::TGameRoomCreateForm(TZULClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULControlsView>(this), FClient(client),
      FOptionRows(std::make_unique<TGameRoomOptionWidgets>())
{
    setObjectName("GameRoomCreateForm");
    setModal(true);
    resize(539, 511);

    auto *layout = new QVBoxLayout(this);
    auto *pages = new QTabWidget(this);
    pages->setObjectName("PageControl");
    pages->addTab(BuildSetupPage(), "Setup");
    pages->addTab(BuildOptionsPage(), "Options");
    FAddOns = new TGameRoomAddOnsPage(pages);
    pages->addTab(FAddOns, "Add-Ons");
    FAddOns->SetRowColors(&FClient.Config());
    layout->addWidget(pages, 1);

    auto *bottom = new QHBoxLayout;
    auto *status = new QLabel(this);
    status->setObjectName("StatusBar");
    bottom->addWidget(status, 1);
    auto *ok = new QPushButton("&Ok", this);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    // While the button is disabled, Enter does not accept the dialog even though this is the
    // default button.
    ok->setEnabled(false);
    bottom->addWidget(ok);
    auto *cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("btnCancel");
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    // The editor receives this dialog as its view, so the controls it may ask for by name are
    // created above. The callbacks below are set before any signal is connected.
    FEdit = std::make_unique<TZULGameRoomEdit>(FClient, *this);
    FEdit->OnMessage = [this](const std::string &msg, TZULMsgDlgType type) { return Message(msg, type); };
    FEdit->OnStatus = [this, status](const std::string &text) {
        status->setText(QString::fromStdString(text));
        // repaint draws the text at once instead of waiting for the event loop, so it shows even
        // if the editor goes on with blocking work.
        status->repaint();
    };
    FEdit->OnEditAddOn = [this](TDataMode mode, TKEZData *gameMod) { return EditAddOn(mode, gameMod); };
    // The option area calculates its layout without touching widgets: it gets a fixed width of 480
    // pixels and asks TextWidth how wide a text is in the dialog's font.
    TGameRoomOptionArea &area = FEdit->OptionsArea();
    area.Width = 480;
    area.TextWidth = [this](const std::string &text) {
        return fontMetrics().horizontalAdvance(QString::fromStdString(text));
    };
    area.OnChanged = [this](TGameRoomOptionArea &) { RebuildOptions(); };

    ConnectSetupPage();
    FAddOns->Connect(*FEdit);
    connect(ok, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

TGameRoomCreateForm::~TGameRoomCreateForm()
{
    // The option rows go before the controls they follow.
    FEdit->OptionsArea().OnChanged = nullptr;
    // OnChanged is cleared first because RebuildOptions uses FOptionRows, which is gone after this
    // line. The child widgets still exist here; the QDialog base deletes them after this body has
    // run.
    FOptionRows.reset();
    FEdit.reset();
}

// The object names are a contract: the loops below, ConnectSetupPage and the editor's view calls
// refer to controls by them. Renaming one here means renaming it wherever it is looked up.
QWidget *TGameRoomCreateForm::BuildSetupPage()
{
    auto *page = new QWidget(this);
    page->setObjectName("tsSetup");
    auto *v = new QVBoxLayout(page);

    auto *form = new QFormLayout;
    auto *name = new QLineEdit(page);
    name->setObjectName("RoomName");
    // The limit counts UTF-16 units, so a name with non-ASCII letters can take more than 64 bytes
    // once converted to UTF-8.
    name->setMaxLength(64);
    form->addRow(Caption(page, "RoomNameLabel", "Name"), name);
    form->addRow(Caption(page, "GamesLabel", "Game"), DropDown(page, "Games"));
    QComboBox *maxPlayers = DropDown(page, "MaxPlayers");
    maxPlayers->setEnabled(false);
    QLabel *maxLabel = Caption(page, "MaxPlayersLabel", "Max Players");
    maxLabel->setEnabled(false);
    form->addRow(maxLabel, maxPlayers);
    v->addLayout(form);
    v->addWidget(Box(page, "GameRoomLobbyAnnounce", "Announce in chat lobby"));
    v->addWidget(Box(page, "GameRoomDiscordAnnounce", "Announce in Discord"));

    auto *server = new QGroupBox("Server", page);
    server->setObjectName("ServerGroup");
    auto *sv = new QVBoxLayout(server);
    auto *flags = new QHBoxLayout;
    flags->addWidget(Box(server, "IsP2P", "P2P"));
    flags->addWidget(Box(server, "AllowAC", "Allow Audio Chat"));
    flags->addStretch();
    sv->addLayout(flags);
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(Caption(server, "ServerLabel", "Servers"));
    serverRow->addWidget(DropDown(server, "Servers"), 1);
    auto *refresh = new QPushButton("Refresh", server);
    refresh->setObjectName("btnRefreshServers");
    refresh->setToolTip("Refresh and ping all servers");
    serverRow->addWidget(refresh);
    sv->addLayout(serverRow);
    // Find is used without a null check, so these controls must already be created and named. A
    // child hidden explicitly stays hidden when its parent is shown, so each one has to be made
    // visible again by itself.
    for (const char *n : {"IsP2P", "AllowAC", "ServerLabel", "Servers", "btnRefreshServers"})
        Find(n)->setVisible(false);

    auto *options = new QWidget(server);
    options->setObjectName("ServerOptionsPanel");
    auto *ov = new QGridLayout(options);
    ov->addWidget(Box(options, "MakePermanent", "Make Permanent"), 0, 0);
    ov->addWidget(Box(options, "AllowFriends", "Allow Friends"), 0, 1);
    ov->addWidget(Box(options, "AutoLaunch", "Auto Launch", "The game room creator will launch the game for everyone"),
                  1, 0);
    ov->addWidget(Box(options, "AllowMaxNodesChange", "Allow Max Players Change",
                      "When disabled, only the game room creator may change the max players"),
                  1, 1);
    // These four start disabled but not hidden; they are out of sight at first because their whole
    // panel is hidden below.
    for (const char *n : {"MakePermanent", "AllowFriends", "AutoLaunch", "AllowMaxNodesChange"})
        Find(n)->setEnabled(false);
    ov->addWidget(Caption(options, "ACCodecLabel", "Audio Chat Codec"), 2, 0);
    ov->addWidget(DropDown(options, "ACCodecs"), 2, 1);
    ov->addWidget(Caption(options, "ACCodecQualityLabel", "Codec Quality"), 3, 0);
    auto *quality = new QHBoxLayout;
    quality->addWidget(DropDown(options, "ACCodecQualities"), 1);
    quality->addWidget(Caption(options, "ACBitRateLabel", "0 bps"));
    ov->addLayout(quality, 3, 1);
    for (const char *n : {"ACCodecLabel", "ACCodecs", "ACCodecQualityLabel", "ACCodecQualities", "ACBitRateLabel"})
        Find(n)->setVisible(false);
    // Hides the panel as a whole, on top of the codec controls hidden one by one. Showing the
    // panel therefore brings back the four check boxes but not the codec rows.
    options->setVisible(false);
    sv->addWidget(options);
    v->addWidget(server);

    auto *privateBox = new QGroupBox(" Private ", page);
    privateBox->setObjectName("PrivateBox");
    privateBox->setEnabled(false);
    auto *pv = new QFormLayout(privateBox);
    auto *password = new QLineEdit(privateBox);
    password->setObjectName("Password");
    password->setMaxLength(32);
    pv->addRow(Caption(privateBox, "PasswordLabel", "Password"), password);
    pv->addRow(Box(privateBox, "RoomAllowFriends", "Friends do not need password"));
    v->addWidget(privateBox);
    v->addStretch();
    return page;
}

QWidget *TGameRoomCreateForm::BuildOptionsPage()
{
    auto *page = new QWidget(this);
    page->setObjectName("tsOptions");
    auto *v = new QVBoxLayout(page);
    auto *scroll = new QScrollArea(page);
    // The panel stretches with the scroll area but does not shrink below the minimum size that
    // RebuildOptions gives it; beyond that the scroll bars appear.
    scroll->setWidgetResizable(true);
    // Created without a parent because setWidget takes ownership of it.
    FOptionsPanel = new QWidget;
    FOptionsPanel->setObjectName("GameOptionsPanel");
    scroll->setWidget(FOptionsPanel);
    v->addWidget(scroll);
    return page;
}

// Needs both the finished setup page and FEdit. The handlers keep a reference to the editor, so
// they are valid just as long as FEdit lives.
void TGameRoomCreateForm::ConnectSetupPage()
{
    TZULGameRoomEdit &e = *FEdit;
    // activated reports a user's choice only. When the editor fills a box or selects an entry
    // itself, its own change handler is not triggered through this connection.
    const std::pair<const char *, std::function<void()>> combos[] = {
        {"Games", [&e] { e.GamesChange(); }},
        {"MaxPlayers", [&e] { e.MaxPlayersChange(); }},
        {"Servers", [&e] { e.ServerChange(); }},
        {"ACCodecs", [&e] { e.ACCodecsChange(); }},
        {"ACCodecQualities", [&e] { e.ACCodecQualitiesChange(); }},
    };
    for (const auto &[name, handler] : combos) {
        connect(Get<QComboBox>(name), &QComboBox::activated, this, handler);
        // The same handler is also registered under the control's name plus "Change", so "Games"
        // gives "GamesChange".
        FControls.AddHandler(std::string(name) + "Change", handler);
    }
    // QAbstractButton covers both the check boxes and the refresh button. clicked is not emitted
    // by setChecked, so setting a box from code does not run its handler. The registered names end
    // in "Click", as in "IsP2PClick".
    const std::pair<const char *, std::function<void()>> boxes[] = {
        {"IsP2P", [&e] { e.IsP2PClick(); }},
        {"AllowAC", [&e] { e.AllowACClick(); }},
        {"MakePermanent", [&e] { e.MakePermanentClick(); }},
        {"AutoLaunch", [&e] { e.AutoLaunchClick(); }},
        {"btnRefreshServers", [&e] { e.RefreshServersClick(); }},
    };
    for (const auto &[name, handler] : boxes) {
        connect(Get<QAbstractButton>(name), &QAbstractButton::clicked, this, handler);
        FControls.AddHandler(std::string(name) + "Click", handler);
    }
    // textChanged also fires when code sets the room name, so DataChange follows every change of
    // that text. The password uses textEdited and reports just what the user types.
    connect(Get<QLineEdit>("RoomName"), &QLineEdit::textChanged, this, [&e] { e.DataChange(); });
    connect(Get<QLineEdit>("Password"), &QLineEdit::textEdited, this, [&e] { e.PasswordChange(); });
}

// Runs each time the option area reports a change, and needs the panel that BuildOptionsPage made.
void TGameRoomCreateForm::RebuildOptions()
{
    TGameRoomOptionArea &area = FEdit->OptionsArea();
    FOptionRows->Rebuild(area, FOptionsPanel);
    // The dialog was coloured before its game was chosen: its rows take
    // the theme as they are made.
    ApplyControlColors(FClient.Config(), FOptionsPanel);
    // Takes the lowest edge of all panels, so their order does not matter. Panels at 0 with height
    // 30 and at 30 with height 50 give a minimum height of 80; with no panels it stays 0.
    int bottom = 0;
    for (int p = 0; p < area.PanelCount(); ++p)
        bottom = std::max(bottom, area.Panel(p).Top + area.Panel(p).Height);
    FOptionsPanel->setMinimumSize(area.Width, bottom);
}

// The reviews entry is a menu action and not a widget, so its name is handled here and the rest go
// to the base view.
void TGameRoomCreateForm::SetEnabled(const std::string &name, bool value)
{
    if (name == "pmiModReviews")
        FAddOns->ReviewsAction()->setEnabled(value);
    else
        TZULNamedControlsView<TZULControlsView>::SetEnabled(name, value);
}

// Mirrors SetEnabled, so a state set under "pmiModReviews" is read back from the same action.
bool TGameRoomCreateForm::Enabled(const std::string &name) const
{
    if (name == "pmiModReviews")
        return FAddOns->ReviewsAction()->isEnabled();
    return TZULNamedControlsView<TZULControlsView>::Enabled(name);
}

// Handles one property, the tooltip of the rate button; other names are ignored, as is a missing
// button.
void TGameRoomCreateForm::SetProperty(const std::string &name, const std::string &value)
{
    if (name == "RateModBtnHint")
        if (QWidget *button = Find("RateModBtn"))
            button->setToolTip(QString::fromStdString(value));
}

// Blocks until the dialog is closed. Cancel rejects it and gives false.
bool TGameRoomCreateForm::Execute() { return exec() == QDialog::Accepted; }

// If the editor's Ok returns false, the dialog stays open with its input intact.
void TGameRoomCreateForm::ClickOk()
{
    if (FEdit->Ok())
        accept();
}

void TGameRoomCreateForm::showEvent(QShowEvent *event)
{
    // Focus is set once the base class has handled the event. If FirstFocus names no existing
    // control, the focus is left as it is.
    QDialog::showEvent(event);
    if (QWidget *first = Find(FEdit->FirstFocus()))
        first->setFocus();
}

// An assigned OnMessage replaces the boxes entirely, and its answer is returned. Otherwise a
// confirmation gives true just for Yes, so closing the box counts as No, while other message types
// are shown and give true.
bool TGameRoomCreateForm::Message(const std::string &msg, TZULMsgDlgType type)
{
    if (OnMessage)
        return OnMessage(msg, type);
    if (type == mtConfirmation)
        return QMessageBox::question(this, windowTitle(), QString::fromStdString(msg),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    FClient.ShowMessageDlg(msg, type);
    return true;
}

// An assigned OnEditAddOn takes the place of the dialog. Otherwise the add-on form is set up for
// the editor's current game, and only a modal result of 1 returns true.
bool TGameRoomCreateForm::EditAddOn(TDataMode mode, TKEZData *gameMod)
{
    if (OnEditAddOn)
        return OnEditAddOn(mode, gameMod);
    TGameModForm form(FClient, this);
    FClient.ApplyControlColors(&form);
    form.Setup(mode, FEdit->CurrentGame(), gameMod);
    return form.ShowModal() == 1;
}

// The caller owns the dialog. It goes on using this client for colours and messages, so it must be
// destroyed before the client.
std::unique_ptr<TZULGameRoomEditorView> TZULClientVCL::CreateGameRoomEditor()
{
    return std::make_unique<TGameRoomCreateForm>(*this);
}

} // namespace zul
