/*
 * Passes the start-up installation on to the TS3 client factory.
 */
#include "core/clientruntime.h"

#include "voice/ts3client.h"

namespace zul {

void InstallClientRuntime()
{
    InstallTS3ClientFactory();
}

} // namespace zul
