// The dialogs of the rooms and servers that open in add or edit mode
// (TDataMode, with the games' dialogs in core/clientviews.h).
#pragma once

#include "core/clientviews.h"

#include <memory>
#include <string>
#include <vector>

namespace zul {

// The room editor.
class TZULGameRoomEditorView : public TZULView {
public:
    virtual void SetDataMode(TDataMode /*mode*/) {}
    virtual void SetGames(const std::vector<std::shared_ptr<TZULGame>> & /*games*/) {}
    virtual void SetSelectedGame(const std::shared_ptr<TZULGame> & /*game*/) {}
    virtual void SetGameRoom(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    virtual void SetServerFilter(int /*filter*/) {}
    virtual void SetCurrentServerID(const std::string & /*id*/) {}
    // Modal; true for OK.
    virtual bool Execute() { return false; }
    // After OK: the created or edited room.
    virtual std::shared_ptr<TZULGameRoom> GameRoom() const { return nullptr; }
};

// Adding or editing an own dedicated server.
class TZULUserServerView : public TZULView {
public:
    virtual void SetCaption(const std::string & /*caption*/) {}
    virtual void SetDataMode(TDataMode /*mode*/) {}
    virtual void SetUserServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    virtual void SetAdminServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    virtual void SetBackendOnly(bool /*backendOnly*/) {}
    virtual bool Execute() { return false; }
    virtual bool ServerAdded() const { return false; }
    virtual bool ServerUpdated() const { return false; }
    virtual bool CountryChanged() const { return false; }
    // After an add: the new server.
    virtual std::shared_ptr<clienttypes::TZULServer> UserServer() const { return nullptr; }
};

} // namespace zul
