/*
 * Builds a modal picker over the logged-in user's servers and hands the chosen one back. The
 * constructor copies the pingable servers into a combo box whose items carry the shared pointers.
 * Picking an item runs UserServersChange, which stores the server in FSelectedServer and unlocks
 * OK, and Execute reports whether the dialog was accepted with a server stored. Cancelling does
 * not clear FSelectedServer, so SelectedServer is meaningful only after Execute returned true.
 */
#include "ui/dialogs/userserverselect.h"

#include "core/client.h"
#include "ui/clientvcl.h"
#include "ui/main.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zul {

TUserServerSelectForm::TUserServerSelectForm(TZULClient &client, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserServerSelectForm"));
    setWindowTitle(tr("Select Server"));
    resize(313, 87);
    UserServers = new QComboBox(this);
    UserServers->setObjectName(QStringLiteral("UserServers"));
    btnOk = new QPushButton(tr("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // Nothing is chosen yet; UserServersChange enables the button once a server is stored.
    btnOk->setEnabled(false);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QVBoxLayout(this);
    top->addWidget(new QLabel(tr("Server existing server's admin server"), this));
    top->addWidget(UserServers);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    // The entries, sorted by their text; each carries its server.
    std::vector<std::pair<std::string, std::shared_ptr<clienttypes::TZULServer>>> entries;
    if (TZULUser *user = client.User()) {
        TKEZListLock lock(user->Servers());
        for (int i = 0; i < user->Servers().Count(); ++i) {
            std::shared_ptr<clienttypes::TZULServer> server = user->Servers().Items(i);
            if (server && server->CanPing())
                entries.emplace_back(fmt::sprintf("%s [%s:%d]", server->Name(), server->Host(), server->AdminPort()),
                                     server);
        }
    }
    // The order follows the user's locale and not byte values; a stable sort leaves entries with
    // equal text in list order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(QString::fromStdString(a.first), QString::fromStdString(b.first)) < 0;
    });
    for (const auto &e : entries)
        UserServers->addItem(QString::fromStdString(e.first), QVariant::fromValue(std::any(e.second)));
    // Qt selects the first item added to an empty combo box, so the preset choice is taken back
    // here. The handler is connected afterwards, which keeps the filling from running it.
    UserServers->setCurrentIndex(-1);
    connect(UserServers, &QComboBox::currentIndexChanged, this, [this](int) { UserServersChange(); });
}

void TUserServerSelectForm::UserServersChange()
{
    FSelectedServer.reset();
    const int index = UserServers->currentIndex();
    if (index >= 0) {
        const std::any object = UserServers->itemData(index).value<std::any>();
        // The pointer form of any_cast gives null for an empty or differently typed value instead
        // of throwing, and the selection then stays empty.
        if (const auto *server = std::any_cast<std::shared_ptr<clienttypes::TZULServer>>(&object))
            FSelectedServer = *server;
    }
    btnOk->setEnabled(FSelectedServer != nullptr);
}

bool TUserServerSelectForm::Execute() { return exec() == QDialog::Accepted && FSelectedServer; }

std::unique_ptr<TZULServerSelectView> TZULClientVCL::CreateServerSelectDialog()
{
    return std::make_unique<TUserServerSelectForm>(*this, TMainForm::Of(*this));
}

} // namespace zul
