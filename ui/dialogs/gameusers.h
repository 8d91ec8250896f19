// The players who own one game of the service's game list, shown modally
// from the available games page; the rows offer the player commands of the
// main window.
#pragma once

#include "core/client.h"
#include "core/clientviews.h"
#include "ui/dialogs/playerlist.h"

#include <QDialog>

#include <memory>
#include <string>

class QAction;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace zul {

class TGameUsersForm : public QDialog, public TZULGameUsersView {
public:
    explicit TGameUsersForm(TZULClient &client, QWidget *parent = nullptr);
    ~TGameUsersForm() override;

    // --- What the client core drives -------------------------------------------
    // The caption becomes the game's name, Website follows the game's web
    // page, and the players are loaded. The listing must outlive the form.
    void SetGameListing(TZULGameListing &listing) override;
    void Execute() override { exec(); }

    // --- The form's handlers ------------------------------------------------------
    void btnRefreshClick();
    void btnWebsiteClick();
    QMenu *UsersPopup() const { return pmUsers; }
    void UpdatePopup();

    // The record a row shows; null for none.
    static std::shared_ptr<TZULGameUser> GameUser(const QTreeWidgetItem *row);
    std::string Status() const;

protected:
    void showEvent(QShowEvent *event) override;
    // Opens a web page in the desktop's browser.
    virtual void OpenURL(const std::string &url);

private:
    void LoadUsers();

    TZULClient &FClient;
    TZULGameListing *FGameListing = nullptr;

    QPushButton *btnRefresh;
    QPushButton *btnClose;
    QPushButton *btnWebsite;
    QTreeWidget *Users;
    QStatusBar *StatusBar;
    QMenu *pmUsers;
    TPlayerCommandItems FCommands;
};

} // namespace zul
