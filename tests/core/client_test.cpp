/*
 * Builds a client object over a temporary folder tree, without a real profile, and checks that
 * automatic login is off by default.
 */
#include "core/client.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(ClientObject, CreatesWithTemporaryFolders)
{
    zul::test::TTempFolder dir;
    TZULClientConfigPaths paths;
    paths.ProfileDir = dir.Path() + "/home";
    paths.ProgramDir = dir.Path() + "/program";
    paths.ProgramDataDir = dir.Path() + "/etc";
    TZULClient client("", false, LoadBuildSettings(), paths);
    EXPECT_FALSE(client.Config().AutoLogin);
}
