// A folder private to the user for sockets and lock files of the running
// program, which no other local user can create, replace or read.
#pragma once

#include <string>

namespace zul {

// True when path is a real folder (not a link) owned by this user that
// nobody else may enter or change.
bool IsPrivateFolder(const std::string &path);

// $XDG_RUNTIME_DIR when it is such a folder; else "zulclient-<uid>" in
// $TMPDIR (or /tmp), made with mode 0700 and checked; else ".zulclient/run"
// in $HOME, made and checked the same way. Empty when none will do.
std::string UserRuntimeFolder();

} // namespace zul
