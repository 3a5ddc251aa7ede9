// The small decisions of the import command: exit codes, clipboard lines, note paths.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/clipboard.hpp"
#include "cli/import_command.hpp"
#include "cli/open_imported_notes.hpp"
#include "db/app_context.hpp"
#include "queue/repository/queue_repository.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

// The message may be left out so that a failed item with no stored reason can be built. The result
// is only a shape: the test copies its status and message onto an item that belongs to a batch.
QueueItem item_with(const std::string& status, std::optional<std::string> message = std::nullopt) {
    QueueItem item;
    item.status = status;
    item.error_message = std::move(message);
    return item;
}

// The outcome is counted in the database, each case in a batch of its own beside the others.
TEST(ProcessedImportExitCode, FollowsTheFailedItemsOfTheBatch) {
    testing::TempFolder folder;
    auto ctx = load_app_context_in(folder / "app");
    ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
    auto conn = open_queue_db(*ctx);
    ASSERT_TRUE(conn.ok()) << conn.error().full_message();
    QueueRepository repo(*conn);

    const std::string too_big = "source file exceeds max size of 1 MB";
    // No failure gives 0 and a failure beside a success gives 6. When nothing succeeded, 3 needs
    // the size text in every failed item, so one other reason or a missing message gives 1. The
    // text may stand inside a longer message, as after "prefix ", but its case must match.
    const std::vector<std::pair<std::vector<QueueItem>, int>> cases = {
        {{item_with("success"), item_with("duplicate")}, 0},
        {{item_with("success"), item_with("failed", too_big), item_with("success")}, 6},
        {{item_with("failed", too_big), item_with("failed", "prefix " + too_big)}, 3},
        {{item_with("failed", too_big), item_with("failed", "copy failed")}, 1},
        {{item_with("failed", too_big), item_with("failed")}, 1},
        {{item_with("failed", "Exceeds Max Size")}, 1},
        // Still queued or running when read back (another processor holds them): not failed.
        {{item_with("queued"), item_with("running")}, 0},
    };
    for (const auto& [items, code] : cases) {
        const Batch batch = new_batch("cli", "default", static_cast<int64_t>(items.size()));
        ASSERT_TRUE(repo.insert_batch(batch).ok());
        for (const QueueItem& shape : items) {
            // A new item per shape carries this batch's id, which is what ties it to the outcome
            // read back below.
            QueueItem item = new_queue_item(batch.batch_id, "default", folder / "in.md");
            item.status = shape.status;
            item.error_message = shape.error_message;
            ASSERT_TRUE(repo.insert_item(item).ok());
        }
        auto outcome = repo.batch_outcome(batch.batch_id);
        ASSERT_TRUE(outcome.ok()) << outcome.error().full_message();
        // Queued and running items count here too: the last case reports 2 items and still ends
        // with 0.
        EXPECT_EQ(outcome->items, static_cast<int64_t>(items.size()));
        EXPECT_EQ(cli::processed_import_exit_code(*outcome), code) << items.size() << " items";
    }
}

TEST(ClipboardTextPaths, KeepsExistingPathsInLineOrder) {
    testing::TempFolder folder;
    const auto a = folder / "a.md";
    const auto b = folder / "b c.txt";
    // The files must exist on disk, because a line naming a missing path is dropped.
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    // Mixes CRLF, a blank line, quotes, a missing file, tabs, and a last line without a line
    // break.
    const std::string text = "  " + b.string() + "\r\n\n\"" + a.string() + "\"\n" + (folder / "gone").string() +
                             "\n\t" + a.string() + " \n" + folder.path().string();
    auto paths = clipboard_text_paths(text);
    ASSERT_TRUE(paths.ok()) << paths.error().full_message();
    // The second mention of a is dropped and the first keeps its place; a folder is accepted like
    // a file.
    EXPECT_EQ(*paths, (std::vector<std::filesystem::path>{b, a, folder.path()}));
}

TEST(ClipboardTextPaths, RefusesTextWithoutUsablePaths) {
    // Blank text, the wide space U+3000 included, has an error of its own, apart from text whose
    // lines give no usable path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "clipboard is empty or does not contain text"},
        {" \r\n\t\u3000", "clipboard is empty or does not contain text"},
        {"/no/such/path\n\"/tmp\"", "clipboard contains no valid file paths"},
    };
    for (const auto& [text, message] : cases) {
        auto paths = clipboard_text_paths(text);
        ASSERT_FALSE(paths.ok()) << text;
        EXPECT_EQ(paths.error().full_message(), message);
    }
}

TEST(NotePathInRoot, ComparesWholeComponents) {
    using P = std::filesystem::path;
    EXPECT_EQ(note_path_in_root(P("/v/notes/daily/a.md"), P("/v")), "notes/daily/a.md");
    // A slash at the end of the root changes nothing.
    EXPECT_EQ(note_path_in_root(P("/v/a.md"), P("/v/")), "a.md");
    // "/vault2" begins with the characters "/v", so a plain string prefix test would wrongly
    // accept it.
    EXPECT_EQ(note_path_in_root(P("/vault2/a.md"), P("/v")), std::nullopt);
    // The root itself yields nullopt, not an empty path.
    EXPECT_EQ(note_path_in_root(P("/v"), P("/v")), std::nullopt);
    EXPECT_EQ(note_path_in_root(P("/other/a.md"), P("/v")), std::nullopt);
}

}  // namespace
}  // namespace pelmarin
