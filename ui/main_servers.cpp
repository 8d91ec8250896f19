// The "Servers" tab: the service's servers with their state and pings, the
// selected server's information, and the user's own dedicated servers
// (listing, start, stop, restart, statistics).
#include "ui/main.h"

#include "foundation/KEZGUIUtils.h"
#include "service/clienttypes_events.h"
#include "ui/dialogs/dialogutils.h"
#include "ui/dialogs/listviewwidget.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>

namespace zul {

namespace {

using TServerPtr = std::shared_ptr<clienttypes::TZULServer>;

TServerPtr RowServer(const TZULListItem *item)
{
    // The cast is unchecked, so a row passed here must carry a TZULServer in Data. The returned
    // pointer shares ownership, which keeps the server alive even if the row is deleted while a
    // caller still works with it. A null item gives null, so callers test just the result.
    return item ? std::static_pointer_cast<clienttypes::TZULServer>(item->Data) : nullptr;
}

// The buttons that follow the selected server, each with the menu item
// that copies it (null: none).
struct TServerControl {
    const char *Button;
    const char *MenuItem;
};
// UpdateServerControls walks this table to switch everything off and to copy button states to the
// menu. The Add, Refresh All and Ping All buttons are absent because they do not depend on a
// selected row.
constexpr TServerControl kServerControls[] = {
    {"btnRefresh", "pmiRefresh"},   {"btnPing", "pmiPing"},
    {"btnDelete", "pmiDelete"},     {"btnEdit", "pmiEdit"},
    {"btnStart", "pmiStart"},       {"btnStop", "pmiStop"},
    {"btnRestart", "pmiRestart"},   {"btnStats", "pmiViewStatistics"},
    {"btnServerInfo", nullptr},     {"btnServerCreateGameRoom", "pmiServerCreateGameRoom"},
};

// Lowercasing goes through QString so that letters outside ASCII fold too: "Ü" becomes "ü", which
// a byte-by-byte tolower on UTF-8 text would miss.
std::string Lower(const std::string &text) { return QString::fromStdString(text).toLower().toStdString(); }

} // namespace

void TMainForm::BuildServersSheet(QWidget *sheet)
{
    // The value is used as a combo box index and later cast to TServerFilter, so a stored number
    // outside the three entries is pulled in: -1 becomes 0 and 5 becomes 2.
    FCurrentServerFilter = std::clamp(FClient.Config().DefaultServerFilter, 0, 2);
    FServersCurrentColumnIndex = 0;
    FServersCurrentSortDir = sdAsc;
    // The handler casts its event without a check, so it may be paired only with a
    // TZULServerPingCompleteGUIEvent. StartServerPings and PingComplete both keep to this.
    FServerPingedHandler = Guarded([this](TKEZGUIEvent &event) {
        HandleServerPingComplete(static_cast<TZULServerPingCompleteGUIEvent &>(event).Server());
    });
    FServersPingedHandler = Guarded([this](TKEZGUIEvent &) { HandlePingAllComplete(); });

    auto *layout = new QVBoxLayout(sheet);

    // The buttons and the filter.
    auto *controls = new QWidget(sheet);
    controls->setObjectName(QStringLiteral("ServersControlPanel"));
    // Two rows, the own server's commands above the list's, so that every
    // caption shows whole at the window's smallest width.
    const TBarRows rows = AddBarRows(controls);
    QHBoxLayout *ownRow = rows.Top;
    QHBoxLayout *row = rows.Bottom;
    struct TTool {
        const char *Name, *Caption, *Hint;
        bool Enabled;
        std::function<void(QPushButton *)> Command;
    };
    // The position in the table decides the row: indexes 0 to 6 go to the upper bar, and index 7,
    // "btnRefresh", is the first in the lower one. A tool added to the own server's group must
    // raise this number.
    constexpr std::ptrdiff_t kOwnServerTools = 7; // "Add" to "Statistics"
    const TTool tools[] = {
        {"btnAdd", "Add", "Add a new server", true, [this](QPushButton *) { AddServer(); }},
        {"btnEdit", "Edit", "Edit selected server", false, [this](QPushButton *) { EditSelectedServer(); }},
        {"btnDelete", "Delete", "Delete selected server", false, [this](QPushButton *) { DeleteSelectedServer(); }},
        {"btnStart", "Start", "Start selected server", false, [this](QPushButton *) { StartSelectedServer(); }},
        {"btnStop", "Stop", "Stop selected server", false, [this](QPushButton *) { StopSelectedServer(); }},
        {"btnRestart", "Restart", "Restart selected server", false,
         [this](QPushButton *) { RestartSelectedServer(false); }},
        {"btnStats", "Statistics", "View selected server statistics", false,
         [this](QPushButton *) { ShowSelectedServerStats(); }},
        {"btnRefresh", "Refresh", "Refresh selected server", false,
         [this](QPushButton *b) {
             // The button is off for the length of the call, so a second click cannot start the
             // same work again while the first is running.
             b->setEnabled(false);
             RefreshSelectedServer();
             b->setEnabled(true);
         }},
        {"btnRefreshAll", "Refresh All", "Refresh all servers", false,
         [this](QPushButton *b) {
             b->setEnabled(false);
             RefreshServers(true);
             b->setEnabled(true);
         }},
        {"btnPing", "Ping", "Ping selected server", false,
         [this](QPushButton *b) {
             b->setEnabled(false);
             PingSelectedServer();
             b->setEnabled(true);
         }},
        {"btnPingAll", "Ping All", "Ping all servers", false,
         [this](QPushButton *b) {
             // Unlike its neighbours, this button is not switched back on here: the pings go on
             // after PingAllServers returns, and HandlePingAllComplete enables it when they are
             // done.
             b->setEnabled(false);
             PingAllServers();
         }},
        {"btnServerInfo", "Info", "View selected server information", false,
         [this](QPushButton *) { ToggleServerInfo(); }},
        {"btnServerCreateGameRoom", "Create Game Room", "Create a new game room using this server", false,
         [this](QPushButton *) { CreateGameRoomOnServer(); }},
    };
    for (const TTool &t : tools) {
        auto *b = new QPushButton(QString::fromUtf8(t.Caption), controls);
        // The SetEnabled calls and kServerControls refer to the buttons by these same strings, so
        // a name has to change in all places together.
        b->setObjectName(QString::fromUtf8(t.Name));
        b->setToolTip(QString::fromUtf8(t.Hint));
        b->setEnabled(t.Enabled);
        b->setMinimumWidth(b->sizeHint().width());
        // The command is copied into the lambda because the tools array is local and is gone by
        // the time a click arrives.
        connect(b, &QPushButton::clicked, this, [b, command = t.Command] { command(b); });
        (&t - tools < kOwnServerTools ? ownRow : row)->addWidget(b);
    }
    ownRow->addStretch(1);
    row->addStretch(1);
    auto *filterLabel = new QLabel(tr("Filter"), controls);
    filterLabel->setObjectName(QStringLiteral("ServerFilterLabel"));
    filterLabel->setEnabled(false);
    ServerFilterBox = new QComboBox(controls);
    ServerFilterBox->setObjectName(QStringLiteral("ServerFilter"));
    ServerFilterBox->addItems({tr("All Servers"), tr("Available Servers"), tr("My Servers")});
    ServerFilterBox->setCurrentIndex(FCurrentServerFilter);
    ServerFilterBox->setEnabled(false);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex. That is why setting
    // the index above loads nothing, and why SetServerFilter has to call ServerFilterChange
    // itself.
    connect(ServerFilterBox, &QComboBox::activated, this, [this](int) { ServerFilterChange(); });
    row->addWidget(filterLabel);
    row->addWidget(ServerFilterBox);
    layout->addWidget(controls);

    // One sheet, "Internet": the list and the information panel at its
    // right.
    auto *pages = new QTabWidget(sheet);
    pages->setObjectName(QStringLiteral("ServersPageControl"));
    auto *internet = new QWidget;
    internet->setObjectName(QStringLiteral("InternetSheet"));
    pages->addTab(internet, tr("Internet"));
    auto *split = new QSplitter(Qt::Horizontal, internet);
    (new QVBoxLayout(internet))->addWidget(split);
    layout->addWidget(pages, 1);

    FServerList = new TZULListViewWidget(split);
    FServerList->setObjectName(QStringLiteral("ServerList"));
    FServerList->SetColumns(
        {{"Name", 150}, {"Host", 100}, {"Network", 60}, {"Players", 60}, {"Ping (ms)", 60}, {"Location", 90}});
    // Columns count from 0, so 4 is "Ping (ms)".
    FServerList->SetColumnRightAligned(4, true);
    FServerList->SetColumnClicks(true);
    FServerList->SetImages({FImages[0], FImages[1]});
    FServerList->SetRowColors(&FClient.Config());
    // The comparison reads the current column and direction from the form on each call, so
    // changing those two fields and calling Sort is enough to reorder the list.
    FServerList->SetCompare([this](const TZULListItem &a, const TZULListItem &b) { return ServerListCompare(a, b); });
    FServerList->OnColumnClick = [this](int column) { ServerListColumnClick(column); };
    FServerList->OnSelectItem = [this](TZULListItem *item, bool selected) { ServerListSelectItem(item, selected); };

    ServerInfoPanel = new QWidget(split);
    ServerInfoPanel->setObjectName(QStringLiteral("ServerInfoPanel"));
    FServerInfo = new TZULListViewWidget(ServerInfoPanel);
    FServerInfo->setObjectName(QStringLiteral("ServerInfo"));
    FServerInfo->SetColumns({{"Item", 85}, {"Value", 100}});
    FServerInfo->UseImages = false;
    FServerInfo->SetRowColors(&FClient.Config());
    auto *infoLayout = new QVBoxLayout(ServerInfoPanel);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(FServerInfo);
    // The panel starts hidden, but selecting a row fills FServerInfo all the same, so its content
    // is ready when ToggleServerInfo shows it.
    ServerInfoPanel->hide();
    // Only the list gets a stretch factor, so extra width goes to it and the information panel
    // keeps its size when the window grows.
    split->setStretchFactor(0, 1);

    // The pop-up menus.
    pmServers = new QMenu(this);
    pmServers->setObjectName(QStringLiteral("pmServers"));
    struct TItem {
        const char *Name, *Caption;
        bool Enabled;
        std::function<void()> Command;
    };
    // An entry with a null Name stands for a separator. Most commands start disabled and follow
    // their buttons once UpdateServerControls has run.
    const TItem items[] = {
        {"pmiRefresh", "Refresh", false, [this] { RefreshSelectedServer(); }},
        {nullptr, nullptr, false, {}},
        {"pmiServerCreateGameRoom", "Create Game &Room", false, [this] { CreateGameRoomOnServer(); }},
        {nullptr, nullptr, false, {}},
        {"pmiStart", "Start", false, [this] { StartSelectedServer(); }},
        {"pmiStop", "Stop", false, [this] { StopSelectedServer(); }},
        {"pmiRestart", "Restart", false, [this] { RestartSelectedServer(false); }},
        {nullptr, nullptr, false, {}},
        {"pmiPing", "Ping", false, [this] { PingSelectedServer(); }},
        {nullptr, nullptr, false, {}},
        {"pmiAdd", "&Add", true, [this] { AddServer(); }},
        {"pmiEdit", "&Edit", false, [this] { EditSelectedServer(); }},
        {"pmiDelete", "&Delete", false, [this] { DeleteSelectedServer(); }},
        {nullptr, nullptr, false, {}},
        {"pmiViewStatistics", "View &Statistics", true, [this] { ShowSelectedServerStats(); }},
    };
    for (const TItem &i : items) {
        if (!i.Name) {
            pmServers->addSeparator();
            continue;
        }
        QAction *a = pmServers->addAction(QString::fromUtf8(i.Caption));
        a->setObjectName(QString::fromUtf8(i.Name));
        a->setEnabled(i.Enabled);
        connect(a, &QAction::triggered, this, i.Command);
    }
    pmServerInfo = new QMenu(this);
    pmServerInfo->setObjectName(QStringLiteral("pmServerInfo"));
    QAction *hide = pmServerInfo->addAction(tr("&Hide"));
    hide->setObjectName(QStringLiteral("pmiHideServerInfo"));
    connect(hide, &QAction::triggered, this, [this] { HideServerInfo(); });

    // With this policy Qt emits customContextMenuRequested for the list instead of passing the
    // request to its contextMenuEvent.
    FServerList->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(FServerList, pmServers);
    FServerInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupOnContextMenu(FServerInfo, pmServerInfo);
}

TZULListView *TMainForm::ServerList() { return FServerList; }

TZULListView *TMainForm::ServerInfo() { return FServerInfo; }

// The check on FServerList lets this be called before BuildServersSheet has created the list; the
// answer is then null, as for no selection.
TZULListItem *TMainForm::SelectedServerItem() const { return FServerList ? FServerList->SelectedItem() : nullptr; }

std::shared_ptr<clienttypes::TZULServer> TMainForm::SelectedServer() const { return RowServer(SelectedServerItem()); }

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void TMainForm::UpdateServerControls(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    // The buttons stand for the selected server: a notice about another one
    // must not enable commands for it.
    TServerPtr shown = server;
    // A notice about server B while A is selected ends up showing the state of A; with nothing
    // selected it ends in the branch below that turns everything off. A null argument turns
    // everything off without looking at the selection.
    if (shown && shown != SelectedServer())
        shown = SelectedServer();
    if (!shown) {
        for (const TServerControl &c : kServerControls) {
            SetEnabled(c.Button, false);
            if (c.MenuItem)
                SetEnabled(c.MenuItem, false);
        }
        return;
    }
    const clienttypes::TZULServer &s = *shown;
    // "Ping All" doubles as the sign that no refresh or ping round holds the buttons:
    // RefreshServers turns it off, and while it is off, Refresh and Ping stay off for a newly
    // selected server too.
    const bool pingAll = Enabled("btnPingAll");
    // Start, Stop and Restart need an own server that can be pinged and has an admin password.
    // With all three met, an online server offers Stop and Restart, an offline one just Start.
    // Without the password none of them is offered, though Edit still is.
    const bool admin = s.MyServer() && s.CanPing() && !s.AdminPassword().empty();
    SetEnabled("btnRefresh", pingAll);
    SetEnabled("btnPing", s.CanPing() && pingAll);
    SetEnabled("btnDelete", s.MyServer());
    SetEnabled("btnEdit", s.MyServer() && s.CanPing());
    SetEnabled("btnStart", admin && !s.Online());
    SetEnabled("btnStop", admin && s.Online());
    SetEnabled("btnRestart", admin && s.Online());
    SetEnabled("btnStats", s.MyServer());
    SetEnabled("btnServerInfo", true);
    SetEnabled("btnServerCreateGameRoom", s.CanCreateGameRoom());
    // The menu copies the buttons, so this loop has to come after all the button states above are
    // set.
    for (const TServerControl &c : kServerControls)
        if (c.MenuItem)
            SetEnabled(c.MenuItem, Enabled(c.Button));
}

void TMainForm::SetPingButtonsEnabled(bool enabled)
{
    for (const char *name : {"btnRefreshAll", "btnPingAll", "btnPing"})
        SetEnabled(name, enabled);
}

// isHidden reports the panel's own setting. isVisible would also be false whenever a parent is not
// showing, and the toggle would then go wrong.
void TMainForm::ToggleServerInfo() { ServerInfoPanel->setVisible(ServerInfoPanel->isHidden()); }

void TMainForm::HideServerInfo() { ServerInfoPanel->hide(); }

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

void TMainForm::ServerListSelectItem(TZULListItem *item, bool selected)
{
    // While logged out, selection changes leave the controls and the information panel as they
    // are.
    if (!FClient.LoggedIn())
        return;
    // A row losing its selection counts as no server, so the panel is emptied and the commands go
    // off; if another row is selected next, its own call fills them again.
    TServerPtr server = selected ? RowServer(item) : nullptr;
    if (server) {
        UpdateServerControls(server);
        FClient.UpdateServerInfo(*server, *FServerInfo, server->MyServer());
    } else {
        UpdateServerControls(nullptr);
        FServerInfo->Clear();
        FServerInfo->ListChanged();
    }
}

void TMainForm::ServerListColumnClick(int column)
{
    // The sort column and direction must be settled before Sort, because ServerListCompare reads
    // them while sorting.
    ListColumnClicked(column, FServersCurrentColumnIndex, FServersCurrentSortDir);
    FServerList->Sort();
}

int TMainForm::ServerListCompare(const TZULListItem &a, const TZULListItem &b) const
{
    // Every column compares as text, "Players" and "Ping (ms)" included.
    const std::string x = Lower(TZULListViewWidget::CellText(a, FServersCurrentColumnIndex));
    const std::string y = Lower(TZULListViewWidget::CellText(b, FServersCurrentColumnIndex));
    // Text order puts a ping of "100" before "20", since "1" is less than "2". Equal cells give 0
    // in both directions; otherwise descending order flips the sign.
    const int result = x == y ? 0 : (x < y ? -1 : 1);
    return FServersCurrentSortDir == sdDesc ? -result : result;
}

void TMainForm::ServerFilterChange()
{
    const int previous = FCurrentServerFilter;
    FCurrentServerFilter = ServerFilterBox->currentIndex();
    // The combo box reports a choice even when the same entry is picked again, so the list is
    // reloaded only if the index really changed.
    if (FCurrentServerFilter != previous)
        FClient.ReloadServers(FServerList, false, false, static_cast<TZULClient::TServerFilter>(FCurrentServerFilter));
}

void TMainForm::SetServerFilter(int index)
{
    {
        // Signals are blocked just for the index change, and the inner scope releases them before
        // the reload. An index out of range is clamped, so 7 selects "My Servers".
        const QSignalBlocker blocker(ServerFilterBox);
        ServerFilterBox->setCurrentIndex(std::clamp(index, 0, 2));
    }
    ServerFilterChange();
}

// ---------------------------------------------------------------------------
// Refreshing and pinging
// ---------------------------------------------------------------------------

void TMainForm::StartServerPings()
{
    // The callbacks capture copies of the handlers rather than the form, and do nothing but queue
    // events. The widgets are touched later, when HandleServerPingComplete and
    // HandlePingAllComplete receive those events.
    TKEZGUIEventHandler pinged = FServerPingedHandler;
    TKEZGUIEventHandler done = FServersPingedHandler;
    FClient.PingServers(
        FClient.Servers(), [done](TZULPingServersThread &) { QueueGUIEvent(std::make_unique<TKEZGUIEvent>(done)); },
        [pinged](TZULPingServersThread &, const std::shared_ptr<clienttypes::TZULServer> &server) {
            QueueGUIEvent(std::make_unique<TZULServerPingCompleteGUIEvent>(pinged, server));
        },
        false);
}

void TMainForm::PingComplete(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    // This joins the same route as the per-server callback in StartServerPings, so the row is
    // rewritten in HandleServerPingComplete and not here.
    QueueGUIEvent(std::make_unique<TZULServerPingCompleteGUIEvent>(FServerPingedHandler, server));
}

void TMainForm::PingAllComplete() { QueueGUIEvent(std::make_unique<TKEZGUIEvent>(FServersPingedHandler)); }

void TMainForm::HandleServerPingComplete(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    if (!server)
        return;
    // The list may have been rebuilt or filtered meanwhile: only a row that
    // still shows the server is rewritten.
    for (const auto &item : FServerList->Items)
        if (item->Data.get() == server.get()) {
            // Rows are matched by object, not by host name: if a reload has put new server objects
            // in the list, a late result for an old object finds no row and is dropped.
            FClient.UpdateServer(*server, *item);
            FServerList->ItemChanged(*item);
            return;
        }
}

void TMainForm::HandlePingAllComplete()
{
    // This ends the round begun by StartServerPings: the buttons that RefreshServers turned off
    // for "Ping All" come back here, and the "Pinging servers..." message is cleared.
    SetEnabled("btnPingAll", true);
    SetEnabled("btnRefreshAll", true);
    SetStatusPanelMessage("");
    FClient.SaveServerPings();
    FClient.SaveConfHashes();
    ServersUpdateGameRoomPings();
}

void TMainForm::ServersUpdateGameRoomPings()
{
    // The room list shows the pings of its rooms' servers.
    UpdateGameRoomPings();
}

void TMainForm::RefreshServers(bool reload)
{
    // With reload true this downloads the list, starts the pings and refreshes the game rooms.
    // With reload false it just resets the view, turns the buttons off and saves the hashes;
    // PingAllServers uses it so before starting the pings itself.
    HideServerInfo();
    // The sort goes back to the first column, ascending, as BuildServersSheet set it, and has to
    // be reset before the Sort call below.
    FServersCurrentColumnIndex = 0;
    FServersCurrentSortDir = sdAsc;
    FServerList->SelectRow(-1);
    FServerList->Sort();
    for (const char *name : {"btnRefreshAll", "btnRefresh", "btnPingAll", "btnPing"})
        SetEnabled(name, false);
    SetStatusPanelMessage("Refreshing servers...");
    // This stays false when logged out, so no pings are started and the status message is cleared
    // at the end.
    bool reloaded = false;
    if (reload && FClient.LoggedIn()) {
        // ReloadServers answers whether the service announced new servers;
        // whether the download went through is the web status.
        reloaded = FClient.ReloadServers(FServerList, true, true,
                                         static_cast<TZULClient::TServerFilter>(FCurrentServerFilter)) ||
                   FClient.Status().code == 0;
        if (reloaded) {
            SetStatusPanelMessage("Pinging servers...");
            StartServerPings();
        }
    }
    // After a successful reload the hashes are saved by HandlePingAllComplete once the pings are
    // in; the other paths save them here.
    if (!reload || !reloaded)
        FClient.SaveConfHashes();
    // After a reload these two buttons return at once, without waiting for the pings. Without one
    // they stay off until HandlePingAllComplete.
    if (reload) {
        SetEnabled("btnRefreshAll", true);
        SetEnabled("btnPingAll", true);
        // If the reload succeeded, "Pinging servers..." has to stay up until HandlePingAllComplete
        // clears it.
        if (!reloaded)
            SetStatusPanelMessage("");
        RefreshGameRooms();
    }
}

void TMainForm::PingAllServers()
{
    // This comes first because it turns the ping buttons off before the round starts, and because
    // it sets its own status message, which the next line replaces.
    RefreshServers(false);
    SetStatusPanelMessage("Pinging servers...");
    StartServerPings();
}

void TMainForm::PingSelectedServer()
{
    TZULListItem *item = SelectedServerItem();
    TServerPtr server = RowServer(item);
    if (!server)
        return;
    SetStatusPanelMessage(fmt::sprintf("Refreshing server %s...", server->Host()));
    // The client works on the row item and the information list directly; ItemChanged then tells
    // the list that this row has new content.
    FClient.PingServer(*item, FServerInfo, server->MyServer(), false);
    FServerList->ItemChanged(*item);
    SetStatusPanelMessage("");
}

void TMainForm::RefreshSelectedServer()
{
    TZULListItem *item = SelectedServerItem();
    TServerPtr server = RowServer(item);
    if (!server)
        return;
    SetStatusPanelMessage(fmt::sprintf("Refreshing server %s...", server->Host()));
    FClient.RefreshServer(*item, FServerInfo, server->MyServer());
    FServerList->ItemChanged(*item);
    // The refresh may have changed whether the server is online, which decides between Start on
    // one side and Stop and Restart on the other, so the controls are worked out again.
    UpdateServerControls(server);
    SetStatusPanelMessage("");
}

// ---------------------------------------------------------------------------
// Own servers
// ---------------------------------------------------------------------------

void TMainForm::AddServer()
{
    TZULUser *user = FClient.User();
    // Without a user, or with one who is not a SysOp, the notice is all that happens and no server
    // is added.
    if (!user || !user->IsSysOp()) {
        InfoBox("In order to add or maintain servers you will need to first install and setup a dedicated ZUL "
                "server\nand configure the server to allow for remote administration.");
        return;
    }
    FClient.AddUserServer(*FServerList);
}

void TMainForm::EditSelectedServer()
{
    TZULListItem *item = SelectedServerItem();
    TServerPtr server = RowServer(item);
    if (!server || !server->CanPing())
        return;
    // The last argument tells the client whether the server has no admin password yet. The result
    // says whether an edit was saved, and decides both the re-read and the restart question below.
    const bool updated = FClient.EditUserServer(server, item, FServerInfo, server->AdminPassword().empty());
    // A saved edit reads the server again: the row and the information
    // show what it is now.
    if (SelectedServerItem() == item) {
        if (updated) {
            FClient.UpdateServer(*server, *item);
            FClient.UpdateServerInfo(*server, *FServerInfo, true);
        }
        FServerList->ItemChanged(*item);
    }
    // Passing true skips the general restart question, which has just been answered here; the
    // questions about players and game rooms are still asked.
    if (updated && Confirm("Changes to this server won't take effect until it's restarted.\nRestart now?"))
        RestartSelectedServer(true);
}

void TMainForm::RestartSelectedServer(bool confirmed)
{
    TZULListItem *item = SelectedServerItem();
    TServerPtr server = RowServer(item);
    if (!server)
        return;
    // The server is read before any question, so that the connection and game room counts tested
    // below are current.
    FClient.RefreshServer(*item, FServerInfo, true);
    FServerList->ItemChanged(*item);
    if (!confirmed && !Confirm("Are you sure you want to restart this server?"))
        return;
    // Each question can end the restart. With 3 players and 1 game room, an unconfirmed call asks
    // three times and a confirmed one twice; an empty server asks once or not at all.
    if (server->CurrentConnections() > 0 && !Confirm("There are players connected to this server.\nAre you sure?"))
        return;
    if (server->GameRoomCount() > 0 && !Confirm("There are game rooms setup on this server.\nAre you sure?"))
        return;
    FClient.RestartUserServer(*item, FServerInfo);
    FServerList->ItemChanged(*item);
    UpdateServerControls(server);
}

// Start and Stop share this path, with the client method passed as a member pointer. A null
// question means no confirmation. Restart has its own method because it also checks players and
// game rooms.
void TMainForm::ChangeSelectedServer(const char *question, void (TZULClient::*change)(TZULListItem &, TZULListView *))
{
    TZULListItem *item = SelectedServerItem();
    TServerPtr server = RowServer(item);
    // The server is tested first, so no question appears when nothing is selected.
    if (!server || (question && !Confirm(question)))
        return;
    (FClient.*change)(*item, FServerInfo);
    FServerList->ItemChanged(*item);
    // Starting or stopping can change the online state, so the controls are worked out afresh from
    // the same server object.
    UpdateServerControls(server);
}

void TMainForm::StartSelectedServer()
{
    ChangeSelectedServer(nullptr, &TZULClient::StartUserServer);
}

void TMainForm::StopSelectedServer()
{
    ChangeSelectedServer("Are you sure you want to stop this server?", &TZULClient::StopUserServer);
}

void TMainForm::DeleteSelectedServer()
{
    TZULListItem *item = SelectedServerItem();
    if (!item || !Confirm("Are you sure you want to delete this server?"))
        return;
    FClient.DeleteUserServer(*item);
    // The row goes whatever the outcome; the next fill shows what the
    // service still lists.
    FServerList->DeleteRow(FServerList->IndexOf(item));
    // No row is left selected after the deletion, which matches the null server given to
    // UpdateServerControls below.
    FServerList->SelectRow(-1);
    UpdateServerControls(nullptr);
}

void TMainForm::ShowSelectedServerStats()
{
    // The menu's "View Statistics" item starts out enabled, before any row has been selected, so
    // the command has to cope with having no server.
    if (TServerPtr server = SelectedServer())
        FClient.ShowServerStats(server, server->MyServer());
}

void TMainForm::CreateGameRoomOnServer()
{
    // The selected server is handed on as the one to host the new room; without a selection
    // nothing opens.
    if (TServerPtr server = SelectedServer())
        FClient.ShowCreateGameRoom(nullptr, GameFilterGames(), server);
}

} // namespace zul
