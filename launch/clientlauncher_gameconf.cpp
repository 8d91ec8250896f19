// The launch thread's edits of the game's own configuration file (the
// types of file a game keeps its settings in) and their undo.
#include "launch/clientlauncher.h"

#include "foundation/KEZUtils.h"
#include "launch/clientlauncher_util.h"
#include "launch/gameconfigs.h"
#include "platform/fileio.h"
#include "service/zultypes.h"

#include <fmt/printf.h>

namespace zul {

using namespace launchutil;

// Edits the configuration file a game reads and puts it back afterwards. EditGameConfigFile
// settles the path in gameConfFilename and edits according to ConfigFileType;
// RestoreGameConfigFile relies on that path and on bakGameConfFilename, FGameConfEdited and
// FIgnoreGameConf to decide what to undo, which it does for types 2, 4 and 5. IsGameConfReadOnly
// keeps its answer in FIgnoreGameConf, so that a read-only file is left alone by the edit and by
// the undo. It therefore has to be asked before anything is written.
bool TZULClientLauncher::IsGameConfReadOnly(const std::string &filename)
{
    FIgnoreGameConf = IsReadOnlyFile(filename);
    if (FIgnoreGameConf)
        Log(fmt::sprintf("[WARNING]: Game configuration file [%s] is read-only and will be ignored.", filename));
    return FIgnoreGameConf;
}

// A refused name, a read-only file or a failed backup ends the edit and lets the launch go on. An
// unreadable file of type 4 or a bad player count for type 5 throws instead, and PrepareGameFolder
// does not catch it.
void TZULClientLauncher::EditGameConfigFile()
{
    if (!EditConfigFile || ConfigFileName.empty())
        return;
    // One leading slash is dropped so that the name counts as relative to the game folder:
    // \CFG\GAME.INI becomes CFG\GAME.INI. JournalGameFolder does the same, and both have to arrive
    // at the same path.
    std::string name = ConfigFileName;
    if (name[0] == '\\' || name[0] == '/')
        name.erase(0, 1);
    gameConfFilename = GameFile(FGamePath, name, "configuration file");
    if (gameConfFilename.empty())
        return;
    // The file is changed only once its backup is made; a file that was not
    // there is made and removed again afterwards.
    auto backup = [this] {
        if (!FileExists(gameConfFilename))
            return true;
        if (FJournal->MakeBackup(gameConfFilename)) {
            bakGameConfFilename = ChangeFileExt(gameConfFilename, ".BAK");
            return true;
        }
        Log(fmt::sprintf("[WARNING]: Unable to back up game configuration file [%s]; it is left as it is.",
                         gameConfFilename));
        return false;
    };
    auto writeRecord = [this](const std::string &file, const std::string &bytes) {
        if (!WriteFileAtomic(file, bytes))
            Log(fmt::sprintf("[WARNING]: Unable to write game configuration file [%s].", file));
    };
    switch (ConfigFileType) {
    case 1:
    case 3: {
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        std::vector<std::string> pairs = SplitCommaText(ConfigFields);
        std::unique_ptr<TIniFile> ini = OpenIniFile(gameConfFilename);
        std::string section;
        // Type 1 names its section in a pair of its own, which is looked up first so that its
        // place in the list does not matter; the last one wins. With section=Video,Width=640 the
        // entry Width=640 goes under Video.
        if (ConfigFileType == 1)
            for (const std::string &p : pairs)
                if (SameTextAscii(p.substr(0, p.find('=')), "section") && p.find('=') != std::string::npos)
                    section = p.substr(p.find('=') + 1);
        for (const std::string &p : pairs) {
            size_t eq = p.find('=');
            std::string key = p.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
            if (ConfigFileType == 1) {
                if (!SameTextAscii(key, "section"))
                    ini->WriteString(section, key, value);
            } else {
                // For type 3 the left side is the section and the right side the entry name,
                // written with an empty value: Video=Fast puts an empty entry Fast under Video.
                ini->WriteString(key, value, "");
            }
        }
        break;
    }
    case 2:
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        // The new text replaces the whole file, so the earlier settings survive in the backup
        // alone.
        if (!backup())
            return;
        writeRecord(gameConfFilename, MakeTextConfig(ConfigFields));
        break;
    case 4: {
        if (IsGameConfReadOnly(gameConfFilename) || !FConf->GetObjectValue("Game")->GetBoolValue("AutoRun"))
            return;
        TDoomEngineConfig cfg;
        if (!cfg.LoadFromFile(gameConfFilename))
            throw std::runtime_error(fmt::sprintf("Unable to read game configuration file [%s]", gameConfFilename));
        // The old value has to be read before the next line overwrites it; RestoreGameConfigFile
        // writes it back from FConf.
        FConf->GetObjectValue("Game")->SetIntValue("OriginalAutoRun", cfg.Settings().GetIntValue("joyb_speed"));
        cfg.Settings().SetStringValue("joyb_speed", "29");
        FGameConfEdited = cfg.SaveToFile(gameConfFilename);
        break;
    }
    case 5: {
        if (FMode == cmSetup || IsGameConfReadOnly(gameConfFilename))
            return;
        int players = 0;
        if (FMode == cmMultiplayer) {
            std::string text(TrimBlanks(ConfigFields));
            size_t used = 0;
            players = std::stoi(text, &used);
            // The conversion stops at the first character that is no digit, so 4x gives 4 with one
            // of two characters used and is rejected, as is 300. The limit of 255 keeps the cast
            // to uint8_t exact. Checking ahead of the backup leaves the file untouched on bad
            // input.
            if (used != text.size() || players < 0 || players > 255)
                throw std::invalid_argument(fmt::sprintf("'%s' is not a valid player count", ConfigFields));
        }
        if (!backup())
            return;
        TTekwarConfig tekwar(gameConfFilename);
        if (FMode == cmMultiplayer)
            tekwar.SetNumPlayers(static_cast<uint8_t>(players));
        else
            tekwar.SetSinglePlayer();
        break;
    }
    case 6: {
        std::string file, pathText;
        // Type 6 writes to a C drive instead of gameConfFilename: the folder C inside the game
        // folder under DOSBox, the Wine C drive otherwise. The recorded game path differs in the
        // same way.
        if (FIsDOSBoxProcess) {
            std::string folder = FGamePath + "C/";
            ForceDirectories(folder);
            file = GameFile(folder, name, "configuration file");
            pathText = "D:\\";
        } else {
            file = GameFile(WineCDrive(DataPath + "../"), name, "configuration file");
            pathText = WinePathOf(FGamePath);
        }
        if (file.empty() || IsGameConfReadOnly(file))
            return;
        writeRecord(file, MakeCDRecord(6, VirtualCD, pathText));
        break;
    }
    case 8: {
        std::string file = GameFile(FGamePath + "VAR/", name, "configuration file");
        if (file.empty() || IsGameConfReadOnly(file))
            return;
        writeRecord(file, MakeCDRecord(8, VirtualCD));
        break;
    }
    case 9:
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        writeRecord(gameConfFilename, MakeCDRecord(9, VirtualCD));
        break;
    default:
        break;
    }
}

void TZULClientLauncher::RestoreGameConfigFile()
{
    if (!EditConfigFile || FIgnoreGameConf || gameConfFilename.empty())
        return;
    // Type 4 puts back joyb_speed alone, in the file as it now stands, so that other settings
    // changed during the game are kept.
    if (ConfigFileType == 4 && FGameConfEdited && FConf) {
        TDoomEngineConfig cfg;
        if (cfg.LoadFromFile(gameConfFilename)) {
            cfg.Settings().SetStringValue(
                "joyb_speed", std::to_string(FConf->GetObjectValue("Game")->GetIntValue("OriginalAutoRun")));
            cfg.SaveToFile(gameConfFilename);
        }
        FGameConfEdited = false;
    } else if (ConfigFileType == 2 || ConfigFileType == 5) {
        // The backup name is set once this launch has made the backup, so the fallback copy cannot
        // put somebody else's .BAK file over the configuration.
        if (!FJournal->Restore(gameConfFilename) && !bakGameConfFilename.empty() &&
            CopyFileOverwrite(bakGameConfFilename, gameConfFilename))
            DeleteFileIfExists(bakGameConfFilename);
        bakGameConfFilename.clear();
    }
}

} // namespace zul
