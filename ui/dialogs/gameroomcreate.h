// The game room editor: a modal dialog that creates a game room or edits
// one, with the pages "Setup", "Options" (the game's option rows) and
// "Add-Ons". The client core opens it through its room editor view; its
// rules live in TZULGameRoomEdit.
#pragma once

#include "core/clientviews_rooms.h"
#include "core/gameroomedit.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class TGameRoomAddOnsPage;
class TGameRoomOptionWidgets;
class TZULClient;

class TGameRoomCreateForm : public QDialog,
                            public TZULGameRoomEditorView,
                            public TZULNamedControlsView<TZULControlsView> {
public:
    explicit TGameRoomCreateForm(TZULClient &client, QWidget *parent = nullptr);
    ~TGameRoomCreateForm() override;

    // --- What the client core sets --------------------------------------------
    void SetDataMode(TDataMode mode) override { FEdit->SetDataMode(mode); }
    void SetGames(const std::vector<std::shared_ptr<TZULGame>> &games) override { FEdit->SetGames(games); }
    void SetSelectedGame(const std::shared_ptr<TZULGame> &game) override { FEdit->SetSelectedGame(game); }
    void SetGameRoom(const std::shared_ptr<TZULGameRoom> &room) override { FEdit->SetGameRoom(room); }
    void SetServerFilter(int filter) override { FEdit->SetServerFilter(filter); }
    void SetCurrentServerID(const std::string &id) override { FEdit->SetCurrentServerID(id); }
    bool Execute() override;
    std::shared_ptr<TZULGameRoom> GameRoom() const override { return FEdit->GameRoom(); }

    // The rules behind the controls, also for tests.
    TZULGameRoomEdit &Edit() { return *FEdit; }
    // OK: the room goes to the service; the dialog closes only when it
    // was taken.
    void ClickOk();

    // The rating menu's "&View Reviews" is an action, not a widget.
    void SetEnabled(const std::string &name, bool value) override;
    bool Enabled(const std::string &name) const override;
    void SetProperty(const std::string &name, const std::string &value) override;

    // Message boxes (questions answer true for Yes). Unset: the client's
    // message box, and a Qt question box.
    std::function<bool(const std::string &msg, TZULMsgDlgType type)> OnMessage;
    // The add-on editor (gameMod null to add); true for OK. Unset: the
    // add-on editor dialog.
    std::function<bool(TDataMode mode, TKEZData *gameMod)> OnEditAddOn;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *BuildSetupPage();
    QWidget *BuildOptionsPage();
    void ConnectSetupPage();
    void RebuildOptions();
    bool Message(const std::string &msg, TZULMsgDlgType type);
    bool EditAddOn(TDataMode mode, TKEZData *gameMod);

    TZULClient &FClient;
    TGameRoomAddOnsPage *FAddOns = nullptr;
    QWidget *FOptionsPanel = nullptr;
    std::unique_ptr<TZULGameRoomEdit> FEdit;
    std::unique_ptr<TGameRoomOptionWidgets> FOptionRows;
};

} // namespace zul
