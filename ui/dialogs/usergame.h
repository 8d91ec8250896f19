// The user game dialog: adds a game to the selected profile or edits one of
// its games, with the full DOSBox, IPX wrapper and dgVoodoo2 settings. The
// client core fills it control by control; Apply and OK save it through
// TZULUserGameSave.
#pragma once

#include "core/clientviews.h"
#include "core/usergamesave.h"
#include "ui/dialogs/dosboxpages.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSlider;
class QTabWidget;

namespace zul {

class TZULClient;

class TUserGameForm : public QDialog, public TZULNamedControlsView<TZULUserGameFormView> {
    Q_OBJECT
public:
    explicit TUserGameForm(TZULClient &client, QWidget *parent = nullptr);

    // TZULUserGameFormView
    void SetDataMode(TDataMode mode) override { FDataMode = mode; }
    TDataMode DataMode() const { return FDataMode; }
    void SetUserGame(std::shared_ptr<TZULUserGame> userGame) override { FUserGame = std::move(userGame); }
    std::shared_ptr<TZULUserGame> UserGame() const override { return FUserGame; }
    void SetProperty(const std::string &name, const std::string &value) override;
    std::string Property(const std::string &name) const override;
    int ShowModal() override;

    // Ends loading, as showing the dialog does.
    void EndLoading() { FLoading = false; }
    bool Loading() const { return FLoading; }

    // Runs Apply's or OK's save; OK also closes on success (or, in edit
    // mode with nothing changed, without saving).
    bool SaveUserGame();
    void ClickApply();
    void ClickOk();

    // Message boxes: the text and its kind; confirmations answer true for
    // Yes. The default shows a Qt message box.
    std::function<bool(const std::string &msg, TZULMsgDlgType type)> OnMessage;
    // The folder and file pickers; they answer the chosen path, or empty
    // when cancelled.
    std::function<std::string(const std::string &start)> OnPickDirectory;
    std::function<std::string(const std::string &title, const std::string &filter, const std::string &start)>
        OnPickFile;
    // The main window's setup and play of the user game.
    std::function<void(const std::shared_ptr<TZULUserGame> &)> OnRunGameSetup;
    std::function<void(const std::shared_ptr<TZULUserGame> &)> OnRunGame;

    // The rate edits' key filter: true when the key is refused.
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void WireHandlers();
    void DataChange();
    bool Message(const std::string &msg, TZULMsgDlgType type);
    std::string PickDirectory(const std::string &start);

    // The handlers the core runs by name.
    void ConfigTypesChange();
    void GamesChange();
    void ApplyDOSBoxUse(bool useDOSBox, const TZULGame *game);
    void IPXLoggingClick();
    void MountCDClick();
    void dgVoodoo2EnabledClick();
    void btnDGVoodoo2ConfigClick();
    void btnDGVoodoo2UninstallClick();
    void btnSelectGamePathClick();
    void btnSelectLocalCDPathClick();
    void ResetClick(bool toProfile);
    const TZULGame *CurrentGame() const;

    TZULClient &FClient;
    bool FLoading = true;
    TDataMode FDataMode = dmNone;
    std::shared_ptr<TZULUserGame> FUserGame;
    // The DOSBox pages' rules, shared with the profile editor.
    TDOSBoxPageRules FRules;
};

} // namespace zul
