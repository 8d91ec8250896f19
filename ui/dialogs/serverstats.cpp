/*
 * Shows a game server's room statistics and its daily activity in a window of linked lists.
 * SetServer stores the server and runs LoadStats and LoadActivity, which have the client fetch the
 * figures and then read them from the server object. Day and room rows keep the index of their
 * record; selecting one runs a handler that looks the record up again and fills the dependent
 * lists. A day fills its games, players and rooms, and a room fills its sessions. Rows are added
 * in batches, each closed by ListChanged.
 */
#include "ui/dialogs/serverstats.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "core/client_rooms_text.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/listviewwidget.h"
#include "ui/main.h"
#include "ui/qtstrings.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <cmath>
#include <cstdlib>

namespace zul {

namespace {

std::string Count(int64_t value) { return FormatCount(value); }

// The key names of an object record, in its order.
std::vector<std::string> Keys(TKEZData &record)
{
    std::vector<std::string> out;
    // Fields hands over an object of its own, which the unique_ptr frees on return; the names have
    // been copied out by then.
    std::unique_ptr<TKEZData> fields = record.Fields();
    for (int i = 0; i < fields->Count(); ++i)
        out.push_back(fields->GetElement(i));
    return out;
}

// A game ID given as text; 0 when it is none.
int GameIdOf(const std::string &text)
{
    char *end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "42" gives 42, while "42x", "-3" and an empty text give 0.
    // The upper bound is strict, so a value that strtol clamps to the largest 32-bit long is
    // turned down too.
    return end && *end == '\0' && id > 0 && id < 0x7FFFFFFF ? static_cast<int>(id) : 0;
}

// The array member of a record (null when it is not an array).
TKEZData *ArrayOf(TKEZData *record, const char *key)
{
    // Accepts a null record, so lookups can be chained without a test at each step. The key is
    // tested before its value is fetched.
    if (!record || !record->KeyExists(key))
        return nullptr;
    TKEZData *array = record->GetObjectValue(key);
    return array->IsArray() ? array : nullptr;
}

// The object member of a record (null when there is none).
TKEZData *ObjectOf(TKEZData *record, const std::string &key)
{
    return record && record->KeyExists(key) ? record->GetObjectValue(key) : nullptr;
}

// A panel with a title bar holding optional buttons.
QWidget *Panel(QWidget *parent, const QString &title, QVBoxLayout *&body, QHBoxLayout *&bar)
{
    // body and bar are handed back through the references, so a caller that reuses its variables
    // must finish one panel before it asks for the next. The title takes all the spare width,
    // which pushes buttons added to bar to the right edge.
    auto *panel = new QWidget(parent);
    body = new QVBoxLayout(panel);
    body->setContentsMargins(2, 2, 2, 2);
    bar = new QHBoxLayout;
    bar->addWidget(new QLabel(title, panel), 1);
    body->addLayout(bar);
    return panel;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// Clears a list and reports the change at once, for lists that may get no new rows afterwards.
void Empty(TZULListViewWidget *list)
{
    list->Clear();
    list->ListChanged();
}

// Adds one row without reporting it, so a batch costs one ListChanged, which the caller must run
// at the end. The cells fill the columns after the first, so their order has to match the list's
// column set-up.
TZULListItem *Row(TZULListViewWidget *list, const std::string &caption, std::vector<std::string> cells,
                  std::shared_ptr<void> data = nullptr)
{
    TZULListItem *item = list->Add();
    item->Caption = caption;
    item->SubItems = std::move(cells);
    item->Data = std::move(data);
    return item;
}

int RowIndex(const TZULListItem *item)
{
    // Data is untyped, and the cast is right just for rows whose data was made as a shared int.
    // Use this on lists filled that way; no row, or a row without data, gives -1.
    return item && item->Data ? *std::static_pointer_cast<int>(item->Data) : -1;
}

} // namespace

// Qt::Window makes this a window of its own even when a parent is given.
TServerStatsForm::TServerStatsForm(TZULClient &client, QWidget *parent) : QWidget(parent, Qt::Window), FClient(client)
{
    setObjectName(QStringLiteral("ServerStatsForm"));
    // Closing deletes the form, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(764, 541);
    setMinimumSize(780, 580);

    auto *top = new QVBoxLayout(this);
    auto *vertical = new QSplitter(Qt::Vertical, this);
    top->addWidget(vertical, 1);
    // A widget created with a splitter as its parent joins it without an addWidget call. The order
    // of creation is therefore the order on screen: upper goes above the activity panel, and the
    // rooms panel left of the games panel.
    auto *upper = new QSplitter(Qt::Horizontal, vertical);
    QVBoxLayout *body;
    QHBoxLayout *bar;

    QWidget *rooms = Panel(upper, tr("Room Statistics"), body, bar);
    btnRefresh = Button(rooms, "btnRefresh", tr("Refresh"), tr("Refresh room and game statistics"));
    bar->addWidget(btnRefresh);
    RoomStats = List(rooms, "RoomStats", {{"Item", 120}, {"Value", 150}}, false);
    RoomStats->UseImages = false;
    body->addWidget(RoomStats);

    QWidget *games = Panel(upper, tr("Game Statistics"), body, bar);
    btnClose = Button(games, "btnClose", tr("X"), tr("Close"));
    bar->addWidget(btnClose);
    GameStats = List(games, "GameStats", {{"Game", 150}, {"Rooms", 70}, {"Last", 150}, {"Player", 100}}, true);
    body->addWidget(GameStats);

    QWidget *activity = Panel(vertical, tr("Activity Statistics"), body, bar);
    auto *roomsCreated = Button(activity, "btnRoomsCreated", tr("Rooms Created"), {});
    auto *roomSessions = Button(activity, "btnRoomSessions", tr("Room Sessions"), {});
    Button1 = Button(activity, "Button1", tr("Refresh"), tr("Refresh activity statistics"));
    bar->addWidget(roomsCreated);
    bar->addWidget(roomSessions);
    bar->addWidget(Button1);
    ActivityPC = new QTabWidget(activity);
    ActivityPC->setObjectName(QStringLiteral("ActivityPC"));
    // The tab bar is hidden because the "Rooms Created" and "Room Sessions" buttons switch the
    // pages.
    ActivityPC->tabBar()->hide();
    body->addWidget(ActivityPC, 1);

    auto *createdPage = new QWidget;
    createdPage->setObjectName(QStringLiteral("RoomsCreatedSheet"));
    auto *createdSplit = new QSplitter(Qt::Horizontal, createdPage);
    (new QVBoxLayout(createdPage))->addWidget(createdSplit);
    // Makes a titled panel holding one list. It uses layout variables of its own, so body and bar
    // of the activity panel are left alone.
    auto titled = [this](QSplitter *split, const QString &title, const char *name,
                         const std::vector<std::pair<std::string, int>> &columns, bool sorted) {
        QVBoxLayout *b;
        QHBoxLayout *t;
        QWidget *panel = Panel(split, title, b, t);
        TZULListViewWidget *list = List(panel, name, columns, sorted);
        b->addWidget(list);
        return list;
    };
    RoomsCreatedDates = titled(createdSplit, tr("Rooms Created Per Day"), "RoomsCreatedDates",
                               {{"Date", 90}, {"Count", 60}}, false);
    RoomsCreatedGames = titled(createdSplit, tr("Games"), "RoomsCreatedGames", {{"Game", 150}, {"Count", 60}}, true);
    RoomsCreatedUsers =
        titled(createdSplit, tr("Creators"), "RoomsCreatedUsers", {{"Player", 120}, {"Count", 60}}, true);
    // addTab takes over the page, which was made without a parent. The order of the two addTab
    // calls fixes the numbers given to ShowActivityPage: 0 for rooms created, 1 for room sessions.
    ActivityPC->addTab(createdPage, tr("Rooms Created"));

    auto *sessionsPage = new QWidget;
    sessionsPage->setObjectName(QStringLiteral("RoomSessionsSheet"));
    auto *sessionsSplit = new QSplitter(Qt::Vertical, sessionsPage);
    (new QVBoxLayout(sessionsPage))->addWidget(sessionsSplit);
    auto *sessionsUpper = new QSplitter(Qt::Horizontal, sessionsSplit);
    auto *sessionsLower = new QSplitter(Qt::Horizontal, sessionsSplit);
    RoomSessionsDates = titled(sessionsUpper, tr("Room Sessions Per Day"), "RoomSessionsDates",
                               {{"Date", 80},
                                {"Rooms", 50},
                                {"Sessions", 60},
                                {"Plays", 50},
                                {"Players", 55},
                                {"Session Duration", 100},
                                {"Play Duration", 90},
                                {"Avg. Session", 80},
                                {"Avg. Play", 70}},
                               false);
    // Left unsorted because the first column is a number kept as text, and a text order would put
    // "10" before "2".
    RoomSessionsRooms =
        titled(sessionsLower, tr("Rooms"), "RoomSessionsRooms", {{"#", 30}, {"Game", 120}, {"Sessions", 60}}, false);
    RoomSessions = titled(sessionsLower, tr("Room Sessions"), "RoomSessions",
                          {{"#", 30}, {"Player", 100}, {"Plays", 50}, {"Session Duration", 100}, {"Play Duration", 90}},
                          false);
    RoomSessionsPlayers = titled(sessionsLower, tr("Players"), "RoomSessionsPlayers",
                                 {{"Name", 100},
                                  {"Rooms", 50},
                                  {"Sessions", 60},
                                  {"Plays", 50},
                                  {"Session Duration", 100},
                                  {"Play Duration", 90}},
                                 true);
    RoomSessionsGames =
        titled(sessionsLower, tr("Games"), "RoomSessionsGames", {{"Name", 120}, {"Rooms", 50}}, true);
    ActivityPC->addTab(sessionsPage, tr("Room Sessions"));

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    top->addWidget(StatusBar);

    // The handlers ignore the item passed to them and read the list's current selection. When
    // nothing is selected they find no record and leave the dependent lists empty.
    RoomsCreatedDates->OnSelectItem = [this](TZULListItem *, bool) { RoomsCreatedDatesChange(); };
    RoomSessionsDates->OnSelectItem = [this](TZULListItem *, bool) { RoomSessionsDatesChange(); };
    RoomSessionsRooms->OnSelectItem = [this](TZULListItem *, bool) { RoomSessionsRoomsChange(); };
    connect(btnRefresh, &QPushButton::clicked, this, [this] {
        // Disabled for the length of the call, so a click handled during it cannot start a second
        // load.
        btnRefresh->setEnabled(false);
        LoadStats();
        btnRefresh->setEnabled(true);
    });
    connect(Button1, &QPushButton::clicked, this, [this] { LoadActivity(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(roomsCreated, &QPushButton::clicked, this, [this] { ShowActivityPage(0); });
    connect(roomSessions, &QPushButton::clicked, this, [this] { ShowActivityPage(1); });
    // A plain QWidget does not close on Escape as a QDialog does, hence the shortcut.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    ShowActivityPage(0);
}

TZULListViewWidget *TServerStatsForm::List(QWidget *parent, const char *name,
                                           const std::vector<std::pair<std::string, int>> &columns, bool sorted)
{
    auto *list = new TZULListViewWidget(parent);
    list->setObjectName(name);
    list->SetColumns(columns);
    list->UseImages = false;
    list->SetRowColors(&FClient.Config());
    // Sorted lists order by their first column, ignoring letter case. The others keep the order in
    // which rows are added, which is that of the server's arrays.
    if (sorted)
        list->SetCompare([](const TZULListItem &a, const TZULListItem &b) {
            return Q(a.Caption).compare(Q(b.Caption), Qt::CaseInsensitive);
        });
    return list;
}

void TServerStatsForm::SetServer(const std::shared_ptr<clienttypes::TZULServer> &server, bool isUserServer)
{
    // The server is stored first because both loads read it from FServer. With a null server the
    // title is blank and both loads return at once, leaving the lists as they are.
    FServer = server;
    FIsUserServer = isUserServer;
    setWindowTitle(server ? Q(server->Name()) : QString());
    LoadStats();
    LoadActivity();
}

void TServerStatsForm::Show()
{
    show();
    raise();
    activateWindow();
}

void TServerStatsForm::ShowActivityPage(int page) { ActivityPC->setCurrentIndex(page); }

void TServerStatsForm::SetStatus(const std::string &text)
{
    StatusBar->showMessage(Q(text));
    // Painted immediately, so the text is on screen before the request that follows in the same
    // call.
    StatusBar->repaint();
}

std::string TServerStatsForm::GameName(int gameId) const
{
    // An ID of 0 or less is not looked up, and a game the client does not know gives an empty
    // name.
    std::shared_ptr<TZULGame> game = gameId > 0 ? FClient.getGameObject(gameId) : nullptr;
    return game ? game->Name() : std::string();
}

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

std::string TServerStatsForm::DateTimeAMPMText(TDateTime value)
{
    const std::string text = DateTimeText(value); // "yyyy-mm-dd hh:mm:ss"
    // The cuts below rely on fixed positions, so a text of any other length gives an empty result.
    if (text.size() != 19)
        return {};
    const int hour = std::atoi(text.substr(11, 2).c_str());
    // Hours 0 and 12 both show as 12: 00:15:00 becomes 12:15:00 AM and 12:15:00 becomes 12:15:00
    // PM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // The first 11 characters are the date and its space, and from 13 on come the minutes and
    // seconds. "2024-05-06 15:04:05" becomes "2024-05-06 03:04:05 PM".
    return fmt::sprintf("%s%02d%s %s", text.substr(0, 11), hour12, text.substr(13), hour < 12 ? "AM" : "PM");
}

// A day of the statistics is a calendar date, named by its midnight (UTC):
// shown as it is, not moved into the local day before or after.
std::string TServerStatsForm::DayText(TDateTime value) { return DateTimeText(value, false).substr(0, 10); }

std::string TServerStatsForm::DurationText(double seconds)
{
    // Written as a negated test so that NaN, which compares false with everything, ends here along
    // with zero and negative values.
    if (!(seconds > 0))
        return "00:00:00";
    // To the millisecond, as the time of day it makes: the hours count
    // within one day.
    const int64_t ms = static_cast<int64_t>(std::llround(seconds * 1000.0)) % (24LL * 3600 * 1000);
    // 90061.4 seconds are 90061400 ms; a full day taken off leaves 3661400, which shows as
    // 01:01:01. Because of the rounding to milliseconds, 59.9996 seconds show as 00:01:00 and not
    // 00:00:59.
    const int64_t secs = ms / 1000;
    return fmt::sprintf("%02d:%02d:%02d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                        static_cast<int>(secs % 60));
}

// ---------------------------------------------------------------------------
// Room and game statistics
// ---------------------------------------------------------------------------

void TServerStatsForm::LoadStats()
{
    if (!FServer)
        return;
    SetStatus("Refreshing server statistics...");
    // The call reports success, but the figures themselves are read from FServer. If either test
    // fails, the lists keep their earlier content and just the status line is cleared.
    if (FClient.getServerStats(FServer->ID(), FIsUserServer) && FServer->Stats()) {
        TKEZData &stats = *FServer->Stats();
        RoomStats->Clear();
        TZULClient::AddInfoListItem(*RoomStats, "Rooms", Count(stats.GetInt64Value("GameRoomsCreated")));
        TZULClient::AddInfoListItem(*RoomStats, "Player Rooms", Count(stats.GetInt64Value("NonOwnerGameRoomsCreated")));
        const int lastGameId = stats.GetIntValue("LastGameRoomGameID");
        // The date, player and game of the last room are shown when the client knows that game.
        // Otherwise the three rows stay in place with blank values.
        const bool known = FClient.getGameObject(lastGameId) != nullptr;
        const std::string lastGame = GameName(lastGameId);
        TZULClient::AddInfoListItem(*RoomStats, "Last Created On",
                                    known ? DateTimeAMPMText(stats.GetDateTimeValue("LastGameRoomCreatedOn")) : "");
        TZULClient::AddInfoListItem(*RoomStats, "Last Created By",
                                    known ? stats.GetStringValue("LastGameRoomCreatedUser") : "");
        TZULClient::AddInfoListItem(*RoomStats, "Last Game", known ? lastGame : "");
        RoomStats->ListChanged();

        GameStats->Clear();
        if (TKEZData *list = ArrayOf(&stats, "Games"))
            for (int i = 0; i < list->Count(); ++i) {
                TKEZData *entry = list->GetItem(i);
                // A game the client does not know still gets a row here, with every cell blank,
                // whereas the activity lists leave such games out. The Rooms cell joins two
                // counts, all rooms first and those not made by the owner second.
                if (FClient.getGameObject(entry->GetIntValue("GameID")))
                    Row(GameStats, GameName(entry->GetIntValue("GameID")),
                        {fmt::sprintf("%s / %s", Count(entry->GetInt64Value("GameRoomsCreated")),
                                      Count(entry->GetInt64Value("NonOwnerGameRoomsCreated"))),
                         DateTimeAMPMText(entry->GetDateTimeValue("LastGameRoomCreatedOn")),
                         entry->GetStringValue("LastGameRoomCreatedUser")},
                        std::make_shared<int>(i));
                else
                    Row(GameStats, "", {"", "", ""}, std::make_shared<int>(i));
            }
        GameStats->ListChanged();
    }
    SetStatus("");
}

// ---------------------------------------------------------------------------
// Activity
// ---------------------------------------------------------------------------

TKEZData *TServerStatsForm::Day(const char *kind, const TZULListViewWidget *list) const
{
    // The record is looked up from the selected row on each call and no pointer to it is kept,
    // since a reload may replace the data. kind must name the array that list was filled from. The
    // index is checked against the current array, so a row from older data gives null at worst
    // when it lies past the end.
    const int index = RowIndex(list->SelectedItem());
    TKEZData *days = FServer ? ArrayOf(FServer->StatsActivity(), kind) : nullptr;
    return days && index >= 0 && index < days->Count() ? days->GetItem(index) : nullptr;
}

void TServerStatsForm::LoadActivity()
{
    if (!FServer)
        return;
    SetStatus("Refreshing server activity statistics...");
    if (FClient.getServerStatsActivity(FServer->ID(), FIsUserServer) && FServer->StatsActivity()) {
        TKEZData *activity = FServer->StatsActivity();
        // All eight lists are emptied first, so a missing array leaves no rows of an earlier load
        // behind. This has to stay ahead of the SelectRow calls, or it would wipe what the
        // selection handlers fill in.
        for (TZULListViewWidget *list : {RoomsCreatedDates, RoomsCreatedGames, RoomsCreatedUsers, RoomSessionsDates,
                                         RoomSessionsRooms, RoomSessions, RoomSessionsPlayers, RoomSessionsGames})
            Empty(list);

        if (TKEZData *days = ArrayOf(activity, "RoomsCreated")) {
            for (int i = 0; i < days->Count(); ++i) {
                TKEZData *day = days->GetItem(i);
                Row(RoomsCreatedDates, DayText(day->GetDateTimeValue("date")), {Count(day->GetInt64Value("RoomCount"))},
                    std::make_shared<int>(i));
            }
            RoomsCreatedDates->ListChanged();
            // The games and creators lists are not filled here; RoomsCreatedDatesChange does that
            // for the selected day.
            RoomsCreatedDates->SelectRow(0);
        }

        if (TKEZData *days = ArrayOf(activity, "RoomSessions")) {
            for (int i = 0; i < days->Count(); ++i) {
                TKEZData *day = days->GetItem(i);
                // Either member may be missing from a day, in which case its count shows as 0.
                TKEZData *rooms = ArrayOf(day, "GameRooms");
                TKEZData *users = ObjectOf(day, "Users");
                const int64_t sessions = day->GetInt64Value("SessionCount");
                const int64_t plays = day->GetInt64Value("PlayCount");
                const double sessionTime = day->GetFloatValue("SessionDuration");
                const double playTime = day->GetFloatValue("PlayDuration");
                // The cells follow the column order: rooms, sessions, plays, players, the two
                // total times and the two averages. 7200 seconds over 4 sessions average 1800,
                // shown as 00:30:00. A day without sessions or plays gets 00:00:00 and no division
                // by zero.
                Row(RoomSessionsDates, DayText(day->GetDateTimeValue("date")),
                    {Count(rooms ? rooms->Count() : 0), Count(sessions), Count(plays),
                     Count(users ? users->ObjectCount() : 0), DurationText(sessionTime), DurationText(playTime),
                     DurationText(sessions > 0 ? sessionTime / static_cast<double>(sessions) : 0),
                     DurationText(plays > 0 ? playTime / static_cast<double>(plays) : 0)},
                    std::make_shared<int>(i));
            }
            RoomSessionsDates->ListChanged();
            RoomSessionsDates->SelectRow(0);
        }
    }
    SetStatus("");
}

void TServerStatsForm::RoomsCreatedDatesChange()
{
    TKEZData *day = Day("RoomsCreated", RoomsCreatedDates);
    // Cleared before the test of day and reported after it, so with no day selected both lists end
    // up empty on screen as well.
    RoomsCreatedGames->Clear();
    RoomsCreatedUsers->Clear();
    if (day) {
        if (TKEZData *games = ObjectOf(day, "Games"))
            for (const std::string &key : Keys(*games)) {
                // The members of "Games" are named by game ID, with the number of rooms as their
                // value. A name that is no valid ID becomes 0.
                const int id = GameIdOf(key);
                if (FClient.getGameObject(id))
                    Row(RoomsCreatedGames, GameName(id), {Count(games->GetInt64Value(key))});
            }
        if (TKEZData *users = ObjectOf(day, "Users"))
            for (const std::string &key : Keys(*users))
                Row(RoomsCreatedUsers, key, {Count(users->GetInt64Value(key))});
    }
    RoomsCreatedGames->ListChanged();
    RoomsCreatedUsers->ListChanged();
}

void TServerStatsForm::RoomSessionsDatesChange()
{
    TKEZData *day = Day("RoomSessions", RoomSessionsDates);
    // RoomSessions is cleared here too, although its rows depend on the selected room, because the
    // old room belongs to the day just left.
    for (TZULListViewWidget *list : {RoomSessionsRooms, RoomSessionsPlayers, RoomSessionsGames, RoomSessions})
        list->Clear();
    if (day) {
        if (TKEZData *rooms = ArrayOf(day, "GameRooms"))
            for (int i = 0; i < rooms->Count(); ++i) {
                TKEZData *room = rooms->GetItem(i);
                const int id = room->GetIntValue("GameID");
                if (!FClient.getGameObject(id))
                    continue; // its number stays taken
                TKEZData *sessions = ArrayOf(room, "Sessions");
                // The row keeps the record's place in the array, not its place in the list, as
                // skipped rooms make the two differ. If the second of three rooms is skipped, the
                // rows show 1 and 3 and hold 0 and 2.
                Row(RoomSessionsRooms, std::to_string(i + 1), {GameName(id), Count(sessions ? sessions->Count() : 0)},
                    std::make_shared<int>(i));
            }
        if (TKEZData *users = ObjectOf(day, "Users"))
            for (const std::string &key : Keys(*users)) {
                // For sessions each player's member is a record of totals, unlike the plain count
                // it is in the "RoomsCreated" days.
                TKEZData *user = users->GetObjectValue(key);
                Row(RoomSessionsPlayers, key,
                    {Count(user->GetInt64Value("RoomCount")), Count(user->GetInt64Value("SessionCount")),
                     Count(user->GetInt64Value("PlayCount")), DurationText(user->GetFloatValue("SessionDuration")),
                     DurationText(user->GetFloatValue("PlayDuration"))});
            }
        if (TKEZData *games = ObjectOf(day, "Games"))
            for (const std::string &key : Keys(*games)) {
                const int id = GameIdOf(key);
                if (FClient.getGameObject(id))
                    Row(RoomSessionsGames, GameName(id), {Count(games->GetInt64Value(key))});
            }
    }
    for (TZULListViewWidget *list : {RoomSessionsPlayers, RoomSessionsGames, RoomSessions, RoomSessionsRooms})
        list->ListChanged();
    // Selecting the first room lets RoomSessionsRoomsChange list its sessions. When every room of
    // the day was skipped there is nothing to select, and the sessions list stays empty.
    if (RoomSessionsRooms->Count() > 0)
        RoomSessionsRooms->SelectRow(0);
}

void TServerStatsForm::RoomSessionsRoomsChange()
{
    // Goes down from day to room to sessions, each step accepting that the one before found
    // nothing. The room index refers to the "GameRooms" array of the day now selected, so the day
    // has to be looked up first.
    TKEZData *day = Day("RoomSessions", RoomSessionsDates);
    TKEZData *rooms = ArrayOf(day, "GameRooms");
    const int index = RowIndex(RoomSessionsRooms->SelectedItem());
    RoomSessions->Clear();
    if (rooms && index >= 0 && index < rooms->Count())
        if (TKEZData *sessions = ArrayOf(rooms->GetItem(index), "Sessions"))
            for (int i = 0; i < sessions->Count(); ++i) {
                TKEZData *session = sessions->GetItem(i);
                // These rows carry no data, since no other list depends on them.
                Row(RoomSessions, std::to_string(i + 1),
                    {session->GetStringValue("User"), Count(session->GetInt64Value("PlayCount")),
                     DurationText(session->GetFloatValue("Duration")),
                     DurationText(session->GetFloatValue("PlayDuration"))});
            }
    RoomSessions->ListChanged();
}

// Creates the window without showing it or giving it a server; the caller does both through the
// returned view.
TZULServerStatsView *TZULClientVCL::CreateServerStatsWindow()
{
    // Made without a parent, so it stands apart from the main window and frees itself on closing.
    // The form is also the context of the connection below: once it is closed and deleted, the
    // connection is gone and the form is not deleted a second time.
    auto *form = new TServerStatsForm(*this);
    // A window still open when the main window goes goes with it.
    if (TMainForm *main = TMainForm::Of(*this))
        QObject::connect(main, &QObject::destroyed, form, [form] { delete form; });
    return form;
}

} // namespace zul
