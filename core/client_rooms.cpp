#include "core/client.h"

namespace zul {

void TZULClient::InitRooms() {}

void TZULClient::DoneRooms() {}

} // namespace zul
