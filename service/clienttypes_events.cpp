/*
 * Builds the two events whose constructors are not inline; both move their arguments up the base
 * constructors before storing their own data.
 */
#include "service/clienttypes_events.h"

namespace zul {

// Nick, user, host and message stay empty, since a names list has no single sender.
TZULChatChannelNamesEvent::TZULChatChannelNamesEvent(TKEZGUIEventHandler handler, std::string channel,
                                                     std::vector<std::string> names)
    : TZULChatEvent(std::move(handler), std::move(channel), {}, {}, {}, {}), FNames(std::move(names))
{
}

// A null record is replaced by a new empty one, because Data() dereferences FData without a check.
TZULServerUpdatedEvent::TZULServerUpdatedEvent(TKEZGUIEventHandler handler, std::string channel, std::string nick,
                                               std::string user, std::string userHost, std::string notice,
                                               std::string serverId, int32_t updateType,
                                               std::unique_ptr<TKEZData> data)
    : TZULChatChannelNoticeEvent(std::move(handler), std::move(channel), std::move(nick), std::move(user),
                                 std::move(userHost), std::move(notice)),
      FServerID(std::move(serverId)), FUpdateType(updateType),
      FData(data ? std::move(data) : std::make_unique<TKEZData>())
{
}

} // namespace zul
