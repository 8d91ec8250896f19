/*
 * Checks the game configuration code by the exact bytes it produces. The file tests write a
 * fixture into a temporary folder, let a config class load and change it, then read the file back
 * raw, so a lost tab, line end or byte shows. The other tests call the splitting and record
 * functions directly and compare what they return.
 */
#include "launch/gameconfigs.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zul {
namespace {

std::string ReadAll(const std::string &path)
{
    std::string out;
    ReadWholeFile(path, out);
    return out;
}

TEST(DoomEngineConfig, ReadsAndWritesTheTabSeparatedFormatByteForByte)
{
    test::TTempFolder dir;
    const std::string file = dir.File("default.cfg");
    const std::string fixture = "mouse_sensitivity\t\t5\r\njoyb_speed\t\t31\r\nchatmacro0\t\t\"No\"\r\n";
    ASSERT_TRUE(WriteFileAtomic(file, fixture));

    TDoomEngineConfig cfg(file);
    EXPECT_EQ(cfg.Settings().GetStringValue("joyb_speed"), "31");
    EXPECT_EQ(cfg.Settings().GetStringValue("chatmacro0"), "\"No\"");
    // Saving without a change must give the input back, so the quotes of chatmacro0 stay part of
    // its value.
    ASSERT_TRUE(cfg.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), fixture);

    cfg.Settings().SetStringValue("joyb_speed", "29");
    ASSERT_TRUE(cfg.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "mouse_sensitivity\t\t5\r\njoyb_speed\t\t29\r\nchatmacro0\t\t\"No\"\r\n");
}

TEST(DoomEngineConfig, LaterLinesReplaceEarlierOnesAndNonAsciiTextRoundTrips)
{
    test::TTempFolder dir;
    const std::string file = dir.File("x.cfg");
    // "\xe9" is e-acute in Windows-1252.
    ASSERT_TRUE(WriteFileAtomic(file, "name\t\tJos\xe9\r\nkey=a\r\n\r\nkey\t\tb\r\n"));
    // Text is held as UTF-8 and converted back on saving: E9 loads as C3 A9 and is written as E9.
    // A key=value line is read too, but saving writes tabs and drops the blank line.
    TDoomEngineConfig cfg(file);
    EXPECT_EQ(cfg.Settings().GetStringValue("name"), "Jos\xc3\xa9");
    EXPECT_EQ(cfg.Settings().GetStringValue("key"), "b");
    ASSERT_TRUE(cfg.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "name\t\tJos\xe9\r\nkey\t\tb\r\n");
    EXPECT_FALSE(cfg.LoadFromFile(dir.File("missing.cfg")));
}

TEST(TekwarConfig, PlayerByteAndFileSizes)
{
    test::TTempFolder dir;
    // Byte 4 takes the player count plus 3, so 4 players give 07, while single player stores 00. A
    // file too short to have that byte stays as it is and the call still succeeds. Lengths are
    // explicit because a plain literal would end at its first zero byte.
    struct Case {
        std::string what;
        std::string before;
        int players;  // -1: single player
        std::string after;
    } cases[] = {
        {"four players", std::string("\x01\x02\x03\x04\x00\x06\x07", 7), 4, std::string("\x01\x02\x03\x04\x07\x06\x07", 7)},
        {"single player", std::string("\x01\x02\x03\x04\x09\x06", 6), -1, std::string("\x01\x02\x03\x04\x00\x06", 6)},
        {"shorter than five bytes", std::string("\x01\x02\x03\x04", 4), 4, std::string("\x01\x02\x03\x04", 4)},
    };
    for (const Case &c : cases) {
        const std::string file = dir.File("SETUP.DAT");
        ASSERT_TRUE(WriteFileAtomic(file, c.before));
        TTekwarConfig tekwar(file);
        ASSERT_TRUE(c.players < 0 ? tekwar.SetSinglePlayer() : tekwar.SetNumPlayers(static_cast<uint8_t>(c.players)))
            << c.what;
        EXPECT_EQ(ReadAll(file), c.after) << c.what;
    }

    // A long file: byte 4 changes, everything after the first 1024 bytes stays.
    std::string big(3000, '\x11');
    const std::string file = dir.File("BIG.DAT");
    ASSERT_TRUE(WriteFileAtomic(file, big));
    ASSERT_TRUE(TTekwarConfig(file).SetNumPlayers(2));
    big[4] = '\x05';
    EXPECT_EQ(ReadAll(file), big);
    EXPECT_FALSE(TTekwarConfig(dir.File("none.dat")).SetNumPlayers(2));
}

TEST(GameConfigs, CommaTextSplitting)
{
    // A doubled quote inside a quoted item stands for one, but quotes that begin in mid-item are
    // kept as written. With blanksSplit false, text after a closing quote joins the item.
    struct Case {
        std::string text;
        bool blanksSplit;
        std::vector<std::string> want;
    } cases[] = {
        {"section=Network,Name=Kai", true, {"section=Network", "Name=Kai"}},
        {" a=1 , b=2 ", true, {"a=1", "b=2"}},
        {"a=1 b=2", true, {"a=1", "b=2"}},
        {"\"name=Big Player\",x=\"quoted\"\"\"", true, {"name=Big Player", "x=\"quoted\"\"\""}},
        {"\"say \"\"hi\"\"\",c", true, {"say \"hi\"", "c"}},
        {"a,,b", true, {"a", "", "b"}},
        {"", true, {}},
        {"run me.exe,\"c:\\a, b\\x.exe\" -y", false, {"run me.exe", "c:\\a, b\\x.exe -y"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommaText(c.text, c.blanksSplit), c.want) << c.text;
}

TEST(GameConfigs, CDRecordsAndTextConfigBytes)
{
    // The literals are split because a hex escape would swallow a following D or e as another
    // digit.
    EXPECT_EQ(MakeCDRecord(6, "E", "D:\\"), std::string("E\0\x12" "D:\\", 6));
    EXPECT_EQ(MakeCDRecord(8, "E"), std::string("R3B5\x03" "e\x05", 7));
    EXPECT_EQ(MakeCDRecord(9, "e"), std::string("E:\0", 3));
    EXPECT_EQ(MakeCDRecord(3, "E"), "");
    EXPECT_EQ(MakeTextConfig("CD=D<br>NET=1<BR>NAME=Jos\xc3\xa9"), "CD=D\r\nNET=1\r\nNAME=Jos\xe9\r\n");
}

} // namespace
} // namespace zul
