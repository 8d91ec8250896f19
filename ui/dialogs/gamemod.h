// The add-on editor: adds a game add-on to the service or edits one of the
// user's own. The rules and the upload live in TZULAddOnEditor; this form
// shows them.
#pragma once

#include "core/addonedit.h"
#include "core/clientviews.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;

namespace zul {

class TZULClient;

class TGameModForm : public QDialog, public TZULNamedControlsView<TZULControlsView> {
    Q_OBJECT
public:
    explicit TGameModForm(TZULClient &client, QWidget *parent = nullptr);

    void Setup(TDataMode mode, std::shared_ptr<TZULGame> game, TKEZData *gameMod);
    TKEZData *GameMod() const { return FEditor.GameMod(); }
    TZULAddOnEditor &Editor() { return FEditor; }
    void SetProperty(const std::string &name, const std::string &value) override;
    int ShowModal() override;

    // The buttons, also for tests.
    void SelectGameModFile(const std::string &path);
    void ClickAdd();
    void ClickRemove();
    void ClickOk();
    bool Uploading() const { return FEditor.Uploading(); }

    // Message boxes (confirmations answer true for Yes); default Qt boxes.
    std::function<bool(const std::string &msg, TZULMsgDlgType type)> OnMessage;
    // The zip picker; empty when cancelled.
    std::function<std::string()> OnPickZip;
    // The DeuSF and sound-file pickers: the entries offered and the current
    // choice; false when cancelled. The defaults show the picker dialogs.
    std::function<bool(const std::vector<std::string> &entries, std::string &file, int &method)> OnPickDeuSF;
    std::function<bool(const std::vector<std::string> &entries, std::string &file)> OnPickSoundFile;

    // Escape and Cancel; refused while the upload or the copy runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    bool Message(const std::string &msg, TZULMsgDlgType type);
    void PickDeuSFFile();
    void PickModSoundFile();
    void DataChange();
    void EditChange();

    TZULClient &FClient;
    TZULAddOnEditor FEditor;
    bool FLoading = false;
    QDialog *FProgress = nullptr;
    QLabel *FProgressLabel = nullptr;
    QProgressBar *FProgressBar = nullptr;
};

} // namespace zul
