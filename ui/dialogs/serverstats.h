// The statistics window of one server: room and game totals, and the
// server's activity per day (rooms created; room sessions with their
// players, plays and durations). It is shown without waiting, has its own
// taskbar button and frees itself when it is closed.
#pragma once

#include "core/clientviews.h"
#include "foundation/KEZTypes.h"

#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QStatusBar;
class QTabWidget;

namespace zul {

class TKEZData;
class TZULClient;
class TZULListViewWidget;

class TServerStatsForm : public QWidget, public TZULServerStatsView {
    Q_OBJECT
public:
    explicit TServerStatsForm(TZULClient &client, QWidget *parent = nullptr);

    // Stores the server, takes its name as the caption and loads the room
    // and game statistics, then the activity.
    void SetServer(const std::shared_ptr<clienttypes::TZULServer> &server, bool isUserServer) override;
    void Show() override;

    void LoadStats();
    void LoadActivity();
    // The activity page shown: 0 "Rooms Created", 1 "Room Sessions".
    void ShowActivityPage(int page);

    // The formats of the window: "yyyy-mm-dd hh:mm:ss AM" (12-hour clock),
    // "yyyy-mm-dd", and seconds as "hh:nn:ss" within one day.
    static std::string DateTimeAMPMText(TDateTime value);
    static std::string DayText(TDateTime value);
    static std::string DurationText(double seconds);

private:
    void RoomsCreatedDatesChange();
    void RoomSessionsDatesChange();
    void RoomSessionsRoomsChange();
    void SetStatus(const std::string &text);
    TZULListViewWidget *List(QWidget *parent, const char *name,
                             const std::vector<std::pair<std::string, int>> &columns, bool sorted);
    // The activity day of a row of a per-day list; null when gone.
    TKEZData *Day(const char *kind, const TZULListViewWidget *list) const;
    std::string GameName(int gameId) const;

    TZULClient &FClient;
    std::shared_ptr<clienttypes::TZULServer> FServer;
    bool FIsUserServer = false;

    QPushButton *btnRefresh;
    QPushButton *btnClose;
    QPushButton *Button1;
    QTabWidget *ActivityPC;
    QStatusBar *StatusBar;
    TZULListViewWidget *RoomStats;
    TZULListViewWidget *GameStats;
    TZULListViewWidget *RoomsCreatedDates;
    TZULListViewWidget *RoomsCreatedGames;
    TZULListViewWidget *RoomsCreatedUsers;
    TZULListViewWidget *RoomSessionsDates;
    TZULListViewWidget *RoomSessionsRooms;
    TZULListViewWidget *RoomSessions;
    TZULListViewWidget *RoomSessionsPlayers;
    TZULListViewWidget *RoomSessionsGames;
};

} // namespace zul
