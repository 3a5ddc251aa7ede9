/*
 * Checks that new_uuid_v4 returns lower-case text with version digit 4 and a variant digit from 8
 * to b, and that two calls differ.
 */
#include "platform/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pelmarin::platform {
namespace {

TEST(Uuid, IsVersion4AndFresh) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto a = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, new_uuid_v4());
}

}  // namespace
}  // namespace pelmarin::platform
