/*
 * Passes single files under a watched folder to queue_settled_file and checks the batch, item,
 * events, stored file and toast that result. The call does more than queue: it also processes
 * queued work before it returns, so the toast reports the status the new item has reached by then.
 * Toasts are read back from a log file. The last tests check the subfolder and placeholder helpers
 * on their own, without a database.
 */
#include "agent/watcher/queue_settled_file.hpp"

#include <gtest/gtest.h>

#include "agent/watcher/watch_toast.hpp"
#include "support/import_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/toast_log.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono_literals;
using testing::capture_logs;
using testing::write_file;

// Each call of queue() passes the current entry and context, so a test changes entry or config
// first and calls queue() afterwards.
class QueueSettledFile : public testing::ImportFixture {
protected:
    QueueSettledFile() { entry.path = dir / "in"; }

    // The 10ms is the wait between tries on a file that cannot be read yet, and it shows up in the
    // retry log lines.
    Result<bool> queue(const std::filesystem::path& file) {
        return queue_settled_file(context(), entry, file, 10ms);
    }

    // The count is checked first because the query has no WHERE and would return an arbitrary
    // batch if there were several. It is an EXPECT, as ASSERT cannot be used in a function that
    // returns a value. With no batch the id is empty.
    std::string only_batch_id() {
        EXPECT_EQ(count_rows("batches"), 1);
        return query_text("SELECT batch_id FROM batches").value_or("");
    }

    WatchConfig entry;
    // dir belongs to the base class, so it is already set up when this initialiser runs.
    testing::ToastLogFile toasts{dir / "toasts.jsonl"};
};

TEST_F(QueueSettledFile, QueuesProcessesAndAnnouncesOneFile) {
    write_file(dir / "in/a/b/note.md", "hello");
    auto queued = queue(dir / "in/a/b/note.md");
    ASSERT_TRUE(queued.ok()) << queued.error().full_message();
    // The Result tells whether the call failed, the bool inside whether the file was queued; a
    // skipped file gives an ok result holding false.
    EXPECT_TRUE(*queued);

    const std::string batch_id = only_batch_id();
    const Batch b = batch(batch_id);
    EXPECT_EQ(b.source, "watcher");
    EXPECT_EQ(b.source_count, 1);
    // No drain is run here: the item was already processed when queue() returned.
    EXPECT_EQ(b.status, "success");
    const QueueItem item = only_item(batch_id);
    // The path of in/a/b/note.md relative to the watched folder, without the file name; the vault
    // repeats the same folders.
    EXPECT_EQ(item.import_subfolder, "a/b");
    EXPECT_EQ(item.target_id, "default");
    EXPECT_TRUE(std::filesystem::exists(dir / "vault/a/b/note.md"));

    auto conn = connect();
    QueueRepository repo(conn);
    const auto batch_events = repo.events_of_entity("batch", batch_id);
    ASSERT_TRUE(batch_events.ok());
    ASSERT_EQ(batch_events->size(), 1u);
    EXPECT_EQ((*batch_events)[0].event_type, "batch.queued");
    EXPECT_EQ((*batch_events)[0].payload, (nlohmann::json{{"source", "watcher"},
                                                           {"source_count", 1},
                                                           {"target_id", "default"},
                                                           {"watched_path", (dir / "in").string()}}));
    const auto item_events = events(item.item_id);
    // Processing can add further events after this one, so only the first is compared.
    ASSERT_FALSE(item_events.empty());
    EXPECT_EQ(item_events[0].event_type, "item.queued");
    EXPECT_EQ(item_events[0].payload, (nlohmann::json{{"batch_id", batch_id},
                                                      {"source_path", (dir / "in/a/b/note.md").string()},
                                                      {"target_id", "default"}}));

    const auto shown = toasts.toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "Watch Import OK");
    EXPECT_EQ(shown[0]["body"], "Imported: note.md");
    EXPECT_TRUE(shown[0]["detail"].is_null());
    EXPECT_TRUE(shown[0]["icon"].is_null());
}

TEST_F(QueueSettledFile, AFileDirectlyInTheFolderHasNoSubfolderAndTheEntryTemplateIsKept) {
    // The entry's template has to exist in the config, since an unknown name makes the call fail.
    config.templates.push_back(TemplateConfig{"meeting", std::nullopt, std::nullopt, {}, {}});
    entry.template_name = "meeting";
    write_file(dir / "in/x.md", "x");
    ASSERT_TRUE(queue(dir / "in/x.md").ok());
    const QueueItem item = only_item(only_batch_id());
    // No subfolder is stored as an absent value, not as an empty string.
    EXPECT_EQ(item.import_subfolder, std::nullopt);
    EXPECT_EQ(item.template_name, "meeting");
}

TEST_F(QueueSettledFile, ADuplicateIsAnnouncedAsAWarningWithItsStatus) {
    write_file(dir / "in/a.md", "same");
    write_file(dir / "in/b.md", "same");
    // a.md is imported within its own call, so b.md finds its content already recorded. Being a
    // duplicate is no error, and both calls succeed.
    ASSERT_TRUE(queue(dir / "in/a.md").ok());
    ASSERT_TRUE(queue(dir / "in/b.md").ok());
    const auto shown = toasts.toasts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]["title"], "Watch Import Warning");
    EXPECT_EQ(shown[1]["body"], "Skipped or failed: b.md");
    EXPECT_EQ(shown[1]["detail"], "Status: duplicate");
}

TEST_F(QueueSettledFile, WithAnOlderItemWaitingTheToastSaysQueued) {
    write_file(dir / "in/old.md", "old");
    // This only queues old.md. The oldest item is taken first, so new.md is still waiting when its
    // toast is made, and old.md gets no toast.
    enqueue({dir / "in/old.md"});
    write_file(dir / "in/new.md", "new");
    ASSERT_TRUE(queue(dir / "in/new.md").ok());
    const auto shown = toasts.toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "Watch Import Queued");
    EXPECT_EQ(shown[0]["body"], "Queued: new.md");
}

TEST_F(QueueSettledFile, SkippedFilesWriteNothing) {
    // Only .md passes, so a.txt is turned away by its extension, while gone.md gets past that
    // check and then cannot be read.
    entry.extensions = StringList{StringList::Many{{".md"}}};
    write_file(dir / "in/a.txt", "t");
    std::string logs = capture_logs([&] {
        EXPECT_FALSE(*queue(dir / "in/a.txt"));
        EXPECT_FALSE(*queue(dir / "in/gone.md"));
    });
    EXPECT_EQ(count_rows("batches"), 0);
    EXPECT_TRUE(toasts.toasts().empty());
    const std::string gone = (dir / "in/gone.md").string();
    // A file that does not exist is handled like a locked one: three logged attempts, then it is
    // skipped without an error.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_NE(logs.find("WARN pelmarin::agent::watcher: file locked on attempt " + std::to_string(attempt) +
                            "/3, retrying in 10ms: " + gone + "\n"),
                  std::string::npos)
            << logs;
    }
    EXPECT_NE(logs.find("WARN pelmarin::agent::watcher: file still locked after retries, skipping: " + gone + "\n"),
              std::string::npos);
    // A file with the wrong extension is skipped silently.
    EXPECT_EQ(logs.find("a.txt"), std::string::npos);
}

TEST_F(QueueSettledFile, AnUnknownTemplateFailsBeforeAnythingIsWritten) {
    entry.template_name = "nope";
    write_file(dir / "in/a.md", "a");
    auto queued = queue(dir / "in/a.md");
    ASSERT_FALSE(queued.ok());
    EXPECT_EQ(queued.error().outermost_message(), "template not found: nope");
    // The template is looked up before the batch is written, so the failed call leaves no row
    // behind.
    EXPECT_EQ(count_rows("batches"), 0);
}

TEST_F(QueueSettledFile, AFailedImportIsAnnouncedAsAWarning) {
    write_file(dir / "in/a.md", "a");
    context();
    // The target's folder is a file, so the copy fails.
    std::filesystem::remove_all(dir / "vault");
    write_file(dir / "vault", "not a folder");
    // The call succeeds although the import fails: the failure is kept as the item's status and
    // reaches the user through the toast.
    ASSERT_TRUE(queue(dir / "in/a.md").ok());
    const auto shown = toasts.toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["detail"], "Status: failed");
}

TEST(ImportSubfolder, RelativeFolderOfTheFile) {
    struct Case {
        std::filesystem::path watched, file;
        std::optional<std::string> subfolder;
    };
    // A trailing slash on the watched folder makes no difference, and a file outside the folder
    // gives no subfolder, just like one directly in it.
    const std::vector<Case> cases = {
        {"/in", "/in/a/b/f.md", "a/b"},
        {"/in/", "/in/a/f.md", "a"},
        {"/in", "/in/f.md", std::nullopt},
        {"/in", "/other/f.md", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(import_subfolder_of(c.watched, c.file), c.subfolder) << c.file;
}

TEST(WatchToast, FileNameFillsEveryPlaceholder) {
    EXPECT_EQ(fill_file_placeholder("{file} and {file}", "a.md"), "a.md and a.md");
    EXPECT_EQ(fill_file_placeholder("no placeholder", "a.md"), "no placeholder");
}

}  // namespace
}  // namespace pelmarin
