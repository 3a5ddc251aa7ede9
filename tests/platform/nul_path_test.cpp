// A NUL ends a path for every system call: "vault\0x" would name "vault". The file calls refuse
// such a path with an error of their own instead of acting on the part before the NUL.
#include "platform/nul_path.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/file_contents.hpp"
#include "platform/file_info.hpp"
#include "platform/folders.hpp"
#include "platform/real_path.hpp"
#include "platform/regular_file.hpp"
#include "platform/safe_folder.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;

fs::path with_nul(const fs::path& before, const fs::path& after) {
    fs::path::string_type text = before.native();
    text.push_back(fs::path::value_type{0});
    text += after.native();
    return fs::path(text);
}

// The OS error code a call failed with; 0 when it succeeded.
template <class T>
int code_of(const Result<T>& result) {
    if (result.ok()) return 0;
    const ErrorRoot* os = result.error().find_cause(ErrorKind::Os);
    return os ? os->code : -1;
}

TEST(NulPaths, FileCallsRefuseThemAndTouchNothing) {
    testing::ScratchDir dir;
    fs::create_directories(dir / "vault");
    const fs::path cut = with_nul(dir / "vault", "x");
    const int refused = nul_path_error_code();
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"file_info", [&] { return code_of(file_info(cut)); }},
        {"link_info", [&] { return code_of(link_info(cut)); }},
        {"real_path", [&] { return code_of(real_path(cut)); }},
        {"read_file_contents", [&] { return code_of(read_file_contents(cut)); }},
        {"RegularFileReader::open", [&] { return RegularFileReader().open(cut); }},
        {"create_folders", [&] { return create_folders(with_nul(dir / "vault", "new")); }},
        {"SafeFolder::open start", [&] { return code_of(SafeFolder::open(cut, "", true)); }},
        {"SafeFolder::open below", [&] { return code_of(SafeFolder::open(dir.path(), with_nul("..", "x"), true)); }},
        {"SafeFolder::write_new_file",
         [&] { return code_of(SafeFolder::open(dir.path(), "", false)->write_new_file(with_nul("x", "y"), "z")); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), refused) << name;
    EXPECT_TRUE(holds_nul(cut));
    EXPECT_FALSE(holds_nul(dir / "vault"));

    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{dir / "vault"});
}

}  // namespace
}  // namespace pelmarin::platform
