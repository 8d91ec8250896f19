// The Doom launch that the kill tests run and kill: its game folder, add-on
// folder and support files, a stand-in DOSBox that changes files as the game
// and the DOS tools would, and the launch document's "Game" for each of its
// two variants. Variant 1 uses DeHackEd, DeuSF, a map file, a type 2
// configuration file and an existing batch file; variant 2 a Doom
// configuration file with always-run, the add-on folder mounted as an
// overlay and a new batch file.
#pragma once

#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

namespace zul::test {

using TFiles = std::map<std::string, std::string>;

inline void WriteTestFile(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomic(path, text, mode)) << path;
}

// Every file and folder below folder, by its path relative to it.
inline TFiles Snapshot(const std::string &folder)
{
    TFiles out;
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string data;
        if (e.is_regular_file())
            ReadWholeFile(e.path().string(), data);
        out[e.path().string().substr(folder.size())] = e.is_regular_file() ? data : "<dir>";
    }
    return out;
}

// Files a launch leaves in the game folder by design: the support programs
// it copies and the game's own save files copied back from the overlay.
inline TFiles WithoutKept(TFiles files)
{
    for (const char *kept : {"NOVERT.COM", "DEHACKED.EXE", "CWSDPMI.EXE", "DEUSF.EXE", "DOOMSAV0.DSG"})
        files.erase(kept);
    return files;
}

// The file the clean run leaves in the game folder by design, and its text.
inline std::pair<std::string, std::string> KeptFile(int variant)
{
    return variant == 1 ? std::pair<std::string, std::string>{"NOVERT.COM", "novert"}
                        : std::pair<std::string, std::string>{"DOOMSAV0.DSG", "save"};
}

// Lays the launch's folders anew below root: games/doom/ and the add-on
// folder home/.zulclient/conf/custom/5/; the support files in
// programDir/etc/ and the stand-in DOSBox at dosbox. With <root>/killdosbox
// the stand-in kills its parent (the client) while it runs; with
// <root>/slowdosbox it touches <root>/running and runs for 30 s.
inline void LayKilledLaunch(const std::string &root, const std::string &programDir, const std::string &dosbox,
                            int variant)
{
    namespace fs = std::filesystem;
    const std::string game = root + "games/doom/";
    const std::string addons = root + "home/.zulclient/conf/custom/5/";
    fs::remove_all(game);
    fs::remove_all(addons);
    WriteTestFile(programDir + "etc/dosbox-staging.conf", "[sdl]\r\nfullscreen=false\r\n");
    WriteTestFile(programDir + "etc/NOVERT.COM", "novert");
    WriteTestFile(programDir + "etc/CWSDPMI.EXE", "cwsdpmi");
    WriteTestFile(programDir + "etc/exe_hacks/DEHACKED.EXE", "dehacked");
    WriteTestFile(programDir + "etc/exe_hacks/DEUSF.EXE", "deusf");
    WriteTestFile(dosbox,
                  "#!/bin/sh\n"
                  "cd '" + game + "'\n"
                  + (variant == 1 ? "printf merged >> DOOM.WAD\n"
                                    "printf appended >> '" + addons + "SPRITES.WAD'\n"
                                    "printf ini > DEHACKED.INI\n"
                                  : "printf save > '" + addons + "DOOMSAV0.DSG'\n"
                                    "printf temp > '" + addons + "TEMP.$$$'\n") +
                  "[ -f '" + root + "killdosbox' ] && kill -9 $PPID && sleep 5\n"
                  "[ -f '" + root + "slowdosbox' ] && touch '" + root + "running' && exec sleep 30\n"
                  "exit 0\n",
                  0755);
    WriteTestFile(game + "DOOM.EXE", std::string("MZ\0\1doom", 8));
    WriteTestFile(game + "DOOM.WAD", "IWAD original");
    WriteTestFile(addons + "SPRITES.WAD", "PWAD sprites");
    if (variant == 1) {
        WriteTestFile(game + "SETUP.CFG", "NET=0\r\nPLAYERS=1\r\n");
        WriteTestFile(game + "GO.BAT", "@echo the player's own\r\n");
        WriteTestFile(game + "MAPS.TXT", "the player's map list");
    } else {
        WriteTestFile(game + "DEFAULT.CFG", "mouse_sensitivity\t\t5\r\njoyb_speed\t\t31\r\n");
    }
    fs::create_directories(root + "logs");
}

// The launch document's "Game" object of the variant, for the game folder.
inline std::string KilledLaunchGame(int variant, const std::string &gameFolder)
{
    std::string game = R"({"ID":5,"Name":"Doom","Exe":"DOOM.EXE","Path":")" + gameFolder +
                       R"(","CreateBAT":true,"EditConfigFile":true,)";
    if (variant == 1)
        game += R"("NoVerticalMouse":true,"AllowDeHacked":true,"RequiresDeHacked":true,)"
                R"("DeHackedPatches":"-load PATCH.DEH","DeHackedExe":"DOOM.EXE",)"
                R"("AllowDeuSF":true,"RequiresDeuSF":true,"DeuSFAppends":"SPRITES.WAD",)"
                R"("DeuSFMerges":"MERGE.WAD","DeuSFWAD":"DOOM.WAD",)"
                R"("HasMaps":true,"WriteMapFile":true,"MapFileName":"MAPS.TXT","MapFileContents":"E1M1\nE1M2",)"
                R"("BATFilename":"GO.BAT","ConfigFileType":2,"ConfigFileName":"SETUP.CFG",)"
                R"("ConfigFields":"NET=1<br>PLAYERS=4"})";
    else
        game += R"("AutoRun":true,"ConfigFileType":4,"ConfigFileName":"DEFAULT.CFG",)"
                R"("MountModFolderAsDrive":true,"MountAsOverlay":true,)"
                R"("DeleteFromOverlay":"[C]DOOMSAV0.DSG,[D]TEMP.$$$","BATFilename":"NEW.BAT"})";
    return game;
}

} // namespace zul::test
