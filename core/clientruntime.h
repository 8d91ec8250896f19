// What the program installs once, at its start, before it makes the client
// object: the runtime pieces the client and its launches reach through
// process-wide factories.
#pragma once

namespace zul {

// The voice client factory of the settings and their forms.
void InstallClientRuntime();

} // namespace zul
