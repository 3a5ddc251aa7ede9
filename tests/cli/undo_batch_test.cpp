#include "cli/undo_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "agent/scheduler/processor_session.hpp"
#include "cli/command_test_support.hpp"
#include "config/targets.hpp"

namespace pelmarin::testing {
namespace {

using cli::undo_batch;

class UndoBatch : public ::testing::Test {
protected:
    Result<std::string> undo(const std::string& batch) { return undo_batch(app.path().string(), batch); }
    AppFolder app;
};

TEST_F(UndoBatch, KeepsModifiedCopiesAndWritesNoEvents) {
    const std::string batch = app.add_batch("success");
    const QueueItem kept = app.add_stored_item(batch, app.vault() / "kept.txt", "original");
    const QueueItem gone = app.add_stored_item(batch, app.vault() / "gone.txt", "other");
    const QueueItem no_path = app.add_item(batch, "success");
    write_file(app.vault() / "kept.txt", "edited");

    Result<std::string> text = undo(batch);

    ASSERT_TRUE(text.ok()) << text.error().full_message();
    EXPECT_EQ(*text, "Undo complete: 1 deleted, 2 skipped.");
    EXPECT_EQ(read_file(app.vault() / "kept.txt"), "edited");
    EXPECT_FALSE(fs::exists(app.vault() / "gone.txt"));
    EXPECT_EQ(app.item(batch, kept.item_id).error_message,
              "File '" + kept.stored_path.value() + "' modified since import, skipped.");
    EXPECT_EQ(app.item(batch, kept.item_id).error_code, "E_UNDO_MODIFIED");
    EXPECT_EQ(app.item(batch, no_path.item_id).error_message,
              "File path missing for item '" + no_path.item_id + "'.");
    EXPECT_EQ(app.item(batch, gone.item_id).status, "undone");
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
    EXPECT_EQ(app.events("item", gone.item_id).size(), 1u);  // only the import's own event
    EXPECT_TRUE(app.events("batch", batch).empty());

    Result<std::string> again = undo(batch);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, "Batch already undone.");
}

// Another undo of the batch may remove a copy between this one's look at it and its removal:
// the copy is then missing, as if it had been gone before, not a failure of the undo. The copy
// is removed here while the undo holds it open to compare it.
TEST_F(UndoBatch, ACopyThatVanishesWhileItIsComparedCountsAsMissing) {
    const std::string batch = app.add_batch("success");
    const fs::path stored = app.vault() / "big.bin";
    const QueueItem item = app.add_stored_item(batch, stored, std::string(std::size_t{64} << 20, 'x'));

    std::future<Result<std::string>> undone = std::async(std::launch::async, [&] { return undo(batch); });
    const auto held_open = [&] {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
            if (fs::read_symlink(fd.path(), ec) == stored) return true;
        return false;
    };
    bool seen = false;
    while (!seen && undone.wait_for(std::chrono::seconds(0)) != std::future_status::ready) seen = held_open();
    ASSERT_TRUE(seen) << "the undo ended before the copy could be taken away";
    fs::remove(stored);

    const Result<std::string> text = undone.get();
    ASSERT_TRUE(text.ok()) << text.error().full_message();
    EXPECT_EQ(*text, "Undo complete: 1 deleted, 0 skipped.");
    EXPECT_EQ(app.item(batch, item.item_id).status, "undone");
    EXPECT_EQ(app.manifest_count(), 0);
    EXPECT_EQ(app.batch_status(batch), "undone");
}

// In progress means a processor is alive to finish it (it holds the processors' lock).
TEST_F(UndoBatch, RefusesBatchesInProgress) {
    Result<ProcessorSession> alive = ProcessorSession::begin(app.context(), false);
    ASSERT_TRUE(alive.ok());
    for (const char* status : {"queued", "running"}) {
        const std::string batch = app.add_batch(status);
        Result<std::string> text = undo(batch);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().full_message(), std::string("Cannot undo batch while it is ") + status + ".");
        EXPECT_EQ(app.batch_status(batch), status);
    }
}

TEST_F(UndoBatch, UnknownBatchFails) {
    Result<std::string> text = undo("missing");
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(text.error().is_no_rows());
}

// A note stamped with frontmatter on import differs from its source; without a stored hash it
// is compared without the injected lines, but only while injection is switched on.
TEST_F(UndoBatch, MarkdownNoteIsComparedWithoutInjectedFrontmatter) {
    const std::string source = "# Title\n\nBody\n";
    const std::string stamped = "---\npelmarin_source: \"/src/n.md\"\npelmarin_imported_at: \"2025-01-01T00:00:00+00:00\"\n"
                                "pelmarin_sha256: \"" + sha256_text(source) + "\"\npelmarin_target: \"default\"\n---\n" + source;
    for (const bool inject : {true, false}) {
        app.edit_config([&](AppConfig& config) { config.import.inject_frontmatter = inject; });
        const std::string batch = app.add_batch("success");
        const fs::path note = app.vault() / (inject ? "on.md" : "off.md");
        const QueueItem item = app.add_stored_item(batch, note, stamped);
        // The item and its record name the source's content, as an import writes them.
        SqliteConnection conn = app.connect();
        ASSERT_TRUE(conn.execute("UPDATE items SET stored_sha256 = NULL, sha256 = '" + sha256_text(source) +
                                 "' WHERE item_id = '" + item.item_id + "'")
                        .ok());
        ASSERT_TRUE(conn.execute("UPDATE manifest_records SET sha256 = '" + sha256_text(source) +
                                 "' WHERE item_id = '" + item.item_id + "'")
                        .ok());

        Result<std::string> text = undo(batch);

        ASSERT_TRUE(text.ok()) << text.error().full_message();
        if (inject) {
            EXPECT_EQ(*text, "Undo complete: 1 deleted, 0 skipped.");
            EXPECT_FALSE(fs::exists(note));
        } else {
            EXPECT_EQ(*text, "Undo complete: 0 deleted, 1 skipped.");
            EXPECT_TRUE(fs::exists(note));
        }
    }
}

TEST_F(UndoBatch, NoExpectedHashMeansChanged) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "x.bin", "bytes");
    SqliteConnection conn = app.connect();
    ASSERT_TRUE(conn.execute("UPDATE items SET stored_sha256 = NULL, sha256 = NULL").ok());
    Result<std::string> text = undo(batch);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "Undo complete: 0 deleted, 1 skipped.");
    EXPECT_TRUE(fs::exists(app.vault() / "x.bin"));
}

// A renamed target has another id than its items hold; its copies still lie in its folder.
TEST_F(UndoBatch, CopiesOfARenamedTargetAreUndone) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "notes" / "a.txt", "alpha");
    app.edit_config([](AppConfig& config) { ASSERT_TRUE(rename_target(config, "default", "Main").ok()); });

    const Result<std::string> text = undo(batch);

    ASSERT_TRUE(text.ok()) << text.error().full_message();
    EXPECT_EQ(*text, "Undo complete: 1 deleted, 0 skipped.");
    EXPECT_FALSE(fs::exists(app.vault() / "notes" / "a.txt"));
    EXPECT_EQ(app.item(batch, item.item_id).status, "undone");
    EXPECT_EQ(app.manifest_count(), 0);
    EXPECT_EQ(app.batch_status(batch), "undone");
}

// With the root moved away nothing is changed, and the undo works once it is back.
TEST_F(UndoBatch, ARootThatIsGoneChangesNothing) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "a.txt", "alpha");
    const fs::path away = app.path() / "away";
    fs::rename(app.vault(), away);

    const Result<std::string> failed = undo(batch);

    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().full_message(), "target root not found: " + app.vault().string());
    EXPECT_EQ(app.item(batch, item.item_id).status, "success");
    EXPECT_EQ(app.manifest_count(), 1);
    EXPECT_EQ(app.batch_status(batch), "success");
    EXPECT_EQ(read_file(away / "a.txt"), "alpha");

    fs::rename(away, app.vault());
    const Result<std::string> text = undo(batch);
    ASSERT_TRUE(text.ok()) << text.error().full_message();
    EXPECT_EQ(*text, "Undo complete: 1 deleted, 0 skipped.");
    EXPECT_FALSE(fs::exists(app.vault() / "a.txt"));
    EXPECT_EQ(app.manifest_count(), 0);
}

}  // namespace
}  // namespace pelmarin::testing
