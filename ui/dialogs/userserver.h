// The dialog of one of the user's own dedicated servers: its name, host,
// ports, relay type, password, connection limit, room rules, welcome
// message, voice limits and country. In add mode OK creates the server
// through the chosen admin server; in edit mode OK and Apply send the
// settings to the server itself; both then read the server again from the
// service.
#pragma once

#include "core/clientviews.h"
#include "core/clientviews_rooms.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace zul {

class TZULClient;

class TUserServerForm : public QDialog, public TZULUserServerView {
    Q_OBJECT
public:
    explicit TUserServerForm(TZULClient &client, QWidget *parent = nullptr);

    // TZULUserServerView
    void SetCaption(const std::string &caption) override;
    void SetDataMode(TDataMode mode) override { DataMode = mode; }
    // Fills every control from the server (nothing for null).
    void SetUserServer(const std::shared_ptr<clienttypes::TZULServer> &server) override;
    // Add mode: the server through which the new one is created.
    void SetAdminServer(const std::shared_ptr<clienttypes::TZULServer> &server) override;
    // Only the country may be changed.
    void SetBackendOnly(bool backendOnly) override { FBackendOnly = backendOnly; }
    bool Execute() override;
    bool ServerAdded() const override { return FServerAdded; }
    bool ServerUpdated() const override { return FServerUpdated; }
    bool CountryChanged() const override { return FCountryChanged; }
    std::shared_ptr<clienttypes::TZULServer> UserServer() const override { return FUserServer; }

    bool Loading() const { return FLoading; }
    // OK and Apply as their buttons run them.
    void ClickOk();
    void ClickApply();
    // Runs the save; true when the server was created or updated and read
    // again.
    bool Save();

    // Yes/No questions; true for Yes. The default shows a message box.
    std::function<bool(const std::string &text)> OnConfirm;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void DataChange();
    void PasswordChange();
    void PasswordRightButtonClick();
    void RelayTypeChange();
    void AllowAudioChatClick();
    void FillCodecs();
    void ACCodecsChange();
    void ACCodecQualitiesChange();
    void CountriesChange();
    void SetStatus(const std::string &text);
    bool Confirm(const std::string &text);

    TZULClient &FClient;
    bool FLoading = true;
    TDataMode DataMode = dmNone;
    std::shared_ptr<clienttypes::TZULServer> FUserServer;
    std::shared_ptr<clienttypes::TZULServer> FAdminServer;
    bool FServerUpdated = false;
    bool FServerAdded = false;
    bool FCountryChanged = false;
    bool FBackendOnly = false;
    // The IDs of the chosen codec and quality (0: none).
    int CurrentAC = 0;
    int CurrentACQuality = 0;
    // A server the admin server created whose record could not be read
    // yet: a second OK reads it again instead of creating another.
    std::string FCreatedServerID;
    bool FPasswordShown = false;

    QLineEdit *ServerName;
    QLineEdit *Host;
    QLineEdit *TCPPort;
    QLabel *RelayPortLabel;
    QLineEdit *RelayPort;
    QComboBox *RelayType;
    QLineEdit *MaxConnections;
    QLineEdit *Password;
    QAction *PasswordRightButton;
    QPlainTextEdit *WelcomeMessage;
    QCheckBox *NoPlayerRooms;
    QCheckBox *FriendRooms;
    QCheckBox *FriendPrivateAccess;
    QCheckBox *HidePings;
    QCheckBox *AllowAudioChat;
    QGroupBox *AudioChatGroup;
    QLabel *ACCodecLabel;
    QComboBox *ACCodecs;
    QLabel *ACCodecQualityLabel;
    QComboBox *ACCodecQualities;
    QLabel *ACBitRateLabel;
    QLabel *CountriesLabel;
    QComboBox *Countries;
    QStatusBar *StatusBar;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnApply;
};

} // namespace zul
