// The add-on list views of the main window's add-on page and of the add-on
// choice dialogs, and the rating and review dialogs.
#include "core/client.h"

#include "core/client_games_util.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

namespace zul {

namespace {

// Builds and updates add-on rows in named list views and runs the review and rating dialogs. A row
// made here carries a small record with the add-on's ID and its download state, taken from the
// cache markers; the full data is looked up in the game by that ID when counts or types are
// needed. Lists are changed by reading the items, editing them and setting them back, so selection
// and focus have to be restored afterwards. The dialogs ask the service first and open only when
// it answers.
std::string CategoryText(int category)
{
    static const char *const names[] = {"Mods", "Maps", "Mods & Maps", "Sounds", "Music", "Sounds & Music",
                                        "Total Conversion"};
    // Categories count from 1, the array from 0: 3 gives names[2], "Mods & Maps". Values such as 0
    // or 8 give an empty text, which SetModColumns takes as "leave the column alone".
    return category >= 1 && category <= 7 ? names[category - 1] : std::string();
}

std::string ModeText(int mode)
{
    // Other modes give an empty text, with the same meaning to SetModColumns as in CategoryText.
    return mode == 1 ? "Live" : mode == 2 ? "Test" : std::string();
}

std::string GameTypeText(TKEZData &gameMod)
{
    static const char *const names[] = {"Any MP", "Deathmatch", "Co-Op", "No MP"};
    int type = gameMod.GetIntValue("game_type");
    std::string text = type >= 1 && type <= 4 ? names[type - 1] : "";
    // Single player is added to the multiplayer kind: type 2 with the flag set reads "Deathmatch /
    // Singleplayer".
    if (gameMod.GetBoolValue("allow_singleplayer"))
        text = fmt::sprintf("%s / %s", text, "Singleplayer");
    return text;
}

// The record a list item carries; null for an item without one.
std::shared_ptr<TKEZData> ItemRecord(const TZULViewItem &item)
{
    // The pointer form of any_cast returns null for an empty item or another type, so rows without
    // a record can be asked too.
    auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&item.Object);
    return record ? *record : nullptr;
}

// Columns 1 to 6; a category or mode outside the known values keeps the
// column's text (empty for a new row).
void SetModColumns(TZULViewItem &item, TKEZData &gameMod, const TZULGame &game)
{
    // The resize keeps texts already there and adds empty ones, so an existing row can be updated
    // in place and the indexes up to 7 are valid.
    item.SubItems.resize(8);
    item.Text = gameMod.GetStringValue("name");
    // The file count is shown only for games that limit mod or map files; elsewhere the column is
    // blank.
    item.SubItems[0] = game.ModFileLimit() != 0 || game.MapFileLimit() != 0
                           ? std::to_string(gameMod.GetIntValue("file_count"))
                           : std::string();
    std::string category = CategoryText(gameMod.GetIntValue("category"));
    if (!category.empty())
        item.SubItems[1] = category;
    std::string mode = ModeText(gameMod.GetIntValue("mode"));
    if (!mode.empty())
        item.SubItems[2] = mode;
    item.SubItems[3] = gameMod.GetStringValue("added_by");
    item.SubItems[4] = GameTypeText(gameMod);
    // The rating is held in hundredths: 437 is shown as 4.37. Dividing by 100.0 rather than 100
    // keeps the fraction.
    item.SubItems[5] = fmt::sprintf("%.2f", gameMod.GetIntValue("AvgRating") / 100.0);
}

// Fills the last two columns from the row's record, not from the add-on's data, so the record has
// to be up to date before the call.
void SetStateColumns(TZULViewItem &item, const TKEZData &record)
{
    item.SubItems.resize(8);
    item.SubItems[6] = YesNo(record.GetBoolValue("downloaded"));
    item.SubItems[7] = YesNo(record.GetBoolValue("needs_update"));
}

} // namespace

// A negative index appends the row and leaves the others as they are. Otherwise the row is
// inserted there, the rows marked until now are removed and the new one takes the focus, so it can
// replace a selection.
void TZULClient::AddCustomObjectToList(TKEZData &gameMod, TZULControlsView &view, const std::string &list,
                                       const TZULGame &game, int index)
{
    std::string id = gameMod.GetStringValue("id");
    auto record = std::make_shared<TKEZData>();
    bool downloaded = CustomCacheExists(id, game.ID());
    record->SetStringValue("id", id);
    record->SetBoolValue("downloaded", downloaded);
    // An update is due only for a downloaded add-on whose recorded archive hash differs from the
    // service's. A missing hash marker reads as an empty text and so counts as a difference.
    record->SetBoolValue("needs_update", downloaded && GetCustomHash(id, game.ID()) != gameMod.GetStringValue("hash"));

    TZULViewItem item;
    SetModColumns(item, gameMod, game);
    SetStateColumns(item, *record);
    item.Object = record;

    TZULViewItems items = view.Items(list);
    if (index < 0) {
        items.push_back(std::move(item));
        view.SetItems(list, std::move(items));
        return;
    }
    // An index past the end is cut to the end, which keeps the insertion inside the list.
    size_t at = std::min(static_cast<size_t>(index), items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    // The rows marked before are taken out; the new row has the focus.
    TZULViewItems kept;
    int focused = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != at && items[i].Selected)
            continue;
        // The focus is the row's place among the kept rows. With A, marked B and C and index 2,
        // the list becomes A, B, new, C; B goes, and the new row ends at 1, not 2.
        if (i == at)
            focused = static_cast<int>(kept.size());
        kept.push_back(std::move(items[i]));
    }
    view.SetItems(list, std::move(kept));
    view.SetItemIndex(list, focused);
}

// Rewrites one row in place, ignoring an index outside the list. The download columns show what
// the row's record says now; the cache isn't asked again.
void TZULClient::UpdateCustomObjectListItem(TKEZData &gameMod, int item, TZULControlsView &view,
                                            const std::string &list, const TZULGame &game)
{
    TZULViewItems items = view.Items(list);
    if (item < 0 || static_cast<size_t>(item) >= items.size())
        return;
    TZULViewItem &row = items[static_cast<size_t>(item)];
    SetModColumns(row, gameMod, game);
    if (auto record = ItemRecord(row))
        SetStateColumns(row, *record);
    int marked = 0, markedIndex = -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Selected) {
            ++marked;
            markedIndex = static_cast<int>(i);
        }
    // Read before the items are set and put back afterwards, so the update doesn't move the focus.
    int selected = view.ItemIndex(list);
    view.SetItems(list, std::move(items));
    view.SetItemIndex(list, selected);
    // The details are refreshed only if this row alone is chosen: it is the single marked one, or
    // none is marked and it has the focus. With two or more marked rows the handler doesn't run.
    bool onlyThis = marked == 1 ? markedIndex == item : marked == 0 && selected == item;
    if (onlyThis)
        view.RunHandler(list + "SelectItem");
}

// Finds the row by the add-on's ID, from the bottom, so the last of several equal rows is
// returned, and -1 if there is none.
int TZULClient::GetGameModListItem(TZULControlsView &view, const std::string &list, TKEZData &gameMod)
{
    TZULViewItems items = view.Items(list);
    std::string id = gameMod.GetStringValue("id");
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        auto record = ItemRecord(items[static_cast<size_t>(i)]);
        if (record && record->GetStringValue("id") == id)
            return i;
    }
    return -1;
}

// Searches from the top for a record of the given game and returns the first one, or -1.
int TZULClient::GetGameCustomObjectListItem(TZULControlsView &view, const std::string &list, int gameId)
{
    TZULViewItems items = view.Items(list);
    for (size_t i = 0; i < items.size(); ++i) {
        auto record = ItemRecord(items[i]);
        if (record && record->GetIntValue("game") == gameId)
            return static_cast<int>(i);
    }
    return -1;
}

// Adds up the files of the rows in the list, whether marked or not. Object type 0 takes every
// type. Rows without a record or with an ID the game doesn't know add nothing.
int TZULClient::GetSelectedModFileCount(TZULControlsView &view, const std::string &list, int objectType,
                                        const TZULGame &game)
{
    int total = 0;
    for (const TZULViewItem &item : view.Items(list)) {
        auto record = ItemRecord(item);
        TKEZData *mod = record ? game.GetCustomObjectByID(record->GetStringValue("id")) : nullptr;
        if (mod && (objectType == 0 || mod->GetIntValue("object_type") == objectType))
            total += mod->GetIntValue("file_count");
    }
    return total;
}

// One standalone add-on in the list is enough for true; the rows' marks play no part.
bool TZULClient::GetSelectedModStandalone(TZULControlsView &view, const std::string &list, const TZULGame &game)
{
    for (const TZULViewItem &item : view.Items(list)) {
        auto record = ItemRecord(item);
        TKEZData *mod = record ? game.GetCustomObjectByID(record->GetStringValue("id")) : nullptr;
        if (mod && mod->GetBoolValue("standalone"))
            return true;
    }
    return false;
}

int TZULClient::GetSelectedObjectTypeCount(TZULControlsView &view, const std::string &list, int objectType,
                                           const TZULGame &game)
{
    TZULViewItems items = view.Items(list);
    // Type 0 is the plain row count, so rows that can't be looked up are counted here, while the
    // loop below skips them.
    if (objectType == 0)
        return static_cast<int>(items.size());
    int count = 0;
    for (const TZULViewItem &item : items) {
        auto record = ItemRecord(item);
        TKEZData *mod = record ? game.GetCustomObjectByID(record->GetStringValue("id")) : nullptr;
        if (mod && mod->GetIntValue("object_type") == objectType)
            ++count;
    }
    return count;
}

// False means the reviews couldn't be fetched. The status callback may be empty.
bool TZULClient::DisplayModReviews(TKEZData &gameMod, const std::function<void(const std::string &)> &status)
{
    if (status)
        status("Getting reviews...");
    TKEZData reviews;
    bool ok = getGameCustomObjectReviews(gameMod, reviews);
    // The status is cleared before the outcome is tested, so a failed request doesn't leave
    // "Getting reviews..." standing.
    if (status)
        status("");
    if (!ok)
        return false;
    if (std::unique_ptr<TZULModReviewsView> form = CreateModReviewsForm()) {
        ApplyGamesFormColors(*form);
        form->SetGameMod(gameMod);
        form->SetReviews(reviews);
        form->ShowModal();
    }
    return true;
}

// False means that a service call failed. Closing the dialog without sending, or having no form,
// counts as true, so the caller needn't report an error.
bool TZULClient::DisplayRateMod(TKEZData &gameMod)
{
    if (!getGameCustomObjectUserRating(gameMod))
        return false;
    std::unique_ptr<TZULModRateView> form = CreateModRateForm();
    if (!form)
        return true;
    ApplyGamesFormColors(*form);
    form->SetGameMod(gameMod);
    // Only a result of 1 sends the rating; any other way of closing the dialog drops it.
    if (form->ShowModal() != 1)
        return true;
    bool rated = gameCustomObjectRate(gameMod, form->Position("Rating"), std::string(TrimBlanks(form->Text("Comments"))));
    if (rated)
        ShowGamesMessage("Thanks for the feedback!");
    return rated;
}

} // namespace zul
