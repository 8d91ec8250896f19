// The player search: players in the lobby chat found through the web
// service by game, country, away state, looking-for-game state and level
// ranges. The client keeps one window while it lives and shows it without
// waiting; the results offer the player commands of the main window.
#pragma once

#include "core/client.h"
#include "core/clientviews.h"
#include "ui/dialogs/playerlist.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace zul {

class TFindPlayersForm : public QDialog, public TZULFindPlayersView {
public:
    explicit TFindPlayersForm(TZULClient &client, QWidget *parent = nullptr);
    ~TFindPlayersForm() override;

    // --- What the client core drives -------------------------------------------
    // The main window's game filter; "All Games" comes first.
    void SetGameFilter(const std::vector<std::shared_ptr<TZULGame>> &games) override;
    // Below 1: "All Games"; otherwise the game when the selected profile has
    // it and the filter lists it, else "All Games".
    void SetGameID(int id) override;
    bool Visible() const override { return isVisible(); }
    void Show() override;

    int GameID() const { return FGameID; }
    // The selected game profile, asked when a game is chosen by ID; unset
    // or null: none.
    std::function<std::shared_ptr<TZULUserProfile>()> OnCurrentProfile;

    // --- The form's handlers ------------------------------------------------------
    void btnSearchClick();
    void btnResetClick();
    void GameFilterChange();
    // The popup, brought up to date as when it opens.
    QMenu *UsersPopup() const { return pmUsers; }
    void UpdatePopup();

    // The record a result row shows; null for none.
    static std::shared_ptr<TZULPlayerSearchResult> Result(const QTreeWidgetItem *row);
    std::string Status() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The game of the chosen filter entry; null for "All Games".
    std::shared_ptr<TZULGame> ChosenGame() const;
    void FillResults();

    TZULClient &FClient;
    int FGameID = 0;
    std::vector<std::shared_ptr<TZULGame>> FGames;

    QComboBox *GameFilter;
    QComboBox *Countries;
    QCheckBox *ExcludeIdlePlayers;
    QComboBox *LFGOptions;
    QCheckBox *PlayerLevel;
    QLineEdit *PlayerLevelStart;
    QLineEdit *PlayerLevelEnd;
    QCheckBox *PlayerGameLevel;
    QLineEdit *PlayerGameLevelStart;
    QLineEdit *PlayerGameLevelEnd;
    QLabel *lblGameLevelTo;
    QPushButton *btnSearch;
    QPushButton *btnReset;
    QPushButton *btnClose;
    QTreeWidget *Users;
    QStatusBar *StatusBar;
    QMenu *pmUsers;
    TPlayerCommandItems FCommands;
    QAction *pmiResetSearch;
};

} // namespace zul
