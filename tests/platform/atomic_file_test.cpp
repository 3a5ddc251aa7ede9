// Written for both systems: the Windows suite runs it under Wine (tests/wine).
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_info.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file made only where nothing stands: whatever appeared at the name first (an editor's save)
// is never replaced, and no temporary file stays behind either way.
TEST(CreateFileAtomically, MakesTheFileOnlyWhereTheNameIsFree) {
    struct Case {
        const char* what;
        std::optional<std::string> there;  // the file already at the name
    };
    const Case cases[] = {
        {"a free name", std::nullopt},
        {"a file", std::string("the user's edit\n")},
        {"an empty file", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder folder;
        const fs::path path = folder / "config.toml";
        if (c.there) write_bytes(path, *c.there);
        const Status made = create_file_atomically(path, "defaults\n");
        if (c.there) {
            ASSERT_FALSE(made.ok());
            const ErrorRoot* os = made.error().find_cause(ErrorKind::Os);
            ASSERT_NE(os, nullptr) << made.error().full_message();
            EXPECT_TRUE(is_already_exists_error(os->code)) << made.error().full_message();
            EXPECT_EQ(read_bytes(path), *c.there);
        } else {
            ASSERT_TRUE(made.ok()) << made.error().full_message();
            EXPECT_EQ(read_bytes(path), "defaults\n");
        }
        EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"config.toml"});
    }
}

}  // namespace
}  // namespace pelmarin::platform
