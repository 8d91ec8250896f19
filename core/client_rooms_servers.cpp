// Servers: the server list through its data file, the main window's server
// list and information list, pings with their data file, the address to
// contact, the administration of the user's own servers, and the service's
// server update notices.
#include "core/client.h"
#include "core/client_rooms_text.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZSockets.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "service/zulconsts_relay.h"

#include <algorithm>
#include <fmt/printf.h>

#include <filesystem>

namespace zul {

namespace {

using TServerPtr = std::shared_ptr<clienttypes::TZULServer>;

// The cast is unchecked: it relies on rows getting their Data from AddServerToListView, which
// stores a TZULServer there. A row without Data gives null, so callers test the result.
TServerPtr ItemServer(const TZULListItem &item)
{
    return std::static_pointer_cast<clienttypes::TZULServer>(item.Data);
}

// The list item's server, read again first when it is offline; null unless
// logged in and it is then online and can be pinged.
TServerPtr OnlineListServer(TZULClient &client, TZULListItem &item, TZULListView *serverInfo, bool showId)
{
    if (!client.LoggedIn())
        return nullptr;
    TServerPtr server = ItemServer(item);
    if (!server)
        return nullptr;
    // The test after this reads the same server object again, so a refresh that fails leaves it
    // offline and the result null.
    if (!server->Online())
        client.RefreshServer(item, serverInfo, showId);
    return server->Online() && server->CanPing() ? server : nullptr;
}

// One admin exchange with the admin port at host:port (already resolved).
// errorMsg tells why it failed: the server's refusal, or that it could not be
// reached or gave no answer.
bool ServerAdminExchange(const std::string &host, int port,
                         const std::function<void(TZULServerAdminClient &)> &build, std::string &errorMsg,
                         std::string *newServerId)
{
    // RunServerCommand runs this on a worker thread and queues its report after it returns. An
    // exception escaping from here would skip that step, and the caller's done would not be
    // called.
    try {
        TZULServerAdminClient client(true);
        client.SetHost(host);
        client.SetPort(static_cast<uint16_t>(port));
        if (!client.Connect()) {
            errorMsg = fmt::sprintf("Its admin port %s:%d cannot be reached.", host, port);
            return false;
        }
        build(client);
        // Stays false unless a reply arrives and is accepted. The buffer is tested after build has
        // filled it and before anything is sent, so an incomplete request ends here with its own
        // message.
        bool ok = false;
        // A request that does not fit its buffer is not sent.
        if (client.Buffer()->Failed()) {
            errorMsg = "The request is too large to send.";
        } else if (client.Buffer()->Send(true, true) <= 0) {
            errorMsg = fmt::sprintf("The request could not be sent to %s:%d.", host, port);
        } else if (!client.WaitForResponse(kServerAdminReplyWaitMs)) {
            // The wait is held in milliseconds and the integer division drops any fraction: 2500
            // would read as 2 seconds.
            errorMsg = fmt::sprintf("It gave no answer within %d seconds.", kServerAdminReplyWaitMs / 1000);
        } else {
            ok = TZULClient::HandleAdminClientResponse(client, errorMsg);
            // The new ID is copied only after an accepted reply; on failure the caller's string
            // keeps what it held.
            if (ok && newServerId)
                *newServerId = client.ServerID();
        }
        // Once connected, the refused, unsent and unanswered cases all pass through here as well
        // as success, so none of them returns with the connection still open.
        client.Disconnect();
        return ok;
    } catch (...) {
        // No reply was read on this path, so zeros take the place of the response code and the
        // client count in choosing the text.
        errorMsg = ServerAdminReplyText(0, 0);
        return false;
    }
}

// The name a message gives a server: its name, else its host.
std::string ServerLabel(const clienttypes::TZULServer &server)
{
    return server.Name().empty() ? server.Host() : server.Name();
}

// A negative time means there is no ping result and gives an empty cell, while 0 is a real result
// and shows as "0".
std::string PingText(int ping)
{
    return ping < 0 ? std::string() : std::to_string(ping);
}

} // namespace

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

bool TZULClient::LoadServers(bool &newServers, bool clearCache)
{
    // Set first so that the caller reads a definite value even when loading fails. The parameter
    // hides the function newServers inside this method; the question to the service goes through
    // CheckForNewServers.
    newServers = false;
    if (clearCache)
        DeleteDataFile("servers");
    const bool ok = LoadDataFile("servers", [this](const std::string &fileName) { return getServers(fileName); });
    // A list loaded after its stored file was deleted is not checked for news, so newServers stays
    // false whenever clearCache is set.
    if (ok && !clearCache)
        newServers = CheckForNewServers();
    return ok;
}

// Asks for news since the time of the last servers request. The result tells only whether there
// was news: it is true even if the second load fails.
bool TZULClient::CheckForNewServers()
{
    const bool found = newServers(ServersRequestDateTime());
    if (found) {
        // Fetched once more; the fresh list is not checked again, so a
        // service that keeps reporting news cannot make this loop.
        DeleteDataFile("servers");
        LoadDataFile("servers", [this](const std::string &fileName) { return getServers(fileName); });
    }
    return found;
}

// The result tells whether new servers were found, not whether the reload worked: it is also false
// when not logged in, when loading fails, and when download is off. With download off, the list
// view is just filled again from the servers already held.
bool TZULClient::ReloadServers(TZULListView *listView, bool clearCache, bool download, TServerFilter filter)
{
    if (!LoggedIn())
        return false;
    bool found = false;
    if (download) {
        if (!LoadServers(found, clearCache)) {
            ShowMessageDlg(Status().description, mtError);
            return false;
        }
        // The ping times follow the server list they belong to. The result is ignored, so the
        // servers are still shown when the pings cannot be loaded.
        LoadDataFile("serverpings", [this](const std::string &fileName) { return getServerPings(fileName); });
    }
    // A caller without a list view of its own gets the main window's list; with no main window
    // either, the data is loaded and nothing is drawn.
    if (!listView)
        if (TZULMainView *main = MainWindow())
            listView = main->ServerList();
    if (listView)
        AddServersToListView(Servers(), *listView, filter);
    return found;
}

// The row shares ownership of the server, so the object lives at least as long as its row.
// GetServerListItem later finds the row by this same object. The view is not told of the change
// here; callers call ListChanged once they have added their rows.
void TZULClient::AddServerToListView(const std::shared_ptr<clienttypes::TZULServer> &server, TZULListView &listView)
{
    if (!server)
        return;
    TZULListItem *item = listView.Add();
    item->Data = server;
    item->SubItems.resize(5);
    UpdateServer(*server, *item);
}

void TZULClient::AddServersToListView(TZULServers &servers, TZULListView &listView, TServerFilter filter)
{
    // Clearing also drops the selection, so a refill never leaves an old index pointing at a
    // different server.
    listView.Clear();
    listView.BeginUpdate();
    {
        // Held over the count and the item reads so that the list cannot change between them, and
        // released before EndUpdate and ListChanged, so the view reacts without this lock being
        // held.
        TKEZListLock lock(servers);
        for (int i = 0; i < servers.Count(); ++i) {
            TServerPtr server = servers.Items(i);
            if (!server)
                continue;
            bool show = true;
            // Available means online with a free place: 15 of 16 connections is shown, 16 of 16 is
            // not. A filter that is neither of these two shows every server.
            if (filter == sfAvailable)
                show = server->Online() && server->CurrentConnections() < server->MaxConnections();
            else if (filter == sfYours)
                show = server->MyServer();
            if (show)
                AddServerToListView(server, listView);
        }
    }
    listView.EndUpdate();
    listView.ListChanged();
}

// Searches the main window's list only, and compares object addresses rather than IDs: another
// object with the same server ID would not match. The returned row belongs to the list, so the
// pointer is good only until that row is deleted or the list is cleared; look it up again after
// any wait.
TZULListItem *TZULClient::GetServerListItem(const clienttypes::TZULServer &server)
{
    TZULMainView *main = MainWindow();
    TZULListView *list = main ? main->ServerList() : nullptr;
    if (!list)
        return nullptr;
    for (int i = list->Count() - 1; i >= 0; --i)
        if (list->Items[static_cast<size_t>(i)]->Data.get() == &server)
            return list->Items[static_cast<size_t>(i)].get();
    return nullptr;
}

// Rewrites the row's contents but does not notify the view; callers follow with ItemChanged or
// ListChanged where a redraw is needed.
void TZULClient::UpdateServer(const clienttypes::TZULServer &server, TZULListItem &item)
{
    item.Caption = server.Name();
    // The order is that of the list's columns: host, network, connections such as "3 / 16", ping
    // and country. A new column has to be added at the matching position.
    item.SubItems = {server.Host(), server.Network(),
                     fmt::sprintf("%d / %d", server.CurrentConnections(), server.MaxConnections()),
                     PingText(server.PingTime()), server.CountryName()};
    // The image index carries the online state: 1 for online, 0 for offline.
    item.ImageIndex = server.Online() ? 1 : 0;
}

TZULListItem *TZULClient::AddInfoListItem(TZULListView &listView, const std::string &name, const std::string &value)
{
    TZULListItem *item = listView.Add();
    item->Caption = name;
    item->SubItems = {value};
    return item;
}

// Rebuilds the whole information list instead of changing single rows, so the rows can differ from
// server to server. With showId it adds the ID and the admin port, which the administration paths
// here ask for by passing true.
void TZULClient::UpdateServerInfo(const clienttypes::TZULServer &server, TZULListView &listView, bool showId)
{
    listView.Clear();
    listView.BeginUpdate();
    auto row = [&](const std::string &name, const std::string &value) { AddInfoListItem(listView, name, value); };
    if (showId)
        row("ID", server.ID());
    row("Name", server.Name());
    // The user's own servers leave this row out, so code reading this list must not count on fixed
    // row positions.
    if (!server.MyServer())
        row("SysOp", server.SysOp());
    row("Host", server.Host());
    row("Port", fmt::sprintf("%d (TCP)", server.Port()));
    row("Relay Port", fmt::sprintf("%d (%s)", server.RelayPort(), RelayTypeProtocolName(server.RelayType())));
    row("Network", server.Network());
    row("Ping Port", fmt::sprintf("%d (UDP)", server.PingPort()));
    if (showId)
        row("Admin Port", fmt::sprintf("%d (TCP)", server.AdminPort()));
    row("Local Address", server.LocalAddress());
    row("Location", server.CountryName());
    // As in the server list, a negative time gives an empty value, here without the "ms".
    row("Ping", server.PingTime() < 0 ? std::string() : fmt::sprintf("%d ms", server.PingTime()));
    row("OS", server.OSName());
    row("Max Audio Chat", server.AllowsAudioChat() ? AudioCodecText(AudioChatCodecs(), server.AudioChatCodecID(),
                                                                    server.AudioChatCodecQualityID())
                                                   : std::string("None"));
    row("Online", YesNo(server.Online()));
    row("Private", YesNo(server.IsPrivate()));
    row("Friend Private Access", YesNo(server.FriendPrivateAccess()));
    row("Player Rooms", YesNo(server.PlayerRooms()));
    row("Friend Rooms", YesNo(server.FriendRooms()));
    row("Max Players", std::to_string(server.MaxConnections()));
    row("Players", std::to_string(server.CurrentConnections()));
    // A negative room count is shown as 0.
    row("Game Rooms", std::to_string(std::max(0, server.GameRoomCount())));
    row("Last Online", DateTimeText(server.DateTimeOnline()));
    row("Last Offline", DateTimeText(server.DateTimeOffline()));
    row("Version", server.Version());
    // The versions are compared as plain text for equality, so any difference gives "Yes",
    // whichever of the two is newer.
    row("Needs Update?", YesNo(server.Version() != server.CurrentVersion()));
    listView.EndUpdate();
    listView.ListChanged();
}

void TZULClient::RefreshServer(TZULListItem &listItem, TZULListView *serverInfo, bool isUserServer)
{
    if (!LoggedIn())
        return;
    TServerPtr server = ItemServer(listItem);
    if (!server)
        return;
    // The flag picks which request fetches the server. If it fails, the row and the information
    // list stay as they were, and since nothing is returned, callers learn the outcome by testing
    // the server's state again.
    const bool ok = isUserServer ? getUserServer(server->ID()) : getServer(server->ID());
    if (!ok)
        return;
    UpdateServer(*server, listItem);
    if (serverInfo)
        UpdateServerInfo(*server, *serverInfo, isUserServer);
}

// ---------------------------------------------------------------------------
// Pings
// ---------------------------------------------------------------------------

std::string TZULClient::ResolveServerHost(const std::string &host, const std::string &localAddress)
{
    // The address is worked out only to compare it with this client's public one; the result is
    // still a host. When the two match, the server shares this client's public address and is
    // contacted through localAddress instead; otherwise host is returned unchanged, as a name if
    // it came as one.
    std::string address = TIpSocket::IsIPv4AddressValid(host) ? host : TIpSocket::LookupHostAddr(host);
    // A failed lookup gets a placeholder that is not expected to equal the public address, so host
    // is returned and the failure shows when connecting.
    if (address.empty())
        address = "0.0.0.0";
    const std::string publicAddress = RemoteAddress();
    // An empty public address means it is not known yet, and then no server is treated as local.
    if (!publicAddress.empty() && address == publicAddress)
        return localAddress;
    return host;
}

// Hands ResolveServerHost to the ping routine, so pings and admin exchanges choose the address by
// the same rule. The client may be null: the list item overload passes none, while the ping thread
// passes its own.
void TZULClient::PingServer(clienttypes::TZULServer &server, TZULServerPingClient *client, bool ignoreBad)
{
    PingZULServer(server, client, ignoreBad,
                  [this](const std::string &host, const std::string &localAddress) {
                      return ResolveServerHost(host, localAddress);
                  });
}

void TZULClient::PingServer(TZULListItem &listItem, TZULListView *serverInfo, bool showId, bool ignoreBad)
{
    TServerPtr server = OnlineListServer(*this, listItem, serverInfo, showId);
    if (!server)
        return;
    TZULMainView *main = MainWindow();
    if (main)
        main->SetStatusPanelMessage(fmt::sprintf("Pinging server \"%s\"...", server->Host()));
    // The ping runs on the calling thread, so the status text has to be set before it, and the row
    // and information list are written only once it has ended.
    PingServer(*server, nullptr, ignoreBad);
    UpdateServer(*server, listItem);
    if (serverInfo)
        UpdateServerInfo(*server, *serverInfo, showId);
    if (main) {
        main->SetStatusPanelMessage("");
        main->RefreshGameRooms();
    }
}

void TZULClient::PingServers(TZULServers &list, TZULPingServersCompleteEvent onComplete,
                             TZULServerPingCompleteEvent onPingComplete, bool ignoreBad)
{
    // Only one run at a time: a call made while one is active is dropped, and its callbacks are
    // not called.
    if (FPingServersThread && FPingServersThread->Active())
        return;
    // The finished thread object is destroyed before the next is built. Assigning alone would
    // construct the new one while the old still existed.
    FPingServersThread.reset();
    FPingServersThread = std::make_unique<TZULPingServersThread>(
        list, std::move(onComplete), std::move(onPingComplete), ignoreBad,
        [this](clienttypes::TZULServer &server, TZULServerPingClient &client, bool ignore) {
            // This runs for the thread with the client object it supplies, and it reaches back
            // into this TZULClient, which therefore has to outlive the run.
            PingServer(server, &client, ignore);
        });
}

bool TZULClient::PingingServers() const
{
    return FPingServersThread && FPingServersThread->Active();
}

// Loads the stored ping times first, so there are values to show while the new run measures all
// servers.
void TZULClient::LoadServerPings()
{
    LoadDataFile("serverpings", [this](const std::string &fileName) { return getServerPings(fileName); });
    TZULMainView *main = MainWindow();
    if (main) {
        main->SetStatusPanelMessage("Pinging servers...");
        // The buttons are switched off before the run starts; the main window hears of its end
        // through PingAllComplete.
        main->SetPingButtonsEnabled(false);
    }
    // The callbacks keep the main window as a plain pointer, so it must exist until the run ends.
    // Without a main window the servers are still pinged.
    PingServers(
        Servers(),
        [main](TZULPingServersThread &) {
            if (main)
                main->PingAllComplete();
        },
        [main](TZULPingServersThread &, const std::shared_ptr<clienttypes::TZULServer> &server) {
            if (main)
                main->PingComplete(server);
        },
        true);
}

void TZULClient::SaveServerPings()
{
    TKEZData data;
    TKEZData *items = data.GetObjectValue("Servers");
    items->Add(true);
    {
        TKEZListLock lock(Servers());
        for (int i = 0; i < Servers().Count(); ++i) {
            TServerPtr server = Servers().Items(i);
            // Only measured servers are written. For three servers that can be pinged, with times
            // 35, 0 and -1, the file gets two entries: 0 counts as a result and -1 does not.
            if (!server || !server->CanPing() || server->PingTime() < 0)
                continue;
            TKEZData *item = items->Add();
            item->SetStringValue("ID", server->ID());
            item->SetIntValue("Ping", server->PingTime());
        }
    }
    // The data is complete by now, so the file is written without holding the server list's lock.
    SaveDataFile("serverpings", data);
}

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

void TZULClient::ShowServers()
{
    if (TZULMainView *main = MainWindow())
        main->ShowPage(mpServers);
}

void TZULClient::ShowUserServers()
{
    if (TZULMainView *main = MainWindow()) {
        // The filter is set before the page is shown, so the page opens on the user's own servers.
        main->SetServerFilter(sfYours);
        main->ShowPage(mpServers);
    }
}

void TZULClient::ShowServerStats(const std::shared_ptr<clienttypes::TZULServer> &server, bool isUserServer)
{
    if (TZULServerStatsView *stats = CreateServerStatsWindow()) {
        ApplyControlColors(stats);
        stats->SetServer(server, isUserServer);
        stats->Show();
    }
}

// Adding takes two dialogs: the first picks the server that will host the new one, the second
// takes its settings. Cancelling the first, or picking nothing in it, ends the method before the
// second is created.
bool TZULClient::AddUserServer(TZULListView &listView)
{
    std::unique_ptr<TZULServerSelectView> select = CreateServerSelectDialog();
    if (!select)
        return false;
    ApplyControlColors(select.get());
    if (!select->Execute())
        return false;
    TServerPtr hosting = select->SelectedServer();
    if (!hosting)
        return false;
    std::unique_ptr<TZULUserServerView> dialog = CreateUserServerDialog();
    if (!dialog)
        return false;
    ApplyControlColors(dialog.get());
    dialog->SetCaption("Add Server");
    dialog->SetDataMode(dmAdd);
    // There is no server object yet in add mode; the dialog supplies it, and it is read back
    // through UserServer() below.
    dialog->SetUserServer(nullptr);
    dialog->SetAdminServer(hosting);
    dialog->Execute();
    // Success is taken from ServerAdded, not from how the dialog was closed.
    const bool added = dialog->ServerAdded();
    if (added && dialog->UserServer()) {
        AddServerToListView(dialog->UserServer(), listView);
        listView.ListChanged();
    }
    return added;
}

bool TZULClient::EditUserServer(const std::shared_ptr<clienttypes::TZULServer> &server, TZULListItem *listItem,
                                TZULListView *infoListView, bool backendOnly)
{
    if (!server || !server->CanPing())
        return false;
    std::unique_ptr<TZULUserServerView> dialog = CreateUserServerDialog();
    if (!dialog)
        return false;
    ApplyControlColors(dialog.get());
    dialog->SetCaption("Edit Server");
    dialog->SetDataMode(dmEdit);
    dialog->SetUserServer(server);
    dialog->SetBackendOnly(backendOnly);
    dialog->Execute();
    // A changed country is what causes a redraw here; whether the server was updated is reported
    // separately through the return value.
    if (dialog->CountryChanged()) {
        if (listItem)
            UpdateServer(*server, *listItem);
        if (infoListView)
            UpdateServerInfo(*server, *infoListView, true);
    }
    return dialog->ServerUpdated();
}

// ---------------------------------------------------------------------------
// Administration
// ---------------------------------------------------------------------------

void TZULClient::BuildServerAdminPacket(TZULServerAdminClient &client, const std::string &serverId,
                                        const std::string &adminPassword, TZULServerRequest command)
{
    // Writes the head of a request: command, password and server ID. Create and update append
    // their settings block to the same buffer afterwards, so this call must come first.
    WriteServerAdminRequest(*client.Buffer(), command, adminPassword, serverId);
}

void TZULClient::BuildServerAdminPacket(TZULServerAdminClient &client, const clienttypes::TZULServer &server,
                                        TZULServerRequest command)
{
    BuildServerAdminPacket(client, server.ID(), server.AdminPassword(), command);
}

bool TZULClient::HandleAdminClientResponse(const TZULServerAdminClient &client, std::string &errorMsg)
{
    // Cleared first, so an accepted reply leaves no text from an earlier failure behind.
    errorMsg.clear();
    if (ServerAdminReplySucceeded(client.ResponseCode()))
        return true;
    errorMsg = ServerAdminReplyText(client.ResponseCode(), client.MaxClients());
    return false;
}

bool TZULClient::RunServerAdmin(const std::string &host, const std::string &localAddress, int port,
                                const std::function<void(TZULServerAdminClient &)> &build, std::string &errorMsg,
                                std::string *newServerId)
{
    // Runs the whole exchange on the calling thread and returns only after a reply, a failure or
    // the end of the wait. RunServerCommand is the form that does not hold up the caller.
    return ServerAdminExchange(ResolveServerHost(host, localAddress), port, build, errorMsg, newServerId);
}

void TZULClient::RunServerCommand(const clienttypes::TZULServer &server, TZULServerRequest command,
                                  std::function<void(bool ok, const std::string &errorMsg)> done)
{
    // The worker gets copies of what it sends; the outcome comes back to the
    // GUI thread through the event queue.
    struct TOutcome {
        bool ok = false;
        std::string errorMsg;
    };
    // Shared by the worker, which fills it, and the report, which reads it. The worker queues the
    // report only after both fields are written, so they are never read half done.
    auto outcome = std::make_shared<TOutcome>();
    TObjectProc report = GuardedProc([outcome, done = std::move(done)] { done(outcome->ok, outcome->errorMsg); });
    // The address is resolved before the thread starts, and the worker is given finished strings
    // and numbers, so it never touches the server object, which the caller may change or release
    // meanwhile.
    const std::string host = ResolveServerHost(server.Host(), server.LocalAddress());
    const int port = server.AdminPort();
    const std::string id = server.ID(), password = server.AdminPassword();
    new TKEZObjectProcThread(
        [=] {
            outcome->ok = ServerAdminExchange(
                host, port,
                [&](TZULServerAdminClient &client) {
                    WriteServerAdminRequest(*client.Buffer(), command, password, id);
                },
                outcome->errorMsg, nullptr);
            // Queued after failures too, since ServerAdminExchange turns them into a false result
            // with a message.
            QueueGUIProc(report);
        },
        false, true);
}

// Sends the new server's settings to the admin port of adminServer, the one that will host it, and
// waits for the answer. The server object itself is changed only on success, when it receives its
// ID.
bool TZULClient::CreateUserServer(clienttypes::TZULServer &server, const clienttypes::TZULServer &adminServer,
                                  std::string &errorMsg)
{
    errorMsg.clear();
    if (!adminServer.CanPing()) {
        errorMsg = "Server cannot be created.";
        return false;
    }
    std::string newId;
    const bool ok = RunServerAdmin(
        adminServer.Host(), adminServer.LocalAddress(), adminServer.AdminPort(),
        [&](TZULServerAdminClient &client) {
            // The ID is empty because the new server has none yet, and the password is the hosting
            // server's, as that is the one answering.
            BuildServerAdminPacket(client, "", adminServer.AdminPassword(), srCreate);
            WriteServerSettingsBlock(*client.Buffer(), server, AudioChatCodecs(), false);
        },
        errorMsg, &newId);
    if (ok)
        server.SetID(newId);
    return ok;
}

bool TZULClient::UpdateUserServer(clienttypes::TZULServer &server, std::string &errorMsg)
{
    errorMsg.clear();
    if (!server.CanPing()) {
        errorMsg = "Server cannot be updated.";
        return false;
    }
    return RunServerAdmin(
        server.Host(), server.LocalAddress(), server.AdminPort(),
        [&](TZULServerAdminClient &client) {
            // Here the request goes to the server being changed, with its own ID and password; the
            // settings block is written with true where creation passes false.
            BuildServerAdminPacket(client, server, srUpdate);
            WriteServerSettingsBlock(*client.Buffer(), server, AudioChatCodecs(), true);
        },
        errorMsg, nullptr);
}

bool TZULClient::StartUserServer(clienttypes::TZULServer &server, std::string &errorMsg)
{
    // A server already online gives false without touching errorMsg, so callers must not take the
    // text as the reason. StopUserServer does the same for one already offline.
    if (server.Online())
        return false;
    return RunServerAdmin(
        server.Host(), server.LocalAddress(), server.AdminPort(),
        [&](TZULServerAdminClient &client) { BuildServerAdminPacket(client, server, srStart); }, errorMsg, nullptr);
}

bool TZULClient::StopUserServer(clienttypes::TZULServer &server, std::string &errorMsg)
{
    if (!server.Online())
        return false;
    return RunServerAdmin(
        server.Host(), server.LocalAddress(), server.AdminPort(),
        [&](TZULServerAdminClient &client) { BuildServerAdminPacket(client, server, srStop); }, errorMsg, nullptr);
}

// Covers only the exchange with the server's admin port; the overload for a list item also deletes
// the server from the service.
bool TZULClient::DeleteUserServer(clienttypes::TZULServer &server, std::string &errorMsg)
{
    return RunServerAdmin(
        server.Host(), server.LocalAddress(), server.AdminPort(),
        [&](TZULServerAdminClient &client) { BuildServerAdminPacket(client, server, srDelete); }, errorMsg, nullptr);
}

void TZULClient::SwitchUserServer(TZULListItem &listItem, TZULListView *serverInfo, bool start,
                                  std::function<void()> then)
{
    // Each early exit goes through this, so then is also called when there was nothing to switch.
    // It refers to the parameter, which is moved away when the command starts, so it must not be
    // used after that point.
    auto finish = [&then] {
        if (then)
            then();
    };
    if (!LoggedIn())
        return finish();
    TServerPtr server = ItemServer(listItem);
    if (!server)
        return finish();
    // A server in the state asked for may be stale: ask the service first.
    if (server->Online() == start)
        RefreshServer(listItem, serverInfo, true);
    // Tested again after the refresh. With start true and a server listed as online, the command
    // is sent only if the refresh shows it offline; if it is still online there is nothing to do.
    if (server->Online() == start || !server->CanPing())
        return finish();
    if (TZULMainView *main = MainWindow())
        main->SetStatusPanelMessage(
            fmt::sprintf(start ? "Starting server \"%s\"..." : "Stopping server \"%s\"...", server->Host()));
    // The exchange may wait for a silent server: the window stays usable
    // meanwhile, with the status text showing what runs.
    RunServerCommand(*server, start ? srStart : srStop,
                     [this, server, start, then = std::move(then)](bool ok, const std::string &errorMsg) {
                         if (!ok)
                             ShowMessageDlg(fmt::sprintf(start ? "Server \"%s\" could not be started.\n%s"
                                                               : "Server \"%s\" could not be stopped.\n%s",
                                                         ServerLabel(*server), errorMsg),
                                            mtError);
                         // The list may have been rebuilt meanwhile: the
                         // server's row is looked up again.
                         TZULMainView *main = MainWindow();
                         if (TZULListItem *item = GetServerListItem(*server)) {
                             // Done after a failure as well, so the row shows the state the
                             // service reports and not the one that was asked for.
                             RefreshServer(*item, main ? main->ServerInfo() : nullptr, true);
                             if (main && main->ServerList())
                                 main->ServerList()->ItemChanged(*item);
                         }
                         if (main) {
                             main->UpdateServerControls(server);
                             main->SetStatusPanelMessage("");
                             main->RefreshGameRooms();
                         }
                         // Called last, after the refresh, because RestartUserServer starts the
                         // server from here and depends on the updated online state.
                         if (then)
                             then();
                     });
}

void TZULClient::StartUserServer(TZULListItem &listItem, TZULListView *serverInfo)
{
    SwitchUserServer(listItem, serverInfo, true);
}

void TZULClient::StopUserServer(TZULListItem &listItem, TZULListView *serverInfo)
{
    SwitchUserServer(listItem, serverInfo, false);
}

void TZULClient::RestartUserServer(TZULListItem &listItem, TZULListView *serverInfo)
{
    // A server that is offline even after being read again gives null, so a restart does nothing
    // for it.
    TServerPtr server = OnlineListServer(*this, listItem, serverInfo, true);
    if (!server)
        return;
    // The start follows once the stop has ended, on the row the server has
    // then.
    SwitchUserServer(listItem, serverInfo, false, [this, server] {
        TZULMainView *main = MainWindow();
        if (TZULListItem *item = GetServerListItem(*server))
            SwitchUserServer(*item, main ? main->ServerInfo() : nullptr, true);
    });
}

void TZULClient::DeleteUserServer(TZULListItem &listItem)
{
    if (!LoggedIn())
        return;
    TServerPtr server = ItemServer(listItem);
    if (!server)
        return;
    if (TZULMainView *main = MainWindow())
        main->SetStatusPanelMessage(fmt::sprintf("Deleting server \"%s\"...", server->Host()));
    // The second half of a deletion, shared by both paths: it removes the server from the service,
    // then clears the status text and refreshes the game rooms.
    auto removeFromService = [this, server] {
        deleteUserServer(server);
        if (TZULMainView *main = MainWindow()) {
            main->SetStatusPanelMessage("");
            main->RefreshGameRooms();
        }
    };
    // Without a server to contact there is no admin exchange, and only the service's entry is
    // deleted.
    if (!server->CanPing())
        return removeFromService();
    RunServerCommand(*server, srDelete, [this, server, removeFromService](bool ok, const std::string &errorMsg) {
        if (!ok) {
            ShowMessageDlg(fmt::sprintf("Server \"%s\" could not be deleted.\n%s", ServerLabel(*server), errorMsg),
                           mtError);
            // A failed exchange does not have to end the deletion: the user may still remove the
            // entry from the service, for example when the server's machine no longer answers.
            if (!YesNoBox("There seems to be an issue remote administering this server.\nContinue deleting?"))
                return;
        }
        removeFromService();
    });
}

// ---------------------------------------------------------------------------
// Server update notices
// ---------------------------------------------------------------------------

void TZULClient::Handle_ServerUpdatedEvent(TZULServerUpdatedEvent &event)
{
    // Notices that arrive before login or during logout are dropped.
    if (!LoggedIn() || LoggingOut())
        return;
    const std::string id = event.ServerID();
    const int type = event.UpdateType();
    TKEZData &data = event.Data();
    TServerPtr server = getServerObj(id);
    // Set when the server was not known before and has just been fetched; it then has no row, and
    // the search for one is skipped.
    bool appendOnly = false;

    // This type fetches the server again whether or not it is known. The others change one field
    // of a known server from the event's own data, without a request.
    if (type == 505) {
        TServerPtr fetched;
        if (!getServer(id, fetched))
            return;
        server = fetched;
    } else if (server) {
        switch (type) {
        case 501:
            server->SetOnline(data.GetBoolValue("Online"));
            break;
        case 502:
            server->SetCurrentConnections(data.GetIntValue("ConnCount"));
            break;
        case 503:
            server->SetHost(data.GetStringValue("Host"));
            break;
        case 504: {
            TKEZListLock lock(Countries());
            // An ID that is not in the countries list leaves the server's country as it was. The
            // lock is held while the found country is being read.
            if (const TZULCountry *country = Countries().GetItemByID(data.GetIntValue("CountryID")))
                server->UpdateCountry(country->Name(), country->Code());
            break;
        }
        default:
            break;
        }
    } else {
        // An unknown server reported offline is ignored, which saves fetching it; other notices
        // about an unknown server fetch it and add a row.
        if (type == 501 && !data.GetBoolValue("Online"))
            return;
        TServerPtr fetched;
        if (!getServer(id, fetched))
            return;
        server = fetched;
        appendOnly = true;
    }
    if (!server)
        return;

    TZULMainView *main = MainWindow();
    TZULListView *list = main ? main->ServerList() : nullptr;
    if (!list)
        return;
    TZULListItem *item = appendOnly ? nullptr : GetServerListItem(*server);
    if (item) {
        UpdateServer(*server, *item);
        list->ItemChanged(*item);
        // The information list shows the selected server, so it is rebuilt only when the notice
        // concerns that row.
        if (list->SelectedItem() == item)
            if (TZULListView *info = main->ServerInfo())
                UpdateServerInfo(*server, *info, server->MyServer());
        main->UpdateServerControls(server);
    } else {
        // Reached for a newly fetched server, and also for a known one that has no row at the
        // moment.
        AddServerToListView(server, *list);
        list->ListChanged();
    }
}

} // namespace zul
