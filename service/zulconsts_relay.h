// Relay kinds of games, rooms and servers ("RelayTypeID", "RelayType"),
// the cheat rule and the DOSBox folder.
#pragma once

#include <string>

namespace zul {

inline constexpr int kRelayTypeIPX = 1;
inline constexpr int kRelayTypeSerial = 2;

// "UDP" for the IPX and serial relays, else "".
std::string RelayTypeProtocolName(int relayType);
// "IPX", "Serial" or "".
std::string RelayTypeName(int relayType);
// The network name DOSBox is given: "IPXNet" for the IPX relay, else "".
std::string RelayTypeDOSBoxName(int relayType);
// Cheats are never allowed, whatever the game's data says.
bool CheatsAllowed(bool value);
// The DOSBox folder under the program folder, with a trailing "/".
std::string DOSBoxDir();

} // namespace zul
