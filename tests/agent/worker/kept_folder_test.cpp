/*
 * Stores two files one after the other through the same KeptFolder and changes the folders on disk
 * in between. The first store makes the folder be kept, the change then makes the kept one stale
 * or leaves it valid, and the second store shows where the copy goes. Each copy takes the worker's
 * path: reach the folder, create the copy in it, flush, pick a free name, publish.
 */
#include "agent/worker/kept_folder.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "agent/worker/stored_copy.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

namespace fs = std::filesystem;

// A folder kept from one item to the next is used again only while it is the folder that a
// fresh walk from the root reaches; whatever was changed on the way in between, the next copy
// lands where its path says, or fails as a fresh walk would.
TEST(KeptFolder, ACopyLandsWhereThePathLeadsNowWhateverChangedSinceTheLastItem) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> change;
        const char* message;  // empty: the copy is stored under vault/a/b
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path&) {}, ""},
        {"the folder renamed and made anew",
         [](const fs::path& dir) {
             // A renamed folder lives on under its new name, so a copy sent to the kept one would
             // succeed and land in moved, with no error to show it.
             fs::rename(dir / "vault/a/b", dir / "moved");
             fs::create_directory(dir / "vault/a/b");
         },
         ""},
        {"the folder removed and made anew",
         [](const fs::path& dir) {
             // Here the kept folder is gone and not just elsewhere; the copy must go to the new
             // folder of the same path.
             fs::remove_all(dir / "vault/a/b");
             fs::create_directory(dir / "vault/a/b");
         },
         ""},
        {"the folder removed", [](const fs::path& dir) { fs::remove_all(dir / "vault/a/b"); }, ""},
        {"a folder on the way renamed and made anew",
         [](const fs::path& dir) {
             // Folder b moves along inside a and is itself unchanged, so looking at b alone would
             // not reveal the change; the way to it has to be checked from the root down.
             fs::rename(dir / "vault/a", dir / "moved");
             fs::create_directories(dir / "vault/a/b");
         },
         ""},
        {"the root renamed and made anew",
         [](const fs::path& dir) {
             fs::rename(dir / "vault", dir / "moved");
             fs::create_directories(dir / "vault/a/b");
         },
         ""},
        {"the folder moved out and a link put in its place",
         [](const fs::path& dir) {
             // The link leads to the very folder that was kept, so a comparison that follows links
             // would find nothing changed. The link itself must be refused.
             fs::rename(dir / "vault/a/b", dir / "moved");
             fs::create_directory_symlink(dir / "moved", dir / "vault/a/b");
         },
         "subfolder escapes target root: a/b"},
        {"a folder on the way moved out and a link put in its place",
         [](const fs::path& dir) {
             fs::rename(dir / "vault/a", dir / "moved");
             // The same one level up: vault/a/b still resolves, through the link, to the b that
             // was kept.
             fs::create_directory_symlink(dir / "moved", dir / "vault/a");
         },
         "subfolder escapes target root: a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir / "src/first.txt", "first");
        write_file(dir / "src/next.txt", "next");
        // Declared outside the lambda so that both stores share it; one made anew per store would
        // have nothing kept to test.
        KeptFolder kept;
        auto store = [&](const std::string& name) -> Status {
            // The test does not make the vault beforehand, so for the first file reach also
            // creates vault/a/b. A failure here becomes the result of the lambda, and its message
            // is what the link cases compare.
            PEL_TRY(const platform::SafeFolder* folder, kept.reach(dir / "vault", "a/b"));
            platform::RegularFileReader source;
            EXPECT_EQ(source.open(dir / "src" / name), 0);
            PEL_TRY(StoredCopy copy, StoredCopy::create(source, name, *sha256_file(dir / "src" / name), *folder,
                                                        ".t.tmp"));
            // The content is flushed before the copy gets its final name, so a file seen under
            // that name is complete.
            PEL_TRY_STATUS(copy.flush());
            PEL_TRY(const auto destination, copy.free_destination(name));
            return copy.publish_as(destination);
        };
        ASSERT_TRUE(store("first.txt").ok());
        EXPECT_EQ(read_file(dir / "vault/a/b/first.txt"), "first");

        c.change(dir.path());
        const Status next = store("next.txt");
        if (*c.message) {
            ASSERT_FALSE(next.ok());
            EXPECT_EQ(next.error().full_message(), c.message);
            // A followed link would put the file in moved when b was replaced, and in moved/b when
            // a was.
            EXPECT_FALSE(fs::exists(dir / "moved/next.txt"));
            EXPECT_FALSE(fs::exists(dir / "moved/b/next.txt"));
        } else {
            ASSERT_TRUE(next.ok()) << next.error().full_message();
            EXPECT_EQ(read_file(dir / "vault/a/b/next.txt"), "next");
        }
    }
}

}  // namespace
}  // namespace pelmarin
