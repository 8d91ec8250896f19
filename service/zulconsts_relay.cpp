/*
 * Maps relay type numbers to names, giving an empty string for types without one, and builds the
 * DOSBox folder path.
 */
#include "service/zulconsts_relay.h"

#include "foundation/KEZUtils.h"

namespace zul {

std::string RelayTypeProtocolName(int relayType)
{
    return relayType == kRelayTypeIPX || relayType == kRelayTypeSerial ? "UDP" : "";
}

std::string RelayTypeName(int relayType)
{
    switch (relayType) {
    case kRelayTypeIPX:
        return "IPX";
    case kRelayTypeSerial:
        return "Serial";
    default:
        return "";
    }
}

std::string RelayTypeDOSBoxName(int relayType)
{
    return relayType == kRelayTypeIPX ? "IPXNet" : "";
}

bool CheatsAllowed(bool)
{
    return false;
}

std::string DOSBoxDir()
{
    // AppDir() has to end in a slash, since nothing here separates it from "dosbox".
    return NormalizePath(AppDir() + "dosbox", true);
}

} // namespace zul
