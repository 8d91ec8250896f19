/*
 * Moves add-ons between the "AvailableMods" and "SelectedMods" lists under the game's rules and
 * sends the outcome to the service. The rows are the working state: the id in a row's record leads
 * to the game's own record, and Save builds the selection from the rows in their order.
 * SetUserGame has to come first, since it sets the game the other methods depend on and fills both
 * lists. FSelCount runs beside the selected rows for the label: ListMods counts it afresh from the
 * stored selection, and AddMod and RemoveMod adjust it.
 */
#include "core/addonselect.h"

#include "core/client.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace zul {

namespace {

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The pointer form of any_cast gives null, not an exception, when the row holds nothing or another
// type. Such a row, like one with a null record, yields an empty id.
std::string RowId(const TZULViewItem &item)
{
    auto *record = std::any_cast<std::shared_ptr<TKEZData>>(&item.Object);
    return record && *record ? (*record)->GetStringValue("id") : std::string();
}

// Takes what follows the last dot, so "a.b.wad" gives "WAD" and a name without a dot gives an
// empty text. Upper case lets limits and file names match whatever their spelling.
std::string ExtUpper(const std::string &file)
{
    size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    for (char &c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

void TZULAddOnSelection::SetUserGame(TZULControlsView &f, std::shared_ptr<TZULUserGame> userGame)
{
    FUserGame = std::move(userGame);
    FGame = FUserGame ? FUserGame->Game() : nullptr;
    f.SetCaption(fmt::sprintf("%s - Add-Ons", FGame ? FGame->Name() : std::string()));
    // Needs FGame and FUserGame already replaced, since the stored selection of the new user game
    // is looked up in the new game's records.
    ListMods(f, true);
    f.SetText("GameCustomPages", "tsCustom");
}

// What one add-on adds to FSelCount. It is the file count, except that a type 1 add-on listing no
// files still counts as 1 in a game with a ModLimit; otherwise it would take no place in the
// count.
int TZULAddOnSelection::Share(const TKEZData &mod) const
{
    int count = mod.GetIntValue("file_count");
    if (count == 0 && mod.GetIntValue("object_type") == 1 && FGame && FGame->ModLimit() > 0)
        return 1;
    return count;
}

// The row only supplies the id; the record returned is the one found through the game. It
// therefore does not hang on the row, and callers go on using it after erasing that row. A result
// other than null also proves that FGame is set and that row lies within the list, which AddMod
// and RemoveMod rely on.
TKEZData *TZULAddOnSelection::RowRecord(const TZULControlsView &f, const std::string &list, int row) const
{
    TZULViewItems items = f.Items(list);
    if (!FGame || row < 0 || static_cast<size_t>(row) >= items.size())
        return nullptr;
    return FGame->GetCustomObjectByID(RowId(items[static_cast<size_t>(row)]));
}

void TZULAddOnSelection::ListMods(TZULControlsView &f, bool fromStored)
{
    // Without a game, or with one that has neither mods nor maps, the lists, the count and the
    // label stay as they are.
    if (!FGame || (!FGame->HasMods() && !FGame->HasMaps()))
        return;
    TKEZData *mods = FGame->NeedData().GetObjectValue("Custom");
    f.SetItems("AvailableMods", {});
    // The ids to keep out of the available list, so that an add-on does not show on both sides.
    std::set<std::string> selected;
    if (fromStored) {
        f.SetItems("SelectedMods", {});
        FSelCount = 0;
        TKEZData *stored = FUserGame ? &FUserGame->Custom() : nullptr;
        for (int i = 0; stored && i < stored->Count(); ++i) {
            TKEZData *entry = stored->GetItem(i);
            std::string id = entry ? entry->GetStringValue("id") : std::string();
            // Entered before the lookup, so an id without a record in the game is remembered too,
            // though it gets no row and adds nothing to FSelCount.
            selected.insert(id);
            if (TKEZData *mod = FGame->GetCustomObjectByID(id)) {
                FClient.AddCustomObjectToList(*mod, f, "SelectedMods", *FGame, -1);
                FSelCount += Share(*mod);
            }
        }
    } else {
        // After a mere filter change the rows on screen count, not the stored selection, so
        // choices not yet saved survive. FSelCount stays as it is because the selected rows do not
        // change.
        for (const TZULViewItem &item : f.Items("SelectedMods"))
            selected.insert(RowId(item));
    }
    // For the combos tested with "> 0", row 0 and the -1 of no selection both mean no filter. The
    // ownership filter acts on row 1 alone.
    int owner = f.ItemIndex("ModsFilter"), mp = f.ItemIndex("ModsMultiplayerTypeFilter"),
        sp = f.ItemIndex("ModsSinglePlayerFilter"), dl = f.ItemIndex("ModsDownloadedFilter"),
        mode = f.ItemIndex("ModsModeFilter"), category = f.ItemIndex("CategoryFilter");
    std::string search = Lower(std::string(TrimBlanks(f.Text("SearchFilter"))));
    for (int i = 0; mods && i < mods->Count(); ++i) {
        TKEZData *mod = mods->GetItem(i);
        if (!mod)
            continue;
        std::string id = mod->GetStringValue("id");
        if (selected.count(id))
            continue;
        if (owner == 1 && !mod->GetBoolValue("is_owner"))
            continue;
        if (mp > 0 && mp != mod->GetIntValue("game_type"))
            continue;
        // Row 1 keeps the add-ons without single player and row 2 those with it. With sp = 2, an
        // add-on that does not allow it yields 1, differs and is skipped. The download filter
        // below works the same way: 1 for not in the cache, 2 for in it.
        if (sp > 0 && sp != (mod->GetBoolValue("allow_singleplayer") ? 2 : 1))
            continue;
        if (dl > 0 && dl != (FClient.CustomCacheExists(id, FGame->ID()) ? 2 : 1))
            continue;
        if (mode > 0 && mode != mod->GetIntValue("mode"))
            continue;
        if (category > 0 && category != mod->GetIntValue("category"))
            continue;
        // A search text of one character is ignored. From two on it may stand anywhere in the
        // name, without regard to case: "oo" finds "Doom".
        if (search.size() >= 2 && Lower(mod->GetStringValue("name")).find(search) == std::string::npos)
            continue;
        FClient.AddCustomObjectToList(*mod, f, "AvailableMods", *FGame, -1);
    }
    UpdateSelectedLabel(f);
}

// File limits go before the ModLimit, and the mod file limit before the map one. With FSelCount 3,
// a mod file limit of 10 and a map file limit of 5, the label reads "Selected (3 of 10 file
// limit)".
void TZULAddOnSelection::UpdateSelectedLabel(TZULControlsView &f) const
{
    if (!FGame)
        return;
    if (FGame->ModFileLimit() > 0 || FGame->MapFileLimit() > 0)
        f.SetText("SelectedModsLabel",
                  fmt::sprintf("Selected (%d of %d file limit)", FSelCount,
                               FGame->ModFileLimit() > 0 ? FGame->ModFileLimit() : FGame->MapFileLimit()));
    else if (FGame->ModLimit() > 0)
        f.SetText("SelectedModsLabel", fmt::sprintf("Selected (%d of %d modification limit)", FSelCount, FGame->ModLimit()));
    else
        f.SetText("SelectedModsLabel", "Selected");
}

// Runs every check before changing anything, so a refusal leaves both lists and FSelCount
// untouched. False can come with msg unset: for a row without a record, or when a question is
// answered with No.
bool TZULAddOnSelection::AddMod(TZULControlsView &f, int row, std::string &msg)
{
    TKEZData *a = RowRecord(f, "AvailableMods", row);
    if (!a)
        return false;
    const TZULGame &g = *FGame;
    TZULViewItems selected = f.Items("SelectedMods");
    // With "1" a single add-on fills the selection. With "2" several may be combined, but a
    // standalone one tolerates no other, whether it is the one being added or the one already
    // there.
    if (g.ModFolderDrive() == "1" && !selected.empty()) {
        msg = "You may only select one game add-on for this game.\nYou must remove all other game add-ons first.";
        return false;
    }
    if (g.ModFolderDrive() == "2") {
        if (a->GetBoolValue("standalone") && !selected.empty()) {
            msg = "You can only use this standalone game add-on by itself.\nYou must remove all other game add-ons "
                  "first.";
            return false;
        }
        if (FClient.GetSelectedModStandalone(f, "SelectedMods", g)) {
            msg = "You already have a standalone game add-on selected.\nYou must remove all other game add-ons first.";
            return false;
        }
    }
    // A clash with ACE Engine mods is a question, not a ban. It is looked for both ways: an
    // incompatible add-on joining an ACE Engine mod, and an ACE Engine mod joining incompatible
    // ones. With no Ask set, the answer counts as No.
    if (g.AllowACEEngineMods()) {
        std::string aceName;
        bool found = false, incompatible = false;
        for (const TZULViewItem &item : selected) {
            TKEZData *m = g.GetCustomObjectByID(RowId(item));
            if (!m)
                continue;
            if (m->GetBoolValue("IsACEEngineMod")) {
                found = true;
                aceName = m->GetStringValue("name");
                break;
            }
            if (!m->GetBoolValue("ACEEngineModCompatible"))
                incompatible = true;
        }
        if (found && !a->GetBoolValue("ACEEngineModCompatible")) {
            if (!Ask || !Ask(fmt::sprintf("This mod is not ACE compatible and you have already selected an ACE Engine "
                                          "mod.\n[%s]\nDo you still want to add it to the list?",
                                          aceName)))
                return false;
        } else if (a->GetBoolValue("IsACEEngineMod") && incompatible) {
            if (!Ask || !Ask("This is an ACE Engine mod and you have already selected one or more mods that are not "
                             "ACE Engine compatible.\nDo you still want to add it to the list?"))
                return false;
        }
    }
    int total = FSelCount;
    if (a->GetIntValue("object_type") == 1) {
        // Extension limits are checked over the joined files of the new add-on and the selected
        // ones. With nothing selected this branch is passed over, and a file or add-on limit of
        // the game applies instead.
        if (!g.ModFileExtensionLimits().empty() && !selected.empty()) {
            std::string files = a->GetStringValue("files");
            for (const TZULViewItem &item : selected)
                if (TKEZData *m = g.GetCustomObjectByID(RowId(item)))
                    if (!m->GetStringValue("files").empty())
                        files += (files.empty() ? "" : ",") + m->GetStringValue("files");
            std::map<std::string, int> limits, counts;
            std::vector<std::string> pairs;
            SplitText(',', g.ModFileExtensionLimits(), pairs);
            for (const std::string &p : pairs) {
                size_t eq = p.find('=');
                // The added dot makes ExtUpper accept a bare extension: "wad=1" becomes
                // limits["WAD"] = 1. A pair without "=" is dropped.
                if (eq != std::string::npos)
                    limits[ExtUpper("." + p.substr(0, eq))] = std::atoi(p.substr(eq + 1).c_str());
            }
            std::vector<std::string> list;
            if (!files.empty())
                SplitText(',', files, list);
            for (const std::string &file : list) {
                std::string ext = ExtUpper(file);
                auto it = limits.find(ext);
                // An extension that is not listed, or whose limit is 0 or no number, is unlimited.
                if (it == limits.end() || it->second <= 0)
                    continue;
                // Tested before counting, so the limit itself may be reached. With WAD limited to
                // 1, "a.wad,b.wad" counts the first file and refuses at the second.
                if (counts[ext] == it->second) {
                    msg = fmt::sprintf("Cannot exceed limit of %d %s file.", it->second, ext);
                    return false;
                }
                ++counts[ext];
            }
        } else if (g.ModFileLimit() > 0) {
            // The total is counted anew from the selected rows and not added to FSelCount. With a
            // limit of 5, three files selected and two in the new add-on, 5 passes; a third file
            // would make 6 and be refused.
            total = a->GetIntValue("file_count") + FClient.GetSelectedModFileCount(f, "SelectedMods", 1, g);
            if (total > g.ModFileLimit()) {
                msg = fmt::sprintf("Cannot exceed modification file limit of %d.", g.ModFileLimit());
                return false;
            }
        } else if (g.ModLimit() > 0) {
            total = FClient.GetSelectedObjectTypeCount(f, "SelectedMods", 1, g) + 1;
            if (total > g.ModLimit()) {
                msg = fmt::sprintf("Cannot exceed modification limit of %d.", g.ModLimit());
                return false;
            }
        }
    } else if (a->GetIntValue("object_type") == 2 && g.MapFileLimit() > 0) {
        total = a->GetIntValue("file_count") + FClient.GetSelectedModFileCount(f, "SelectedMods", 2, g);
        if (total > g.MapFileLimit()) {
            msg = fmt::sprintf("Cannot exceed user map file limit of %d.", g.MapFileLimit());
            return false;
        }
    }
    FSelCount = total;
    FClient.AddCustomObjectToList(*a, f, "SelectedMods", g, -1);
    TZULViewItems available = f.Items("AvailableMods");
    // The row number still holds, because until here only "SelectedMods" has been given a new row.
    available.erase(available.begin() + row);
    f.SetItems("AvailableMods", std::move(available));
    UpdateSelectedLabel(f);
    return true;
}

// The add-on returns to the available list without passing the filters; the next ListMods applies
// them to it.
void TZULAddOnSelection::RemoveMod(TZULControlsView &f, int row)
{
    TKEZData *m = RowRecord(f, "SelectedMods", row);
    if (!m)
        return;
    FClient.AddCustomObjectToList(*m, f, "AvailableMods", *FGame, -1);
    TZULViewItems selected = f.Items("SelectedMods");
    selected.erase(selected.begin() + row);
    f.SetItems("SelectedMods", std::move(selected));
    FSelCount -= Share(*m);
    UpdateSelectedLabel(f);
}

// Swaps the row with its neighbour and lets the selection follow. Of three rows, row 0 with +1
// becomes row 1, while row 2 with +1 would become 3 and nothing happens.
void TZULAddOnSelection::MoveSelected(TZULControlsView &f, int delta)
{
    TZULViewItems items = f.Items("SelectedMods");
    int row = f.ItemIndex("SelectedMods");
    int to = row + delta;
    if (items.size() < 2 || row < 0 || to < 0 || to >= static_cast<int>(items.size()))
        return;
    std::swap(items[static_cast<size_t>(row)], items[static_cast<size_t>(to)]);
    // The flags travel with the swapped items, so they are cleared and the index alone marks the
    // moved row.
    for (TZULViewItem &i : items)
        i.Selected = false;
    f.SetItems("SelectedMods", std::move(items));
    f.SetItemIndex("SelectedMods", to);
}

// Discards what out held. The idx values start at 1, so the first two rows get 1 and 2.
void TZULAddOnSelection::BuildSelections(const TZULControlsView &f, TKEZData &out) const
{
    out.Clear();
    int idx = 0;
    for (const TZULViewItem &item : f.Items("SelectedMods")) {
        TKEZData *entry = out.Add();
        entry->SetStringValue("id", RowId(item));
        entry->SetIntValue("idx", ++idx);
    }
}

// Without a user game it returns false and leaves error as it was.
bool TZULAddOnSelection::Save(const TZULControlsView &f, std::string &error)
{
    if (!FUserGame)
        return false;
    TKEZData selections;
    BuildSelections(f, selections);
    if (FClient.updateUserGameCustomObjects(*FUserGame, &selections))
        return true;
    error = FClient.Status().description;
    return false;
}

// The service goes first: if it refuses, caches and game list stay whole. The game's list is saved
// last so that it is written without the add-on. The dialog's rows are not touched here; ListMods
// has to refill them.
bool TZULAddOnSelection::DeleteMod(const std::string &id, std::string &error)
{
    if (!FGame)
        return false;
    if (!FClient.deleteGameCustomObject(id)) {
        error = FClient.Status().description;
        return false;
    }
    FClient.DeleteCustomCache(id, FGame->ID());
    FClient.DeleteCustomHash(id, FGame->ID());
    FClient.DeleteCustomCopied(id, FGame->ID());
    FGame->DeleteCustomObject(id);
    FClient.SaveGameCustomObjects(FGame->ID());
    return true;
}

} // namespace zul
