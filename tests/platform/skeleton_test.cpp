/*
 * Parses an empty object; the included libraries must compile for it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <httplib.h>

TEST(Skeleton, Builds) { EXPECT_TRUE(nlohmann::json::parse("{}").is_object()); }
