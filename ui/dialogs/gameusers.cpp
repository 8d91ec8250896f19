/*
 * Fills a four-column list with the users of one game listing. SetGameListing stores the listing's
 * address, sets the caption and the Website button and runs LoadUsers, which Refresh runs again.
 * LoadUsers has the client fetch the users, then walks the listing's user list under its lock and
 * stores a copy of each record in its row, where GameUser finds it. The player commands act on
 * that same list and are updated as the popup opens. Until a listing is set, loading does nothing.
 */
#include "ui/dialogs/gameusers.h"

#include "core/chatnames.h"
#include "foundation/KEZUtils.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/playerlist.h"
#include "ui/main.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// Lets QVariant carry the shared pointer that LoadUsers stores in a row and GameUser reads back.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::shared_ptr<zul::TZULGameUser>)

namespace zul {

namespace {

// Levels below 1 give an empty cell: 0 shows nothing, 12 shows "12".
QString LevelText(int level) { return level < 1 ? QString() : QString::number(level); }

} // namespace

TGameUsersForm::TGameUsersForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName("GameUsersForm");
    resize(564, 322);

    btnRefresh = new QPushButton("Refresh", this);
    btnRefresh->setObjectName("btnRefresh");
    btnRefresh->setToolTip("Refresh users with this game");
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnWebsite = new QPushButton("Website", this);
    btnWebsite->setObjectName("btnWebsite");
    btnWebsite->setToolTip("Visit game website");
    btnWebsite->setEnabled(false);
    // A QDialog makes its push buttons auto-default, so Enter in the list would otherwise press
    // one of them.
    for (QPushButton *b : {btnRefresh, btnClose, btnWebsite})
        b->setAutoDefault(false);

    Users = new QTreeWidget(this);
    Users->setObjectName("Users");
    SetupPlayerList(Users, {"Name", "Country", "Level", "Game Level"}, {200, 200, -1, 75}, {2, 3});
    StatusBar = MakeStatusBar(this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnWebsite);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *top = new QVBoxLayout(this);
    top->addLayout(buttons);
    top->addWidget(Users, 1);
    top->addWidget(StatusBar);

    pmUsers = new QMenu(this);
    pmUsers->setObjectName("pmUsers");
    FCommands = AddPlayerCommands(pmUsers, "F-Gg-Cc-P");

    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnWebsite, &QPushButton::clicked, this, [this] { btnWebsiteClick(); });
    PopupOnContextMenu(Users, pmUsers);
    connect(pmUsers, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
    ConnectPlayerCommands(this, FCommands, Users, [this] { return TMainForm::Of(FClient); });
}

TGameUsersForm::~TGameUsersForm() = default;

void TGameUsersForm::SetGameListing(TZULGameListing &listing)
{
    FGameListing = &listing;
    const std::shared_ptr<TZULGame> &game = listing.Game();
    setWindowTitle(game ? QString::fromStdString(game->Name()) : QString());
    btnWebsite->setEnabled(game && !game->Website().empty());
    LoadUsers();
}

void TGameUsersForm::btnRefreshClick()
{
    // Stays disabled until LoadUsers returns, on its failure path too, so a second click cannot
    // start a load inside the first.
    btnRefresh->setEnabled(false);
    LoadUsers();
    btnRefresh->setEnabled(true);
}

void TGameUsersForm::LoadUsers()
{
    if (!FGameListing)
        return;
    ShowStatusNow(StatusBar, "Refreshing game users...");
    // A failed fetch returns before the list is cleared, so the rows of the last successful load
    // stay on view.
    if (!FClient.getGameListingUsers(*FGameListing)) {
        ShowStatusNow(StatusBar, "");
        FClient.ShowMessageDlg(FClient.Status().description, mtError);
        return;
    }
    Users->clear();
    // May be null; every row then gets state image 0, just like a player who is not in the lobby.
    std::shared_ptr<TChatChannel> lobby = FClient.ChatChannels().GetChannel(kLobbyChannel);
    if (TZULGameUsers *users = FGameListing->Users()) {
        // Held for the whole loop, so that the count and the items read by index belong to the
        // same state of the list.
        TKEZListLock lock(*users);
        for (int i = 0; i < users->Count(); ++i) {
            const TZULGameUser *user = users->Items(i);
            if (!user)
                continue;
            auto *row = new TPlayerListItem(Users);
            row->setText(0, QString::fromStdString(user->Name()));
            row->setText(1, QString::fromStdString(user->Country()));
            row->setText(2, LevelText(user->Level()));
            row->setText(3, LevelText(user->GameLevel()));
            row->setTextAlignment(2, Qt::AlignCenter);
            row->setTextAlignment(3, Qt::AlignCenter);
            // Only a player in the lobby chat can show as present.
            const bool inLobby = lobby && lobby->Users().GetUser(user->Name());
            row->SetStateImage(inLobby ? PlayerStateImage(user->IsOnline(), user->IsIdle()) : 0);
            // The row owns its own copy of the record, so GameUser stays valid after the lock is
            // released, whatever a later fetch does to the listing's list.
            row->setData(0, Qt::UserRole, QVariant::fromValue(std::make_shared<TZULGameUser>(*user)));
        }
    }
    ShowStatusNow(StatusBar, "");
}

void TGameUsersForm::btnWebsiteClick()
{
    if (FGameListing && FGameListing->Game() && !FGameListing->Game()->Website().empty())
        OpenURL(FGameListing->Game()->Website());
}

// The desktop's opener, as every web link of the program.
void TGameUsersForm::OpenURL(const std::string &url) { OpenURLInDesktop(url); }

void TGameUsersForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Users->setFocus();
}


std::string TGameUsersForm::Status() const { return StatusBar->currentMessage().toStdString(); }

// A row that carries no record also gives null, since value() then returns an empty pointer.
std::shared_ptr<TZULGameUser> TGameUsersForm::GameUser(const QTreeWidgetItem *row)
{
    return row ? row->data(0, Qt::UserRole).value<std::shared_ptr<TZULGameUser>>() : nullptr;
}

// Runs on aboutToShow, before the menu is visible, so the commands match the row and the main
// window as they are at that moment.
void TGameUsersForm::UpdatePopup()
{
    // Players are offered only while they show as online or away.
    UpdatePlayerCommands(FCommands, Users, TMainForm::Of(FClient), true);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TZULGameUsersView> TZULClientVCL::CreateGameUsersDialog()
{
    return std::make_unique<TGameUsersForm>(*this);
}

} // namespace zul
