/*
 * Checks how a command line is cut into bare options and keys with values, and how they are looked
 * up. A table gives the text and the expected count, options and values; the other tests cover the
 * two-key lookup and the fallback to the arguments of the running process.
 */
#include "foundation/KEZCommandLine.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(KEZCommandLineTest, SplitsOptionsAndValues)
{
    struct Case {
        const char *text;
        // Repeats count each time, though the last value wins: "-a -a -b 1 -b 2" gives 4, with b
        // as "2". A dash inside a word also splits, so "my-file.cfg" leaves "my" as the value and
        // "file.cfg" as an option.
        int count;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Case cases[] = {
        {"-w", 1, {"w"}, {}},
        {"-winstart", 1, {"winstart"}, {}},
        {"-a -b x", 2, {"a"}, {{"b", "x"}}},
        {"-conf my.cfg", 1, {}, {{"conf", "my.cfg"}}},
        {"-conf  two words  -w", 2, {"w"}, {{"conf", "two words"}}},
        {"start -w", 2, {"start", "w"}, {}},
        {"-conf my-file.cfg", 2, {"file.cfg"}, {{"conf", "my"}}},
        {"-a -a -b 1 -b 2", 4, {"a"}, {{"b", "2"}}},
        {"- x -", 0, {}, {}},
        {"-w -", 1, {"w"}, {}},
        {"-W", 1, {"W"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TKEZCommandLine cmd(c.text);
        EXPECT_EQ(cmd.Params(), c.text);
        EXPECT_EQ(cmd.ParamCount(), c.count);
        for (const std::string &o : c.options)
            EXPECT_TRUE(cmd.GetOption(o)) << o;
        for (const auto &[name, value] : c.values) {
            EXPECT_EQ(cmd.GetValue(name), value) << name;
            // A key that has a value is not reported as an option.
            EXPECT_FALSE(cmd.GetOption(name)) << name;
        }
    }
}

TEST(KEZCommandLineTest, GetOptionTriesTheShortThenTheLongKey)
{
    EXPECT_TRUE(TKEZCommandLine("-w").GetOption("w", "winstart"));
    EXPECT_TRUE(TKEZCommandLine("-winstart").GetOption("w", "winstart"));
    EXPECT_FALSE(TKEZCommandLine("-x").GetOption("w", "winstart"));
    EXPECT_FALSE(TKEZCommandLine("-W").GetOption("w", "winstart"));
    // An empty long key matches nothing, and "w" does not match as a prefix of "winstart".
    EXPECT_FALSE(TKEZCommandLine("-winstart").GetOption("w", ""));
    EXPECT_FALSE(TKEZCommandLine("-x").GetOption("w", ""));
}

TEST(KEZCommandLineTest, AnEmptyTextReadsTheProcessArguments)
{
    // CTest runs the program with a filter argument; by hand it may have none.
    std::string want;
    std::vector<std::string> argv = ::testing::internal::GetArgvs();
    // Starts at 1 to leave out the program name.
    for (size_t i = 1; i < argv.size(); ++i)
        want += (want.empty() ? "" : " ") + argv[i];
    TKEZCommandLine cmd("");
    EXPECT_EQ(cmd.Params(), want);
    EXPECT_EQ(cmd.ParamCount() == 0, want.empty());
}

} // namespace
} // namespace zul
