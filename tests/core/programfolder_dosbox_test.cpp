// The base DOSBox configurations the program folder ships: a launch copies
// one into the game folder, writes the game's settings over it and appends
// its start-up commands; DOSBox must then run those commands.
#include "service/clienttypes_dosbox.h"

#include "platform/fileio.h"

#include "tests/support/dosbox_runner.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zul;
using namespace zul::test;
namespace fs = std::filesystem;

TEST(ProgramFolderDOSBox, EachShippedBaseConfigurationRunsTheLaunchsCommands)
{
    std::string why;
    if (!DOSBoxAvailable(&why)) {
        // Without DOSBox the test is skipped on a developer's machine but fails where CI is
        // "true", so a build server cannot pass without having run it.
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    const std::string program = std::string(ZUL_PROGRAM_DIR) + "/";
    // One set of options serves both base files. It is declared outside the loop because each
    // client below keeps a pointer to it.
    TDOSBoxSettingsOptions options(program + "conf/dosboxsettings_staging.json");
    ASSERT_TRUE(options.Loaded()) << options.LastError();

    for (const char *base : {"dosbox-0.74.conf", "dosbox-staging.conf"}) {
        SCOPED_TRACE(base);
        TTempDir game("zul-base-conf");
        const std::string file = game / "zul-net1.conf";
        // copy_file throws when the source is missing or the target exists, so each base file gets
        // a fresh folder of its own.
        ASSERT_NO_THROW(fs::copy_file(program + "etc/" + base, file));

        TKEZData doc(R"({"ID":"net1","Game":{"ID":5},"Server":{"RelayType":1},"DOSBoxSettings":{}})");
        TDOSBoxINIClient client;
        client.UserPath = game / "user";
        client.Options = &options;
        client.ProgramPath = program;
        TDOSBoxINISettings settings(doc, client, cmSinglePlayer);
        ASSERT_TRUE(settings.WriteToIniFile(file)) << settings.LastError;
        std::string error;
        // The commands go in after the settings are written. They mount the temporary folder as
        // drive C, leave a file there as proof, and exit so that DOSBox ends by itself within the
        // time limit.
        ASSERT_TRUE(TDOSBoxINISettings::AppendAutoexec(
            file, {"@echo off", "mount c \"" + game.Path.string() + "\"", "echo ok> c:\\ran.txt", "exit"}, &error))
            << error;

        TDOSBoxRunOptions run;
        run.ConfFile = file;
        // Keeps the machine's own primary and local configuration out of the run, so the result
        // depends on the file built here.
        run.Args = {"-noprimaryconf", "-nolocalconf"};
        TDOSBoxResult r = RunDOSBox(run, 30000);
        ASSERT_TRUE(r.Started) << r.Error;
        EXPECT_FALSE(r.TimedOut) << r.Output;
        // A DOS program may create the name in capitals, and on a file system that tells case
        // apart the two names are different files.
        EXPECT_TRUE(fs::exists(game / "RAN.TXT") || fs::exists(game / "ran.txt")) << r.Output;
    }
}
