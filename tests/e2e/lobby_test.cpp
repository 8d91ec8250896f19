// Two users at two running programs against the local service: both log
// in, see each other in the lobby and chat both ways with non-ASCII text.
#include "tests/e2e/e2e_fixture.h"

using namespace zul::e2e;

namespace {

TEST_F(EndToEnd, TwoUsersLogInAndChatInTheLobbyBothWays)
{
    TScriptedUser kai("kai"), mia("mia");
    RunBoth(kai,
            "login kai pw\n"
            "wait-user Mia\n"
            "say Grüße aus Köln, Mia! ☕\n"
            "wait-text <Mia> Hallo Kai, schön dich zu sehen – ça va?\n"
            "quit\n",
            mia,
            "login mia pw\n"
            "wait-user Kai\n"
            "wait-text <Kai> Grüße aus Köln, Mia! ☕\n"
            "say Hallo Kai, schön dich zu sehen – ça va?\n"
            "wait-user Kai\n"
            "quit\n");
}

// The room appears at the other user's without a refresh (the service's
// notice), and its password lets the other user in.
TEST_F(EndToEnd, ARoomCreatedByOneUserIsSeenAndEnteredWithItsPasswordByTheOther)
{
    TScriptedUser kai("kai"), mia("mia");
    RunBoth(kai,
            "login kai pw\n"
            "wait-user Mia\n"
            "say ready\n"
            "create-room Kais Höhle|geheim|IPX Ping\n"
            "wait-text <Mia> drin\n"
            "quit\n",
            mia,
            "login mia pw\n"
            "wait-text <Kai> ready\n"
            "wait-room Kais Höhle\n"
            "enter-room Kais Höhle|geheim\n"
            "say drin\n"
            "quit\n");
}

} // namespace
