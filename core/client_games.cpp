#include "core/client.h"

namespace zul {

void TZULClient::InitGames() {}

void TZULClient::DoneGames() {}

} // namespace zul
