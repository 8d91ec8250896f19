/*
 * Checks how a link is split into a command and its parameters, first for separate links and then
 * for one message object that is given several links in turn.
 */
#include "service/clienttypes_protocol.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(ProtocolMessage, ParsesLinks)
{
    using P = std::vector<std::string>;
    // Outer blanks go first, then the command runs from "://" to the next "/". The rest is trimmed
    // as a whole and split at "/", so " 12 / launch" gives "12 " and " launch" with their inner
    // blanks kept.
    struct Case {
        const char *link;
        const char *command;
        const char *paramStr;
        P params;
        bool call;
    } cases[] = {
        {"zul://gameroom/1234/launch", "gameroom", "1234/launch", {"1234", "launch"}, true},
        {"  zul://gameroom/1234  ", "gameroom", "1234", {"1234"}, true},
        {"zul:// gameroom / 12 / launch ", "gameroom", "12 / launch", {"12 ", " launch"}, true},
        {"xyz://gameroom/7", "gameroom", "7", {"7"}, true},          // the scheme is not compared
        {"zul://gameroom", "", "", {}, false},                        // no "/" after the command
        {"zul:///gameroom/7", "", "", {}, false},                     // "/" first
        {"zul://gameroom/", "gameroom", "", {}, false},               // no room
        {"zul://gameroom//launch", "gameroom", "/launch", {"", "launch"}, false}, // empty room
        {"zul://gameroom/12/", "gameroom", "12/", {"12", ""}, true},
        {"zul:/", "", "", {}, false},
        {"   ", "", "", {}, false},
    };
    for (const auto &c : cases) {
        TZULProtocolMessage m(c.link);
        EXPECT_EQ(m.Command(), c.command) << c.link;
        EXPECT_EQ(m.ParamStr(), c.paramStr) << c.link;
        EXPECT_EQ(m.Params(), c.params) << c.link;
        EXPECT_EQ(m.ParamCount(), static_cast<int>(c.params.size())) << c.link;
        // In these cases a call needs a non-empty first parameter; a trailing empty one, as in
        // "12/", does no harm.
        EXPECT_EQ(m.IsProtocolCall(), c.call) << c.link;
    }
}

TEST(ProtocolMessage, UpdateReplacesEverything)
{
    TZULProtocolMessage m("zul://gameroom/1/launch");
    m.Update("zul://gameroom");
    // A link that fails to parse must clear the old command as well.
    EXPECT_EQ(m.Command(), "");
    EXPECT_EQ(m.ParamCount(), 0); // no parameters of the previous link survive
    m.Update("zul://gameroom/5");
    EXPECT_EQ(m.Params(), std::vector<std::string>{"5"});
    m.Update("");
    EXPECT_EQ(m.Command(), "");
    EXPECT_EQ(m.ParamStr(), "");
    EXPECT_EQ(m.ParamCount(), 0);
    EXPECT_FALSE(m.IsProtocolCall());
}
