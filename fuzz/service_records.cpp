// The service's JSON answers read into the data model: servers, codecs,
// games, rooms and their users, profiles, users, chat rooms, countries and
// DOSBox settings, from any JSON text, then written back where the record
// can. The first byte picks the record; the rest is the text.
#include "foundation/KEZData.h"
#include "service/clienttypes_countries.h"
#include "service/clienttypes_dosbox.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/clienttypes_social.h"
#include "service/clienttypes_users.h"

#include <cstdint>
#include <string_view>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TKEZData d;
    if (!d.SetAsJSON(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1)))
        return 0;
    switch (data[0] % 12) {
    case 0: {
        clienttypes::TZULServer server(d);
        server.Update(d);
        break;
    }
    case 1: {
        TZULAudioChatCodec codec(d);
        break;
    }
    case 2: {
        TZULGame game(d);
        game.Update(d);
        break;
    }
    case 3: {
        TZULGameRoom room(d);
        room.Update(d);
        break;
    }
    case 4: {
        TZULGameUser user(d);
        break;
    }
    case 5: {
        TZULUserProfile profile(d);
        profile.Update(d);
        break;
    }
    case 6: {
        TZULUser user(d);
        break;
    }
    case 7: {
        TZULUserChatRoom room(d);
        room.Update(d);
        break;
    }
    case 8: {
        TZULCodedItem item(d);
        TZULPlayerSearchResult result(d);
        break;
    }
    case 9: {
        TDOSBoxSettings settings(d);
        TKEZData out;
        settings.AddDataToJSON(out);
        settings.Update(out);
        break;
    }
    case 10: {
        TZULGameConfigType type(d);
        type.Update(d);
        TZULAvailableServer available(d);
        break;
    }
    default: {
        TZULAudioChatCodecQuality quality(d);
        break;
    }
    }
    return 0;
}
