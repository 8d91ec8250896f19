#include "core/client.h"

namespace zul {

void TZULClient::InitChat() {}

void TZULClient::DoneChat() {}

} // namespace zul
