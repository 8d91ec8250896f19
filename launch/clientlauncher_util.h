// Small file and text helpers shared by the launch thread's source files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zul::launchutil {

// The first occurrence of what in text (ASCII case ignored) replaced by with.
std::string ReplaceFirstIgnoreCase(const std::string &text, const std::string &what, const std::string &with);
// Every occurrence of what (ASCII case ignored) replaced.
std::string ReplaceAllIgnoreCase(const std::string &text, const std::string &what, const std::string &with);
bool ContainsText(std::string_view text, std::string_view what);
// Wine's prefix folder ($WINEPREFIX, else ~/.wine/ of the profile folder),
// with a trailing "/".
std::string WinePrefix(const std::string &profileDir);
// Wine's C: drive folder in that prefix, with a trailing "/".
std::string WineCDrive(const std::string &profileDir);
// The folder a drive letter of a program run through Wine points to (the
// letter's link in the prefix's dosdevices, without a trailing "/").
std::string WineDriveFolder(const std::string &profileDir, const std::string &letter);
// A host path as a program run through Wine sees it (on drive Z:).
std::string WinePathOf(const std::string &hostPath);
// Lines joined with CR LF after each, in Windows-1252, written over the file.
bool WriteTextLines(const std::string &path, const std::vector<std::string> &lines);
// The text's lines (split at CR LF, LF or CR).
std::vector<std::string> SplitLines(const std::string &text);

// What one line of a game's console tells the launch: the text for the game
// log (empty: nothing to log) and, on DOSBox's "MEMORY: ... at address:"
// line, where the game's memory lies (the address plus the game's offset).
struct TConsoleLine {
    std::string LogText;
    bool HasAddress = false;
    uint64_t Address = 0;
};
TConsoleLine ParseConsoleLine(const std::string &line, bool dosbox);

} // namespace zul::launchutil
