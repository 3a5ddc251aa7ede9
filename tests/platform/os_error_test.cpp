#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win32_error.hpp"

namespace pelmarin::platform {
namespace {

// The error roots the platform layer builds carry the code and the system's text for it (on
// Linux the stand-in English text of the Windows codes).
TEST(OsError, RootCarriesTheCodeAndTheSystemsText) {
    struct Case { ErrorChain error; ErrorKind kind; int code; const char* text; } cases[] = {
        {os_error(ENOENT), ErrorKind::Os, ENOENT, "No such file or directory (os error 2)"},
        {win32_error(1060), ErrorKind::Win32, 1060,
         "The specified service does not exist as an installed service. (os error 1060)"},
    };
    for (const auto& c : cases) {
        const ErrorRoot* root = c.error.find_cause(c.kind);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->code, c.code);
        EXPECT_EQ(c.error.full_message(), c.text);
    }
}

}  // namespace
}  // namespace pelmarin::platform
