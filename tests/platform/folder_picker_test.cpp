#include "platform/folder_picker.hpp"

#include <gtest/gtest.h>

#include "support/fake_program.hpp"

namespace pelmarin::platform {
namespace {

using testing::FakeProgramOnPath;
using testing::ScratchDir;

TEST(FolderPicker, UnavailableWithoutZenity) {
    ScratchDir dir;
    // No script means no zenity can be found, so picking yields no choice.
    FakeProgramOnPath none(dir / "bin", "zenity", std::nullopt);
    EXPECT_FALSE(folder_picker_available());
    EXPECT_EQ(pick_folder(), std::nullopt);
}

TEST(FolderPicker, ThePrintedPathIsTheChoiceAndAnyOtherExitACancel) {
    struct Case {
        std::string script;
        std::optional<std::string> chosen;
    };
    // The printed line loses its final newline and is otherwise kept literally: quotes, spaces and
    // $(rm) come back as text. A path printed with exit code 1 is discarded.
    const std::vector<Case> cases = {
        // The arguments reach zenity unquoted and unchanged, one each.
        {"[ \"$#\" = 2 ] && [ \"$1\" = --file-selection ] && [ \"$2\" = --directory ] || exit 9\n"
         "printf '/home/u/My Notes\\n'\n",
         "/home/u/My Notes"},
        {"printf '/x/it'\"'\"'s; $(rm)\\n'\n", "/x/it's; $(rm)"},
        {"printf '/chosen\\n'; exit 1\n", std::nullopt},
        {"exit 5\n", std::nullopt},
        {"exit 0\n", std::nullopt},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        FakeProgramOnPath zenity(dir / "bin", "zenity", c.script);
        EXPECT_TRUE(folder_picker_available());
        EXPECT_EQ(pick_folder(), c.chosen) << c.script;
    }
}

}  // namespace
}  // namespace pelmarin::platform
