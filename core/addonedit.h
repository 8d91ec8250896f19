// The add-on editor's rules and work: which zip entries an add-on may list,
// the file limits, the OK rule, the upload record, the upload on a method
// thread and the copy of the zip into the local add-on cache. The dialog
// holds one editor and passes itself as the controls it reads and fills
// ("ModFilename", "ModName", "FilesInZip", "ModFiles", "ModFolderName", ...).
#pragma once

#include "core/clientviews.h"
#include "foundation/KEZData.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zul {

class TZULClient;
class TZULGame;
class TKEZObjectProcThread;

// The upload limit of an add-on zip.
constexpr int64_t kAddOnUploadLimit = 78643200;

class TZULAddOnEditor {
public:
    explicit TZULAddOnEditor(TZULClient &client);
    ~TZULAddOnEditor();
    TZULAddOnEditor(const TZULAddOnEditor &) = delete;
    TZULAddOnEditor &operator=(const TZULAddOnEditor &) = delete;

    // Loads the form for an add (gameMod null) or an edit of gameMod (a
    // record of the game's add-on list, not owned).
    void Setup(TZULControlsView &f, TDataMode mode, std::shared_ptr<TZULGame> game, TKEZData *gameMod);
    // The record after OK: the edited one, or the new one after an add.
    TKEZData *GameMod() const { return FGameMod; }

    // A Modification of a game that must select its files, or a User Map
    // of one that must select its maps.
    bool ListsFiles() const;
    bool IsModFileExtension(const std::string &ext) const;
    bool IsSelectable(const std::string &entry) const;

    // A new object type chosen in "CustomObjectType".
    void ApplyObjectType(TZULControlsView &f);
    // A zip chosen with "...": both lists refilled. False with the zip
    // reader's error when it cannot be read (the lists are left empty).
    bool ZipChosen(TZULControlsView &f, const std::string &path, std::string &error);

    enum TAddResult { arNone, arMoved, arPickDeuSF, arPickSoundFile, arRefused };
    // ">" with an entry of "FilesInZip" selected; a refusal leaves its
    // information text in msg.
    TAddResult AddModToList(TZULControlsView &f, std::string &msg);
    void RemoveModFromList(TZULControlsView &f);
    // "/\" (-1) and "\/" (+1).
    void MoveModFile(TZULControlsView &f, int delta);
    // The entry-click rule of "FilesInZip" and "ModFiles".
    void FilesInZipClick(TZULControlsView &f);
    void ModFilesClick(TZULControlsView &f);
    bool ExtensionLimitAllows(const TZULControlsView &f, const std::string &entry, int *limit = nullptr) const;

    // The DeuSF and sound-file pickers: their entries and the choice made.
    std::vector<std::string> DeuSFCandidates(const TZULControlsView &f) const;
    std::vector<std::string> SoundFileCandidates(const TZULControlsView &f) const;
    void SetDeuSF(const std::string &filename, int method);
    void SetModSoundFile(const std::string &filename);

    // The OK rule; DataChange sets "btnOk" by it.
    bool OkEnabled(const TZULControlsView &f) const;
    void DataChange(TZULControlsView &f) const;

    // OK's checks of the chosen zip; false with the error box's text.
    bool CheckZip(const TZULControlsView &f, std::string &msg) const;
    // Fills the mod folder of a standalone add-on and writes the upload
    // record.
    void BuildUploadRecord(TZULControlsView &f);
    const TKEZData &UploadRecord() const { return FModData; }

    // The upload runs on a method thread; the results come back through the
    // GUI event queue. OnStatus shows a progress line, OnProgress moves the
    // three-step bar, OnFinished ends the upload: ok closes the dialog with
    // OK, otherwise error is shown and the dialog goes on editing.
    std::function<void(const std::string &)> OnStatus;
    std::function<void(int)> OnProgress;
    std::function<void(bool ok, const std::string &error)> OnFinished;
    // Starts the add or update; standalone and modFolder are what the
    // dialog shows now (the cache copy uses them).
    void StartUpload(bool standalone, const std::string &modFolder);
    bool Uploading() const { return FUploading; }

    // The worker bodies, also run directly by tests.
    bool UploadAdd();
    bool UploadUpdate(std::string &oldHash);
    bool CopyToCache(const std::string &df, bool fileChanged, std::string &error);
    // The GUI side of the two results.
    void UploadComplete(bool uploadOk, const std::string &oldHash);
    void CopyToCacheComplete(bool ok, const std::string &error);

    // Comma-separated text, an entry holding a blank, a control character,
    // a comma or a double quote put in double quotes with inner quotes
    // doubled; and the plain split at commas.
    static std::string DelimitedText(const std::vector<std::string> &list);
    static std::vector<std::string> SplitCommas(const std::string &text);

    TDataMode DataMode() const { return FDataMode; }
    int DeHackedCount() const { return FDeHackedCount; }
    bool RequiresDeHacked() const { return FRequiresDeHacked; }
    bool RequiresDeuSF() const { return FRequiresDeuSF; }
    int DeuSFMethod() const { return FDeuSFMethod; }
    const std::string &DeuSFFilename() const { return FDeuSFFilename; }
    const std::string &ModSoundFile() const { return FModSoundFile; }

private:
    void LoadForm(TZULControlsView &f);
    void Move(TZULControlsView &f, int index);
    std::vector<std::string> Texts(const TZULControlsView &f, const std::string &list) const;
    void SetTexts(TZULControlsView &f, const std::string &list, const std::vector<std::string> &texts) const;
    std::string SelectedEntry(const TZULControlsView &f, const std::string &list) const;
    void SelectEntry(TZULControlsView &f, const std::string &list, const std::string &entry) const;
    std::string CachedZip() const;
    void RunWorker(std::function<void()> body);

    TZULClient &FClient;
    TDataMode FDataMode = dmNone;
    int FObjectType = 1;
    std::shared_ptr<TZULGame> FGame;
    std::vector<std::pair<std::string, std::string>> FExtLimits;
    TKEZData *FGameMod = nullptr;
    bool FLoading = false;
    std::string FCurFileHash;
    int FDeHackedCount = 0;
    bool FRequiresDeHacked = false;
    bool FRequiresDeuSF = false;
    int FDeuSFMethod = -1;
    std::string FDeuSFFilename;
    std::string FModSoundFile;
    int FDeuSFCount = 0;
    std::string FModFilename;
    TKEZData FModData;
    bool FUploading = false;
    bool FStandalone = false;
    std::string FModFolder;
    // The service's text of a failed upload, written by the worker before
    // it queues its result.
    std::string FUploadError;
    std::unique_ptr<TKEZObjectProcThread> FWorker;
};

} // namespace zul
