// The chat service's fixed names: the lobby channel everyone joins, and the
// service's own user whose messages carry the service's notices.
#pragma once

namespace zul {

inline constexpr char kLobbyChannel[] = "zul-lobby";
inline constexpr char kServiceUser[] = "IRCAdmin";

} // namespace zul
