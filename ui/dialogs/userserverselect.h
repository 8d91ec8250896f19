// "Select Server": which of the user's own servers creates a new one (the
// admin server of the new server).
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;

namespace zul {

class TZULClient;

class TUserServerSelectForm : public QDialog, public TZULServerSelectView {
    Q_OBJECT
public:
    // Lists the logged-in user's servers that can be reached.
    explicit TUserServerSelectForm(TZULClient &client, QWidget *parent = nullptr);

    // Modal; true for OK with a server chosen.
    bool Execute() override;
    std::shared_ptr<clienttypes::TZULServer> SelectedServer() const override { return FSelectedServer; }

    void UserServersChange();

private:
    QComboBox *UserServers;
    QPushButton *btnOk;
    std::shared_ptr<clienttypes::TZULServer> FSelectedServer;
};

} // namespace zul
