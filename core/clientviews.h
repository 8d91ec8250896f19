// The windows and dialogs the client core drives, as small interfaces. The
// application shell implements them with its widgets; core tests use fakes
// that record what was shown. Every operation has a default that shows
// nothing, so a view implements only what it has.
#pragma once

#include <string>

namespace zul {

// ==========================================================================
// Life cycle, start-up, login, data files, running games, themes
// ==========================================================================
// (life cycle views: end)

// ==========================================================================
// Chat connection, notices, friends and invitations, chat user lists
// ==========================================================================
// (chat views: end)

// ==========================================================================
// Game rooms, servers, dialogs and web links
// ==========================================================================
// (rooms views: end)

// ==========================================================================
// User games and profiles, add-on cache, option controls, DOSBox forms
// ==========================================================================
// (games views: end)

} // namespace zul
