// The choice of a user game's add-ons: the game's available add-ons,
// filtered, and the selected ones in load order, with the game's selection
// rules and limits, and the selection sent to the service. The dialog holds
// one and passes itself as the controls ("AvailableMods", "SelectedMods",
// the filter combos, "SearchFilter", "SelectedModsLabel").
#pragma once

#include "core/clientviews.h"
#include "foundation/KEZData.h"

#include <functional>
#include <memory>
#include <string>

namespace zul {

class TZULClient;
class TZULGame;

class TZULAddOnSelection {
public:
    explicit TZULAddOnSelection(TZULClient &client) : FClient(client) {}

    void SetUserGame(TZULControlsView &f, std::shared_ptr<TZULUserGame> userGame);
    const std::shared_ptr<TZULUserGame> &UserGame() const { return FUserGame; }
    const std::shared_ptr<TZULGame> &Game() const { return FGame; }

    // Refills the available list by the filters; fromStored also refills
    // the selected list from the user game's stored selection.
    void ListMods(TZULControlsView &f, bool fromStored);
    void UpdateSelectedLabel(TZULControlsView &f) const;
    int SelectedCount() const { return FSelCount; }

    // The add-on record of a row of a list; null when none.
    TKEZData *RowRecord(const TZULControlsView &f, const std::string &list, int row) const;

    // A double click on an available row: moves it under the game's rules.
    // A refusal leaves its information text in msg; Ask puts a Yes/No
    // question (true for Yes).
    bool AddMod(TZULControlsView &f, int row, std::string &msg);
    std::function<bool(const std::string &question)> Ask;
    // A double click on a selected row.
    void RemoveMod(TZULControlsView &f, int row);
    // "/\" (-1) and "\/" (+1) on the selected row of "SelectedMods".
    void MoveSelected(TZULControlsView &f, int delta);

    // The selections record: [{"id", "idx"}] in the selected list's order.
    void BuildSelections(const TZULControlsView &f, TKEZData &out) const;
    // OK: sends the selection; false with the service's text in error.
    bool Save(const TZULControlsView &f, std::string &error);
    // Deletes one of the user's own add-ons on the service, then from the
    // caches and the game's list; false with the service's text.
    bool DeleteMod(const std::string &id, std::string &error);

private:
    int Share(const TKEZData &mod) const;

    TZULClient &FClient;
    std::shared_ptr<TZULUserGame> FUserGame;
    std::shared_ptr<TZULGame> FGame;
    int FSelCount = 0;
};

} // namespace zul
