// The choice of a user game's add-ons and their load order, with the add,
// edit, delete, rate, reviews and refresh of the game's add-ons. The rules
// live in TZULAddOnSelection; this form shows them.
#pragma once

#include "core/addonselect.h"
#include "core/clientviews.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace zul {

class TZULClient;

class TUserGameCustomForm : public QDialog, public TZULNamedControlsView<TZULControlsView> {
    Q_OBJECT
public:
    explicit TUserGameCustomForm(TZULClient &client, QWidget *parent = nullptr);

    void SetUserGame(std::shared_ptr<TZULUserGame> userGame);
    int ShowModal() override;

    // The lists' double clicks, the buttons and the menu, also for tests.
    void AvailableDoubleClick(int row);
    void SelectedDoubleClick(int row);
    void ShowDetails(TKEZData *gameMod);
    void ClearDetails();
    void ClickOk();
    void ClickDelete();
    void ClickRefresh();
    void ClickAdd();
    void ClickEdit();
    void RateSelected();
    void ShowReviews();
    void SortBy(int column);

    // Message boxes (confirmations answer true for Yes); default Qt boxes.
    std::function<bool(const std::string &msg, TZULMsgDlgType type)> OnMessage;
    // Opens the add-on editor (add: gameMod null); true on OK. The default
    // shows the editor dialog.
    std::function<bool(TDataMode mode, TKEZData *gameMod)> OnEditAddOn;

private:
    void BuildControls();
    bool Message(const std::string &msg, TZULMsgDlgType type);
    void SetStatus(const std::string &text);
    void SelectionChanged(const std::string &list);
    void SelectByID(const std::string &id, bool inAvailable);

    TZULClient &FClient;
    TZULAddOnSelection FSelection;
    TKEZData *FSelectedGameMod = nullptr;
    std::string FSelectedGameModID;
    int FListColumnIndex = 0;
    bool FListSortAscending = true;
};

} // namespace zul
