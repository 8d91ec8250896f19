// Texts the rooms, servers and dialogs of the client object share: yes/no
// cells, option values, voice codec rates, dates.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZTypes.h"
#include "service/clienttypes_servers.h"

#include <string>
#include <string_view>

namespace zul {

std::string YesNo(bool value);
// Types 1 to 5 have a value text; others show nothing.
bool RoomOptionHasValue(TKEZData &option);
// A room option's value as the room's chat shows it: the value name (types
// 1 and 5), "On"/"Off" (2), "On: %d" with the number or "Off" (3, 4).
std::string RoomOptionValueText(TKEZData &option);
// A number with one decimal and thousands separators ("1,234.5").
std::string FormatNumber1(double value);
// "%s / %.1n kbps" of a codec's short name and its quality's rate in kbps;
// "None" when the codec is not listed.
std::string AudioCodecText(const TZULAudioChatCodecs &codecs, int codecId, int qualityId);
// A service time (UTC) as "yyyy-mm-dd hh:mm:ss" in the user's local time,
// or in UTC with local false (a calendar day the service names by its
// midnight); "" for a time of 0 or less.
std::string DateTimeText(TDateTime value, bool local = true);

} // namespace zul
