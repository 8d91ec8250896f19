// Starting the program with the user's desktop session: an autostart entry
// in the freedesktop way ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#pragma once

#include <string>

namespace zul {

// The autostart folder of the user: $XDG_CONFIG_HOME/autostart when that is
// an absolute path, else $HOME/.config/autostart; empty without either.
std::string AutostartFolder();

// The path of the program's entry in that folder.
std::string AutostartEntryPath();

// The entry's text: a desktop entry that starts program with "-w" (the
// start with the session, which ends at once unless the user still wants
// it). The path is quoted as the desktop entry format asks.
std::string AutostartEntryText(const std::string &program);

// On: writes the entry (atomically, making the folder); off: removes it.
// False, with error set, when that fails; an absent entry is already off.
bool SetAutostart(bool on, const std::string &program, std::string &error);

// True when the program's entry exists.
bool AutostartEnabled();

} // namespace zul
