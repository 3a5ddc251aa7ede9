/*
 * Checks how winapi_error words a failure: each table row holds a cause and the full message
 * expected once it has been wrapped. Permission refusals collapse into one fixed text, while other
 * causes keep their own wording behind the shared prefix.
 */
#include "platform/linux/scm_store.hpp"
#include "platform/os_error.hpp"
#include "platform/win32_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelmarin::platform::scm {
namespace {

TEST(ScmWinapiError, AFileSystemRefusalIsAccessDeniedAndOtherFailuresPassUnderTheWinapiContext) {
    struct Case {
        std::string name;
        ErrorChain cause;
        std::string shown;
    };
    const std::string denied = "IO error in winapi call: Access is denied. (os error 5)";
    // EACCES and EPERM are different errno values, yet both must come out as code 5, and the
    // context above EPERM must vanish from the text. For ENOSPC the context stays.
    const std::vector<Case> cases = {
        {"EACCES", platform::os_error(EACCES), denied},
        {"EPERM below a context", platform::os_error(EPERM).context("failed to write status"), denied},
        {"ENOENT", platform::os_error(ENOENT), "IO error in winapi call: No such file or directory (os error 2)"},
        {"ENOSPC below a context", platform::os_error(ENOSPC).context("failed to write status"),
         "IO error in winapi call: failed to write status: No space left on device (os error 28)"},
        {"Win32", platform::win32_error(1060),
         "IO error in winapi call: The specified service does not exist as an installed service. (os error 1060)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winapi_error(c.cause).full_message(), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace pelmarin::platform::scm
