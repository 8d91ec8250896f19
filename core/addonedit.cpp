/*
 * Drives the form for adding or editing a game add-on, and the upload that follows. Setup stores
 * the game and record and fills the view through LoadForm; handlers then move zip entries between
 * the FilesInZip and ModFiles lists, whose contents live in the view, while DataChange keeps the
 * OK button current. BuildUploadRecord must run before StartUpload, because the worker thread
 * reads the record it fills. The worker's result comes back as a queued GUI event to
 * UploadComplete, which may start a second worker to copy and unpack the zip into the local cache.
 * OnFinished reports the end of either path.
 */
#include "core/addonedit.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "foundation/KEZZipFile.h"
#include "foundation/rsamd5.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace zul {

namespace {

std::string Upper(std::string s)
{
    // std::toupper is undefined for negative values, so each char goes through unsigned char
    // first; a byte above 127 would otherwise be negative where char is signed.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The extension without its dot; "" without one.
std::string ExtOf(const std::string &entry)
{
    // A dot only counts when it comes after the last slash of either kind. "maps.v1/readme" has
    // its dot at 4 and its slash at 7, so it has no extension, while "maps/e1.wad" gives "wad". A
    // name ending in a dot also gives "".
    size_t slash = entry.find_last_of("/\\");
    size_t dot = entry.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return entry.substr(dot + 1);
}

// Orders by uppercase form. The FilesInZip list is sorted with this, and RemoveModFromList relies
// on the same order for its insertion.
bool LessNoCase(const std::string &a, const std::string &b) { return Upper(a) < Upper(b); }

// The file name without the first occurrence of its extension (with the
// dot), compared without regard to case.
std::string WithoutExtension(const std::string &name)
{
    std::string ext = ExtOf(name);
    if (ext.empty())
        return name;
    // The search runs on uppercase copies, but the cut is made in the original, so the rest keeps
    // its case: "Doom.Zip" gives "Doom". Upper changes no lengths, which keeps the positions valid
    // in both.
    std::string dotted = "." + Upper(ext);
    size_t at = Upper(name).find(dotted);
    return at == std::string::npos ? name : name.substr(0, at) + name.substr(at + dotted.size());
}

// Accepts only a text that is a whole decimal number once blanks are trimmed: "12" gives 12, while
// "" and "12x" give the fallback. Values outside the int range are clamped to its nearest end
// instead of wrapping.
int IntOr(const std::string &text, int fallback)
{
    std::string t(TrimBlanks(text));
    char *end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    return t.empty() || *end ? fallback : static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

} // namespace

TZULAddOnEditor::TZULAddOnEditor(TZULClient &client) : FClient(client) {}

// The worker bodies capture this, so the object has to outlive a running thread.
TZULAddOnEditor::~TZULAddOnEditor()
{
    if (FWorker)
        FWorker->WaitFor();
}

// Joins the list with commas and quotes an item only if it holds a comma, a quote, a blank or a
// control character; quotes inside are doubled. The items a.wad and my map.wad become a.wad,"my
// map.wad". OkEnabled compares this exact text with the stored "files" value, so a change of
// format here would make unchanged add-ons look edited.
std::string TZULAddOnEditor::DelimitedText(const std::vector<std::string> &list)
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string &s = list[i];
        // The unsigned cast keeps bytes above 127, such as those of UTF-8 text, from comparing as
        // negative and being taken for control characters.
        bool quote = s.find_first_of(",\"") != std::string::npos ||
                     std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
        if (i)
            out += ',';
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> TZULAddOnEditor::SplitCommas(const std::string &text)
{
    std::vector<std::string> out;
    SplitText(',', text, out);
    return out;
}

// Tells whether the user picks single files from the zip. Type 1 follows the game's mod setting
// and type 2 its map setting; any other type, or no game, gives false.
bool TZULAddOnEditor::ListsFiles() const
{
    if (!FGame)
        return false;
    return (FObjectType == 1 && FGame->MustSelectModFiles()) || (FObjectType == 2 && FGame->MustSelectMapFiles());
}

// Compares whole items of the game's comma-separated list, trimmed and without regard to case, so
// blanks after the commas do no harm. A blank list matches nothing.
bool TZULAddOnEditor::IsModFileExtension(const std::string &ext) const
{
    if (!FGame || TrimBlanks(FGame->ModFileExtensions()).empty())
        return false;
    for (const std::string &item : SplitCommas(FGame->ModFileExtensions()))
        if (SameTextAscii(TrimBlanks(item), ext))
            return true;
    return false;
}

// Decides which zip entries are offered at all. An entry without an extension is never offered.
// The game's own extension depends on the object type, but the ModFileExtensions list and the DEH
// rule apply to maps as well as mods.
bool TZULAddOnEditor::IsSelectable(const std::string &entry) const
{
    if (!FGame)
        return false;
    std::string ext = ExtOf(entry);
    if (ext.empty())
        return false;
    const std::string &own = FObjectType == 1 ? FGame->ModFileExtension() : FGame->MapFileExtension();
    return (!own.empty() && SameTextAscii(ext, own)) || IsModFileExtension(ext) ||
           (FGame->AllowDeHacked() && SameTextAscii(ext, "DEH"));
}

std::vector<std::string> TZULAddOnEditor::Texts(const TZULControlsView &f, const std::string &list) const
{
    std::vector<std::string> out;
    for (const TZULViewItem &item : f.Items(list))
        out.push_back(item.Text);
    return out;
}

// Replaces the whole list, leaving the other two fields of each item empty. Callers read the list
// with Texts, change the copy and write it back here.
void TZULAddOnEditor::SetTexts(TZULControlsView &f, const std::string &list, const std::vector<std::string> &texts) const
{
    TZULViewItems items;
    for (const std::string &t : texts)
        items.push_back({t, {}, {}});
    f.SetItems(list, std::move(items));
}

// Gives "" when nothing is selected or the index is past the end, so callers can test for an empty
// string alone.
std::string TZULAddOnEditor::SelectedEntry(const TZULControlsView &f, const std::string &list) const
{
    TZULViewItems items = f.Items(list);
    int i = f.ItemIndex(list);
    return i >= 0 && static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)].Text : std::string();
}

// Selects the first entry that matches without regard to case. Without a match the selection stays
// as it was.
void TZULAddOnEditor::SelectEntry(TZULControlsView &f, const std::string &list, const std::string &entry) const
{
    std::vector<std::string> texts = Texts(f, list);
    for (size_t i = 0; i < texts.size(); ++i)
        if (SameTextAscii(texts[i], entry)) {
            f.SetItemIndex(list, static_cast<int>(i));
            return;
        }
}

// Path of the local copy of this add-on's zip, or "" without a game, a record or a usable name.
// The file itself may not exist, so LoadForm checks for that.
std::string TZULAddOnEditor::CachedZip() const
{
    if (!FGame || !FGameMod)
        return {};
    std::string name = FGameMod->GetStringValue("filename");
    // The record comes from the service: only a plain file name is used.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        return {};
    return FClient.GetGameCustomPath(FGame->ID()) + name;
}

// Starts a session on the form. The object type must be settled before LoadForm, which picks the
// page and labels by it, and the DeHackEd and DeuSF state must be cleared first, because LoadForm
// adds to the count. The game is shared, while the record is held as a plain pointer and has to
// stay alive as long as the editor uses it.
void TZULAddOnEditor::Setup(TZULControlsView &f, TDataMode mode, std::shared_ptr<TZULGame> game, TKEZData *gameMod)
{
    FLoading = true;
    FDataMode = mode;
    FGame = std::move(game);
    FGameMod = gameMod;
    // A stored record dictates its own type. Without one the editor starts with mods (1), or with
    // maps (2) when the game has maps and no mods.
    if (gameMod)
        FObjectType = gameMod->GetIntValue("object_type");
    else
        FObjectType = FGame && FGame->HasMaps() && !FGame->HasMods() ? 2 : 1;
    FDeHackedCount = 0;
    FRequiresDeHacked = false;
    FRequiresDeuSF = false;
    // -1 stands for no DeuSF method, since 0 is a valid one; the checks elsewhere test for >= 0.
    FDeuSFMethod = -1;
    FDeuSFFilename.clear();
    FDeuSFCount = 0;
    FModSoundFile.clear();
    LoadForm(f);
    FLoading = false;
    // The OK state depends on the whole form, so it is worked out once, after everything has been
    // loaded.
    DataChange(f);
}

// Fills the view from the game and, when editing, from the record. Add mode runs this again each
// time the object type changes, so every part that depends on the type has to be set in both
// directions, as the switches below are.
void TZULAddOnEditor::LoadForm(TZULControlsView &f)
{
    if (!FGame)
        return;
    const TZULGame &g = *FGame;
    bool mod = FObjectType == 1;
    // 1. The page.
    if (ListsFiles()) {
        f.SetText("ModSetup", "tsSelectFiles");
    } else if (mod && g.MustSetModFolder()) {
        f.SetText("ModSetup", "tsModFolder");
        f.SetText("ModFolderLabel", g.ModFolderIsExtensionName() ? "Extension Name" : "Folder Name");
        // The view always gets a number here; a game limit below 1 is passed on as 0.
        f.SetProperty("ModFolderNameMaxLength", std::to_string(g.ModFolderNameLimit() >= 1 ? g.ModFolderNameLimit() : 0));
        if (g.ModFolderDrive() == "1") {
            f.SetProperty("ModFolderNameReadOnly", "1");
            f.SetText("ModFolderDescLabel", "All files will be extracted to a folder with the same name as the zip "
                                            "archive.  This folder will be mounted as an overlay.");
        }
    } else {
        f.SetText("ModSetup", "");
    }
    // 2. Labels and extension limits.
    FExtLimits.clear();
    if (mod) {
        f.SetText("ModFilesLabel", g.ModFileLimit() >= 1 ? fmt::sprintf("Files (%d file limit)", g.ModFileLimit()) : "Files");
        if (g.MustSelectModFiles()) {
            if (!g.ModFileExtension().empty())
                f.SetText("FilesLabel", fmt::sprintf("Files [%s]", g.ModFileExtension() + (g.AllowDeHacked() ? ",DEH" : "")));
            else if (!g.ModFileExtensions().empty())
                f.SetText("FilesLabel", fmt::sprintf("Files [%s]", g.ModFileExtensions()));
        }
        if (!g.ModFileExtensionLimits().empty())
            for (const std::string &pair : SplitCommas(g.ModFileExtensionLimits())) {
                // "WAD=2,PK3" becomes the pairs ("WAD", "2") and ("PK3", ""). An empty value is
                // later read as 0 by IntOr, which means no limit for that extension. Keys are
                // stored in uppercase because ExtensionLimitAllows compares them exactly.
                size_t eq = pair.find('=');
                FExtLimits.emplace_back(Upper(pair.substr(0, eq)), eq == std::string::npos ? "" : pair.substr(eq + 1));
            }
    } else {
        f.SetText("ModFilesLabel", g.MapFileLimit() >= 1 ? fmt::sprintf("Files (%d file limit)", g.MapFileLimit()) : "Files");
        if (g.MustSelectMapFiles() && !g.MapFileExtension().empty())
            f.SetText("FilesLabel", fmt::sprintf("Files [%s]", g.MapFileExtension()));
    }
    // 3. The cached zip's entries not yet chosen.
    if (FDataMode == dmEdit && ListsFiles()) {
        std::string zip = CachedZip();
        std::error_code ec;
        if (!zip.empty() && std::filesystem::exists(zip, ec)) {
            std::vector<std::string> entries;
            std::string files = Upper(FGameMod->GetStringValue("files"));
            try {
                TKEZZipFile z;
                z.Open(zip);
                for (const std::string &e : z.FileNames())
                    if (IsSelectable(e) && files.find(Upper(e)) == std::string::npos)
                        entries.push_back(e);
            } catch (const std::exception &) {
                // A zip that cannot be read does not stop the form from opening; entries gathered
                // before the failure are dropped and the list is shown empty.
                entries.clear();
            }
            std::sort(entries.begin(), entries.end(), LessNoCase);
            SetTexts(f, "FilesInZip", entries);
        }
    }
    // 4. Switches.
    f.SetEnabled("RequiresExeHack", g.HasModExeHack());
    bool selectMods = mod && g.MustSelectModFiles();
    f.SetVisible("DeuSFBtn", selectMods);
    f.SetVisible("ModSoundFileBtn", selectMods);
    bool standalone = selectMods && g.ModFolderDrive() == "2";
    f.SetVisible("Standalone", standalone);
    f.SetEnabled("Standalone", standalone);
    bool ace = mod && g.AllowACEEngineMods();
    // Unchecking matters as well as hiding: OkEnabled and BuildUploadRecord read the checked state
    // whether or not the box is visible.
    for (const char *n : {"ACEEngineMod", "ACEEngineModCompatible"}) {
        f.SetVisible(n, ace);
        f.SetEnabled(n, ace);
        if (!ace)
            f.SetChecked(n, false);
    }
    // The type can be chosen only while adding, and only if the game offers both kinds.
    f.SetEnabled("CustomObjectType", FDataMode == dmAdd && g.HasMods() && g.HasMaps());
    f.SetEnabled("CustomObjectCategory", g.HasMods());
    // 5. and 6.
    if (FDataMode == dmAdd) {
        f.SetCaption(fmt::sprintf("Add Game Add-On - [%s]", g.Name()));
        if (g.HasMaps() && !g.HasMods()) {
            f.SetItemIndex("CustomObjectType", 1);
            f.SetItemIndex("CustomObjectCategory", 1);
        }
        // The rest comes from a stored record, which an add does not have yet.
        return;
    }
    if (FDataMode != dmEdit || !FGameMod)
        return;
    TKEZData &m = *FGameMod;
    f.SetCaption(fmt::sprintf("Edit Game Add-On - [%s]", g.Name()));
    // The service numbers these fields from 1 and the list boxes from 0, hence the -1 here and the
    // +1 in BuildUploadRecord.
    f.SetItemIndex("CustomObjectType", m.GetIntValue("object_type") - 1);
    f.SetItemIndex("CustomObjectCategory", m.GetIntValue("category") - 1);
    // Reads the type back from the box just set. For maps it also fixes the category, so it has to
    // follow the category line above. In edit mode it does not call LoadForm, so there is no
    // recursion.
    ApplyObjectType(f);
    f.SetItemIndex("ModMode", m.GetIntValue("mode") - 1);
    f.SetText("ModName", m.GetStringValue("name"));
    f.SetText("Description", m.GetStringValue("description"));
    f.SetItemIndex("GameType", m.GetIntValue("game_type") - 1);
    f.SetChecked("AllowSinglePlayer", m.GetBoolValue("allow_singleplayer"));
    f.SetText("OriginalAuthor", m.GetStringValue("author"));
    FRequiresDeHacked = g.AllowDeHacked() && m.GetBoolValue("requires_dehacked");
    FRequiresDeuSF = g.AllowDeuSF() && m.GetBoolValue("requires_deusf");
    FDeuSFMethod = m.GetIntValue("deusfmethod");
    // With method 0 the DeuSF file counts as one more file in the uploaded fileCount; SetDeuSF
    // keeps to the same rule.
    if (FDeuSFMethod == 0)
        FDeuSFCount = 1;
    FDeuSFFilename = m.GetStringValue("deusffilename");
    if (g.AllowDeuSF() && !FDeuSFFilename.empty() && FDeuSFMethod >= 0) {
        // Selecting the entry and then running the click handler brings the buttons in line with
        // the stored choice, as if the user had clicked it.
        SelectEntry(f, "FilesInZip", FDeuSFFilename);
        FilesInZipClick(f);
    }
    FModSoundFile = m.GetStringValue("modsoundfile");
    if (g.ModAllowSoundFile() && !FModSoundFile.empty()) {
        SelectEntry(f, "FilesInZip", FModSoundFile);
        FilesInZipClick(f);
    }
    if (ListsFiles()) {
        std::vector<std::string> files = SplitCommas(m.GetStringValue("files"));
        // The chosen files keep their stored order. The loop below counts the DEH files among
        // them, so that they can be left out of the file limits later.
        SetTexts(f, "ModFiles", files);
        if (g.AllowDeHacked())
            for (const std::string &file : files)
                if (SameTextAscii(ExtOf(file), "DEH")) {
                    FRequiresDeHacked = true;
                    ++FDeHackedCount;
                }
    } else if (mod && g.MustSetModFolder()) {
        // For folder mods the record keeps the folder name in "files"; OkEnabled compares against
        // the same field.
        f.SetText("ModFolderName", m.GetStringValue("files"));
    }
    if (mod && g.ModFolderDrive() == "2") {
        f.SetChecked("Standalone", m.GetBoolValue("standalone"));
        // The folder name of a standalone mod is derived from its zip: a stored "Hell.zip" shows
        // "Hell". BuildUploadRecord derives it again before an upload.
        f.SetText("ModFolderName", f.Checked("Standalone") ? WithoutExtension(m.GetStringValue("filename")) : "");
    }
    f.SetChecked("RequiresExeHack", g.HasModExeHack() && m.GetBoolValue("requires_exe_hack"));
    f.SetChecked("ACEEngineMod", f.Visible("ACEEngineMod") && m.GetBoolValue("IsACEEngineMod"));
    f.SetChecked("ACEEngineModCompatible", f.Visible("ACEEngineMod") && m.GetBoolValue("ACEEngineModCompatible"));
}

// Takes the type from the list box, whose index 0 is a mod and 1 a map. The new type must be
// stored before LoadForm runs, as the page, labels and limits follow from it. Maps have a fixed
// category, so that box is set and then locked.
void TZULAddOnEditor::ApplyObjectType(TZULControlsView &f)
{
    FObjectType = f.ItemIndex("CustomObjectType") + 1;
    // FLoading keeps a change made during a load from starting another load.
    if (FDataMode == dmAdd && !FLoading) {
        FLoading = true;
        LoadForm(f);
        FLoading = false;
    }
    if (FObjectType == 2)
        f.SetItemIndex("CustomObjectCategory", 1);
    f.SetEnabled("CustomObjectCategory", FObjectType == 1);
}

// Takes a newly picked zip. Its entries are split between the two lists, or, where the folder
// takes the archive's name, the folder name is filled in. False with a text in error means the zip
// could not be read; both lists are then empty and the form's file name is unchanged.
bool TZULAddOnEditor::ZipChosen(TZULControlsView &f, const std::string &path, std::string &error)
{
    // This hash shows whether the file differs from the stored one: OkEnabled, UploadUpdate and
    // UploadComplete all use it.
    if (FDataMode == dmEdit)
        FCurFileHash = MD5FileHex(path);
    if (ListsFiles()) {
        SetTexts(f, "FilesInZip", {});
        SetTexts(f, "ModFiles", {});
        std::vector<std::string> available, chosen = {};
        try {
            TKEZZipFile z;
            z.Open(path);
            std::string files = FGameMod ? FGameMod->GetStringValue("files") : std::string();
            for (const std::string &e : z.FileNames()) {
                if (!IsSelectable(e))
                    continue;
                // When editing, files the record already names are chosen again from the new zip,
                // so a plain update of the archive needs no new selection. When adding, everything
                // starts as available.
                if (FDataMode == dmEdit && files.find(e) != std::string::npos)
                    chosen.push_back(e);
                else
                    available.push_back(e);
            }
        } catch (const std::exception &e) {
            error = e.what();
            return false;
        }
        std::sort(available.begin(), available.end(), LessNoCase);
        SetTexts(f, "FilesInZip", available);
        SetTexts(f, "ModFiles", chosen);
    } else if (FGame && FGame->MustSetModFolder() && FGame->ModFolderDrive() == "1") {
        f.SetText("ModFolderName", WithoutExtension(std::filesystem::path(path).filename().string()));
    }
    // The path must be in the view before DataChange, since OkEnabled reads it from there.
    f.SetText("ModFilename", path);
    DataChange(f);
    return true;
}

// Moves one entry from FilesInZip to the end of ModFiles. The index must be a valid position in
// FilesInZip; it is not checked here. Limits are the caller's concern.
void TZULAddOnEditor::Move(TZULControlsView &f, int index)
{
    std::vector<std::string> available = Texts(f, "FilesInZip"), chosen = Texts(f, "ModFiles");
    chosen.push_back(available[static_cast<size_t>(index)]);
    available.erase(available.begin() + index);
    SetTexts(f, "FilesInZip", available);
    SetTexts(f, "ModFiles", chosen);
    // Both buttons act on the entry selected in FilesInZip, which has just left that list, so they
    // stay off until the next click.
    f.SetEnabled("DeuSFBtn", false);
    f.SetEnabled("ModSoundFileBtn", false);
    DataChange(f);
}

// Compares the chosen files of one extension with that extension's limit. With "WAD=2" and one WAD
// chosen, 1 < 2 allows another; with two chosen it refuses. An extension without a limit, or with
// 0, is always allowed. limitOut, if given, is set in either case.
bool TZULAddOnEditor::ExtensionLimitAllows(const TZULControlsView &f, const std::string &entry, int *limitOut) const
{
    std::string ext = Upper(ExtOf(entry));
    int limit = 0;
    for (const auto &[key, value] : FExtLimits)
        if (key == ext) {
            limit = IntOr(value, 0);
            break;
        }
    if (limitOut)
        *limitOut = limit;
    if (limit == 0)
        return true;
    int count = 0;
    for (const std::string &file : Texts(f, "ModFiles"))
        if (SameTextAscii(ExtOf(file), ext))
            ++count;
    return count < limit;
}

// Tries to choose the selected entry. The order of the tests matters: the DeuSF and sound files
// are recognised first and stay in FilesInZip, with the result telling the caller which one was
// hit; DEH files come next and bypass the limits; only then are the limits applied. msg is set
// only with arRefused.
TZULAddOnEditor::TAddResult TZULAddOnEditor::AddModToList(TZULControlsView &f, std::string &msg)
{
    int index = f.ItemIndex("FilesInZip");
    if (!FGame || index < 0)
        return arNone;
    std::string entry = SelectedEntry(f, "FilesInZip");
    const TZULGame &g = *FGame;
    if (g.AllowDeuSF() && !FDeuSFFilename.empty() && FDeuSFMethod >= 0) {
        if (SameTextAscii(entry, FDeuSFFilename))
            return arPickDeuSF;
    } else if (g.ModAllowSoundFile() && !FModSoundFile.empty() && SameTextAscii(entry, FModSoundFile)) {
        return arPickSoundFile;
    }
    if (g.AllowDeHacked() && SameTextAscii(ExtOf(entry), "DEH")) {
        FRequiresDeHacked = true;
        ++FDeHackedCount;
        Move(f, index);
        return arMoved;
    }
    bool mod = FObjectType == 1;
    bool extLimits = mod && !FExtLimits.empty();
    if (extLimits && ExtensionLimitAllows(f, entry)) {
        Move(f, index);
        return arMoved;
    }
    int fileLimit = mod ? g.ModFileLimit() : g.MapFileLimit();
    // Without extension limits, a file limit of 0 means there is no limit.
    if (!extLimits && fileLimit == 0) {
        Move(f, index);
        return arMoved;
    }
    // DEH files do not use up the limit. With a limit of 2 and the files a.wad and x.deh chosen, 2
    // - 1 = 1 is below 2, so one more fits.
    int chosen = static_cast<int>(f.Items("ModFiles").size()) - FDeHackedCount;
    if (chosen < fileLimit) {
        Move(f, index);
        return arMoved;
    }
    if (extLimits) {
        int limit = 0;
        // Called again only to fetch the number for the message.
        ExtensionLimitAllows(f, entry, &limit);
        msg = fmt::sprintf("Cannot exceed limit of %d %s file.", limit, Upper(ExtOf(entry)));
    } else {
        msg = fmt::sprintf("Cannot exceed file limit of %d.", fileLimit);
    }
    return arRefused;
}

void TZULAddOnEditor::RemoveModFromList(TZULControlsView &f)
{
    int index = f.ItemIndex("ModFiles");
    if (index < 0)
        return;
    std::vector<std::string> available = Texts(f, "FilesInZip"), chosen = Texts(f, "ModFiles");
    std::string file = chosen[static_cast<size_t>(index)];
    if (FGame && FGame->AllowDeHacked() && SameTextAscii(ExtOf(file), "DEH")) {
        // DeHackEd stays required until the last DEH file is removed; the count then stops at 0.
        if (FDeHackedCount == 1)
            FRequiresDeHacked = false;
        FDeHackedCount = std::max(0, FDeHackedCount - 1);
    }
    // upper_bound needs a sorted list. It is one because LoadForm and ZipChosen sort with
    // LessNoCase and Move only erases, so the file returns to its alphabetical place.
    available.insert(std::upper_bound(available.begin(), available.end(), file, LessNoCase), file);
    chosen.erase(chosen.begin() + index);
    SetTexts(f, "FilesInZip", available);
    SetTexts(f, "ModFiles", chosen);
    DataChange(f);
}

// Swaps the selected file with the one delta places away; a move past either end is ignored. The
// order is part of the data, as BuildUploadRecord writes the files in list order.
void TZULAddOnEditor::MoveModFile(TZULControlsView &f, int delta)
{
    std::vector<std::string> chosen = Texts(f, "ModFiles");
    int index = f.ItemIndex("ModFiles");
    int to = index + delta;
    if (chosen.size() < 2 || index < 0 || to < 0 || to >= static_cast<int>(chosen.size()))
        return;
    std::swap(chosen[static_cast<size_t>(index)], chosen[static_cast<size_t>(to)]);
    SetTexts(f, "ModFiles", chosen);
    // Keeps the moved file selected, so that repeated calls carry it further.
    f.SetItemIndex("ModFiles", to);
}

void TZULAddOnEditor::FilesInZipClick(TZULControlsView &f)
{
    std::string entry = SelectedEntry(f, "FilesInZip");
    if (entry.empty() || !FGame) {
        f.SetEnabled("DeuSFBtn", false);
        f.SetEnabled("ModSoundFileBtn", false);
        return;
    }
    std::string ext = ExtOf(entry);
    // DeuSF is tested first, so for a game that also allows a sound file only the DeuSF button is
    // updated.
    if (FGame->AllowDeuSF()) {
        f.SetEnabled("DeuSFBtn", SameTextAscii(ext, "WAD"));
    } else if (FGame->ModAllowSoundFile()) {
        f.SetEnabled("ModSoundFileBtn", SameTextAscii(ext, FGame->ModSoundFileExt()));
    } else {
        f.SetEnabled("DeuSFBtn", false);
        f.SetEnabled("ModSoundFileBtn", false);
    }
}

void TZULAddOnEditor::ModFilesClick(TZULControlsView &f)
{
    f.SetEnabled("DeuSFBtn", false);
    f.SetEnabled("ModSoundFileBtn", false);
}

std::vector<std::string> TZULAddOnEditor::DeuSFCandidates(const TZULControlsView &f) const
{
    std::vector<std::string> out;
    for (const std::string &e : Texts(f, "FilesInZip"))
        if (SameTextAscii(ExtOf(e), "WAD"))
            out.push_back(e);
    return out;
}

std::vector<std::string> TZULAddOnEditor::SoundFileCandidates(const TZULControlsView &f) const
{
    std::vector<std::string> out;
    for (const std::string &e : Texts(f, "FilesInZip"))
        if (FGame && SameTextAscii(ExtOf(e), FGame->ModSoundFileExt()))
            out.push_back(e);
    return out;
}

// An empty filename or a negative method drops the requirement. There is no view here, so the OK
// button follows at the next DataChange.
void TZULAddOnEditor::SetDeuSF(const std::string &filename, int method)
{
    FRequiresDeuSF = !filename.empty() && method >= 0;
    FDeuSFMethod = method;
    FDeuSFCount = method == 0 ? 1 : 0;
    FDeuSFFilename = filename;
}

void TZULAddOnEditor::SetModSoundFile(const std::string &filename) { FModSoundFile = filename; }

// Adding needs a zip, a name, a game type and some content. Editing needs the same except the zip,
// as an empty path keeps the stored file, and also at least one difference from the record, so an
// unchanged add-on cannot be sent.
bool TZULAddOnEditor::OkEnabled(const TZULControlsView &f) const
{
    if (!FGame || (FDataMode != dmAdd && FDataMode != dmEdit))
        return false;
    const TZULGame &g = *FGame;
    std::string path(TrimBlanks(f.Text("ModFilename")));
    if (FDataMode == dmAdd && path.empty())
        return false;
    if (TrimBlanks(f.Text("ModName")).empty() || f.ItemIndex("GameType") < 0)
        return false;
    bool mod = FObjectType == 1;
    std::vector<std::string> files = Texts(f, "ModFiles");
    // Any one of these is enough: chosen files, a DeuSF file with a method, a sound file, or a
    // folder name for a mod. A map for a folder game needs nothing more, nor does a game that asks
    // for neither a folder nor files.
    bool content = (ListsFiles() && !files.empty()) ||
                   (g.AllowDeuSF() && !FDeuSFFilename.empty() && FDeuSFMethod >= 0) ||
                   (g.ModAllowSoundFile() && !FModSoundFile.empty()) ||
                   (mod && g.MustSetModFolder() && !TrimBlanks(f.Text("ModFolderName")).empty()) ||
                   (!mod && g.MustSetModFolder()) || (!g.MustSetModFolder() && !g.MustSelectModFiles());
    if (!content)
        return false;
    if (FDataMode == dmAdd)
        return true;
    if (!FGameMod)
        return false;
    const TKEZData &m = *FGameMod;
    auto s = [&](const char *k) { return m.GetStringValue(k); };
    auto i = [&](const char *k) { return m.GetIntValue(k); };
    auto b = [&](const char *k) { return m.GetBoolValue(k); };
    // The hash counts only when a new zip was picked; without one there is no new file to compare.
    return (!path.empty() && FCurFileHash != s("hash")) || f.Text("ModName") != s("name") ||
           FObjectType != i("object_type") || f.ItemIndex("CustomObjectCategory") != i("category") - 1 ||
           f.ItemIndex("GameType") != i("game_type") - 1 || f.ItemIndex("ModMode") != i("mode") - 1 ||
           f.Text("OriginalAuthor") != s("author") || f.Text("Description") != s("description") ||
           f.Checked("AllowSinglePlayer") != b("allow_singleplayer") ||
           f.Checked("RequiresExeHack") != b("requires_exe_hack") || FRequiresDeHacked != b("requires_dehacked") ||
           FRequiresDeuSF != b("requires_deusf") || FDeuSFMethod != i("deusfmethod") ||
           FDeuSFFilename != s("deusffilename") || FModSoundFile != s("modsoundfile") ||
           f.Checked("Standalone") != b("standalone") || f.Checked("ACEEngineMod") != b("IsACEEngineMod") ||
           f.Checked("ACEEngineModCompatible") != b("ACEEngineModCompatible") ||
           (ListsFiles() && DelimitedText(files) != s("files")) ||
           (mod && g.MustSetModFolder() && f.Text("ModFolderName") != s("files"));
}

void TZULAddOnEditor::DataChange(TZULControlsView &f) const { f.SetEnabled("btnOk", OkEnabled(f)); }

// Checks the file on disk before an upload. In edit mode an empty path passes, because the stored
// file is kept. The error_code overload makes an unreadable path count as missing instead of
// throwing.
bool TZULAddOnEditor::CheckZip(const TZULControlsView &f, std::string &msg) const
{
    std::string path(TrimBlanks(f.Text("ModFilename")));
    std::error_code ec;
    if ((FDataMode == dmAdd || !path.empty()) && !std::filesystem::is_regular_file(path, ec)) {
        msg = "Selected file does not exist.";
        return false;
    }
    if (!path.empty()) {
        int64_t size = GetFileSizeByName(path);
        // A file of exactly the limit is accepted. The message gives the excess and not the file
        // size.
        if (size > kAddOnUploadLimit) {
            msg = fmt::sprintf("File exceeds the 75MB upload limit by %s bytes.", FormatCount(size - kAddOnUploadLimit));
            return false;
        }
    }
    return true;
}

// Copies the view into FModData and FModFilename, so that the worker never has to touch the view.
// FModFilename is empty when an edit keeps the stored zip, and UploadComplete then skips the cache
// copy.
void TZULAddOnEditor::BuildUploadRecord(TZULControlsView &f)
{
    FModFilename = std::string(TrimBlanks(f.Text("ModFilename")));
    // The folder name is set in the view first because the record reads it from there further
    // down. It comes from the new zip or, without one, from the stored file name; a mod that is
    // not standalone gets an empty name.
    if (FObjectType == 1 && FGame && FGame->ModFolderDrive() == "2") {
        if (f.Checked("Standalone")) {
            std::string name = !FModFilename.empty() ? std::filesystem::path(FModFilename).filename().string()
                                                     : (FGameMod ? FGameMod->GetStringValue("filename") : "");
            f.SetText("ModFolderName", WithoutExtension(name));
        } else {
            f.SetText("ModFolderName", "");
        }
    }
    std::vector<std::string> files = Texts(f, "ModFiles");
    FModData.Clear();
    FModData.SetIntValue("category", f.ItemIndex("CustomObjectCategory") + 1);
    FModData.SetIntValue("gameTypeId", f.ItemIndex("GameType") + 1);
    FModData.SetBoolValue("allowSinglePlayer", f.Checked("AllowSinglePlayer"));
    FModData.SetIntValue("mode", f.ItemIndex("ModMode") + 1);
    FModData.SetStringValue("filename", FModFilename);
    FModData.SetStringValue("name", f.Text("ModName"));
    FModData.SetStringValue("author", f.Text("OriginalAuthor"));
    FModData.SetStringValue("description", f.Text("Description"));
    FModData.SetStringValue("files", DelimitedText(files));
    // Counts the DeuSF file for method 0 and leaves out DEH files. Three chosen files with one DEH
    // among them, plus such a DeuSF file, give 3 + 1 - 1 = 3.
    FModData.SetIntValue("fileCount", static_cast<int>(files.size()) + FDeuSFCount - FDeHackedCount);
    FModData.SetStringValue("modFolder", f.Text("ModFolderName"));
    FModData.SetBoolValue("requiresExeHack", f.Checked("RequiresExeHack"));
    FModData.SetBoolValue("requiresDeHacked", FRequiresDeHacked);
    FModData.SetBoolValue("requiresDeuSF", FRequiresDeuSF);
    FModData.SetIntValue("deuSFMethod", FDeuSFMethod);
    FModData.SetStringValue("deuSFFilename", FDeuSFFilename);
    FModData.SetStringValue("modSoundFile", FModSoundFile);
    FModData.SetBoolValue("standalone", f.Checked("Standalone"));
    FModData.SetBoolValue("IsACEEngineMod", f.Checked("ACEEngineMod"));
    FModData.SetBoolValue("ACEEngineModCompatible", f.Checked("ACEEngineModCompatible"));
}

// Runs on the worker thread. On success the new record becomes FGameMod, which UploadComplete and
// CopyToCache need for the cache step and the add-on's id.
bool TZULAddOnEditor::UploadAdd()
{
    const TKEZData &d = FModData;
    TKEZData *added = nullptr;
    bool ok = FClient.addGameCustomObject(
        added, FGame ? FGame->ID() : 0, FObjectType, d.GetIntValue("category"), d.GetIntValue("gameTypeId"),
        d.GetBoolValue("allowSinglePlayer"), d.GetIntValue("mode"), d.GetStringValue("filename"),
        d.GetStringValue("name"), d.GetStringValue("author"), d.GetStringValue("description"),
        d.GetStringValue("files"), d.GetIntValue("fileCount"), d.GetStringValue("modFolder"),
        d.GetBoolValue("requiresExeHack"), d.GetBoolValue("requiresDeHacked"), d.GetBoolValue("requiresDeuSF"),
        d.GetIntValue("deuSFMethod"), d.GetStringValue("deuSFFilename"), d.GetStringValue("modSoundFile"),
        d.GetBoolValue("standalone"), d.GetBoolValue("IsACEEngineMod"), d.GetBoolValue("ACEEngineModCompatible"));
    if (ok)
        FGameMod = added;
    return ok;
}

bool TZULAddOnEditor::UploadUpdate(std::string &oldHash)
{
    if (!FGameMod)
        return false;
    // Read before the call, which is handed the record itself, so that UploadComplete compares
    // against the hash from before the update.
    oldHash = FGameMod->GetStringValue("hash");
    const TKEZData &d = FModData;
    return FClient.updateGameCustomObject(
        *FGameMod, FCurFileHash, FObjectType, d.GetIntValue("category"), d.GetIntValue("gameTypeId"),
        d.GetBoolValue("allowSinglePlayer"), d.GetIntValue("mode"), d.GetStringValue("filename"),
        d.GetStringValue("name"), d.GetStringValue("author"), d.GetStringValue("description"),
        d.GetStringValue("files"), d.GetIntValue("fileCount"), d.GetStringValue("modFolder"),
        d.GetBoolValue("requiresExeHack"), d.GetBoolValue("requiresDeHacked"), d.GetBoolValue("requiresDeuSF"),
        d.GetIntValue("deuSFMethod"), d.GetStringValue("deuSFFilename"), d.GetStringValue("modSoundFile"),
        d.GetBoolValue("standalone"), d.GetBoolValue("IsACEEngineMod"), d.GetBoolValue("ACEEngineModCompatible"));
}

// Runs on the worker thread after a successful upload. Copies the zip to df and unpacks it next to
// that copy or into the mod's folder. On failure error holds the text for the user.
bool TZULAddOnEditor::CopyToCache(const std::string &df, bool fileChanged, std::string &error)
{
    if (!FGame || !FGameMod)
        return false;
    std::string id = FGameMod->GetStringValue("id");
    int gameId = FGame->ID();
    // Entries that describe the old file are dropped before the new one takes its place.
    if (fileChanged) {
        FClient.DeleteCustomCache(id, gameId);
        FClient.DeleteCustomHash(id, gameId);
        FClient.DeleteCustomCopied(id, gameId);
    }
    bool ok = CopyFileOverwrite(FModFilename, df);
    if (!ok) {
        error = "Failed to copy zip file to cache.";
    } else {
        std::string target = std::filesystem::path(df).parent_path().string();
        // The folder name is the user's own text: one plain name only.
        bool plainFolder = !FModFolder.empty() && FModFolder.find_first_of("/\\") == std::string::npos &&
                           FModFolder != "." && FModFolder != "..";
        // Only mods that use a folder, or standalone ones, get a subfolder. Where the text is an
        // extension name and not a folder, the files go straight into the zip's own directory.
        if (FObjectType == 1 && (FGame->MustSetModFolder() || FStandalone) && plainFolder &&
            !FGame->ModFolderIsExtensionName())
            target = NormalizePath(target, true) + FModFolder;
        try {
            std::filesystem::create_directories(target);
            TKEZZipFile z;
            z.Open(df);
            z.ExtractAll(target, true);
            std::vector<std::string> extracted = z.ExtractedFiles();
            z.Close();
            FClient.UpdateCustomCache(id, gameId, df, extracted);
        } catch (const std::exception &) {
            std::error_code ec;
            // A zip that failed to unpack must not stay behind: UploadComplete takes an existing
            // file as a sign that no copy is needed and would skip the retry.
            std::filesystem::remove(df, ec);
            ok = false;
            error = "Unable to extract zip file.";
        }
    }
    // A new add-on that never reached the cache is taken off the service
    // again; an edited one stays there as it was uploaded.
    if (!ok && FDataMode == dmAdd)
        FClient.deleteGameCustomObject(id);
    return ok;
}

// Keeps to one worker at a time by waiting for the previous one, which blocks the caller until it
// ends. A body must not call this itself, as it would wait for its own thread.
void TZULAddOnEditor::RunWorker(std::function<void()> body)
{
    if (FWorker)
        FWorker->WaitFor();
    FWorker = std::make_unique<TKEZObjectProcThread>(std::move(body));
}

// Returns at once; the outcome arrives through OnFinished. The members are set before the thread
// starts, because the worker reads them.
void TZULAddOnEditor::StartUpload(bool standalone, const std::string &modFolder)
{
    FStandalone = standalone;
    FModFolder = modFolder;
    FUploading = true;
    if (OnProgress)
        OnProgress(1);
    if (FDataMode == dmAdd) {
        if (OnStatus)
            OnStatus("Adding game add-on...");
        RunWorker([this] {
            bool ok = UploadAdd();
            // Stored before the event is queued, so the text is in place when UploadComplete reads
            // it.
            FUploadError = ok ? std::string() : FClient.Status().description;
            QueueGUIEvent(std::make_unique<TZULUploadCustomObjectEvent>(
                [this](TKEZGUIEvent &e) {
                    auto &u = static_cast<TZULUploadCustomObjectEvent &>(e);
                    UploadComplete(u.UploadOK(), u.OldFileHash());
                },
                ok, std::string()));
        });
    } else {
        if (OnStatus)
            OnStatus("Updating game add-on...");
        RunWorker([this] {
            std::string oldHash;
            bool ok = UploadUpdate(oldHash);
            FUploadError = ok ? std::string() : FClient.Status().description;
            QueueGUIEvent(std::make_unique<TZULUploadCustomObjectEvent>(
                [this](TKEZGUIEvent &e) {
                    auto &u = static_cast<TZULUploadCustomObjectEvent &>(e);
                    UploadComplete(u.UploadOK(), u.OldFileHash());
                },
                ok, oldHash));
        });
    }
}

void TZULAddOnEditor::UploadComplete(bool uploadOk, const std::string &oldHash)
{
    if (OnProgress)
        OnProgress(2);
    // Ends the upload when no copy is needed or the upload failed. FUploading is cleared before
    // the callback, so a handler already sees the editor as idle.
    auto finish = [this](bool ok, const std::string &error) {
        if (OnProgress)
            OnProgress(3);
        FUploading = false;
        if (OnFinished)
            OnFinished(ok, error);
    };
    if (!uploadOk) {
        // The web client keeps a status per thread: the worker's text.
        finish(false, FUploadError);
        return;
    }
    // Without a new zip there is nothing to cache, so the upload is already complete.
    if (FModFilename.empty() || !FGame || !FGameMod) {
        finish(true, {});
        return;
    }
    std::string folder = FClient.GetGameCustomPath(FGame->ID());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string df = folder + std::filesystem::path(FModFilename).filename().string();
    bool fileChanged = FDataMode == dmEdit && FCurFileHash != oldHash;
    // A copy is needed for a new add-on, for changed content, or if the cached zip is gone.
    // Picking the same zip again while its copy exists skips this step.
    if (FDataMode == dmAdd || fileChanged || !std::filesystem::exists(df, ec)) {
        if (OnStatus)
            OnStatus("Copying zip to cache and extracting...");
        // df and fileChanged are captured by value, since this function returns while the worker
        // still runs.
        RunWorker([this, df, fileChanged] {
            std::string error;
            bool ok = CopyToCache(df, fileChanged, error);
            QueueGUIEvent(std::make_unique<TZULCopyCustomObjectToCacheEvent>(
                [this](TKEZGUIEvent &e) {
                    auto &c = static_cast<TZULCopyCustomObjectToCacheEvent &>(e);
                    CopyToCacheComplete(c.OK(), c.ErrorMessage());
                },
                ok, error));
        });
        return;
    }
    finish(true, {});
}

// The counterpart of finish for the cache step. The texts differ by mode because CopyToCache takes
// a failed new add-on off the service but leaves an edited one there.
void TZULAddOnEditor::CopyToCacheComplete(bool ok, const std::string &error)
{
    if (OnProgress)
        OnProgress(3);
    FUploading = false;
    if (!OnFinished)
        return;
    if (ok)
        OnFinished(true, {});
    else if (FDataMode == dmAdd)
        OnFinished(false, fmt::sprintf("%s\nAdd-on was removed from the cloud.", error));
    else
        OnFinished(false, fmt::sprintf("%s\nThe add-on on the service keeps the update; its local copy is not ready.",
                                       error));
}

} // namespace zul
