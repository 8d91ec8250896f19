// The games' own configuration files that a launch edits before the game
// starts: Doom-engine settings files, the Tekwar setup file, and the small
// CD records and text files some games read at start. The launcher decides
// which file and when; this unit only knows the formats.
#pragma once

#include "foundation/KEZData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zul {

// A Doom-engine settings file: one setting per line, the name, two tabs and
// the value, lines ended by CR LF, text in Windows-1252.
class TDoomEngineConfig {
public:
    // Loads filename when it is not empty.
    explicit TDoomEngineConfig(const std::string &filename = {});
    TDoomEngineConfig(const TDoomEngineConfig &) = delete;
    TDoomEngineConfig &operator=(const TDoomEngineConfig &) = delete;

    // Clears the settings and reads the file: the first pair of tabs of a
    // line stands for "=", and the line is cut at its first "=" into name
    // and value (a later line of the same name replaces the value). Blank
    // lines are skipped. False when the file cannot be read.
    bool LoadFromFile(const std::string &filename);
    // Writes every setting in stored order as name, two tabs, value, CR LF,
    // replacing the file. False when it cannot be written.
    bool SaveToFile(const std::string &filename) const;

    // Setting name -> value (text).
    TKEZData &Settings() { return *FData; }
    const TKEZData &Settings() const { return *FData; }

private:
    std::unique_ptr<TKEZData> FData;
};

// The Tekwar setup file: byte 4 holds 0 for a single player, else the number
// of players plus 3. Only the first 1024 bytes are read and written back;
// anything after them stays as it is.
class TTekwarConfig {
public:
    explicit TTekwarConfig(const std::string &filename) : FFilename(filename) {}

    // Sets byte 4 to numPlayers + 3 (0 for 0 players). A file shorter than
    // 5 bytes stays unchanged. False when the file cannot be opened, read or
    // written.
    bool SetNumPlayers(uint8_t numPlayers);
    bool SetSinglePlayer() { return SetNumPlayers(0); }

private:
    std::string FFilename;
};

// Splits comma text: entries are separated by commas and by blanks (any
// character up to the space); blanks around an entry are skipped; an entry
// in double quotes runs to its closing quote and may hold commas and blanks
// ("" inside stands for one quote). With blanksSplit false only commas
// separate, and blanks inside an unquoted entry stay.
std::vector<std::string> SplitCommaText(const std::string &text, bool blanksSplit = true);

// The bytes of a CD record file of configuration type 6 (drive letter, 0,
// 18, path text), 8 ("R3B5", 3, drive letter in lower case, 5) or 9 (drive
// letter in upper case, ":", 0). Texts are written in Windows-1252. Empty
// for any other type.
std::string MakeCDRecord(int configType, const std::string &virtualCD, const std::string &pathText = {});

// The text file of configuration type 2: the fields with every "<br>" (any
// case) turned into CR LF, followed by CR LF, in Windows-1252.
std::string MakeTextConfig(const std::string &configFields);

} // namespace zul
