/*
 * Settles what a dead processor left in the queue, and lets a live one show itself through a lock
 * file beside the database. Both ways in open the lock first and a connection second, and recover
 * only if the lock can be had exclusively; a session then goes on to hold it shared. Recovery
 * works item by item, taking back stored copies and manifest records before the item is marked
 * failed, then searches the targets for temporary copies and recomputes the unsettled batches.
 */
#include "agent/scheduler/processor_session.hpp"

#include <map>
#include <set>

#include "agent/worker/stored_copy.hpp"
#include "agent/worker/stored_file.hpp"
#include "config/targets.hpp"
#include "logging/logging.hpp"
#include "platform/dir_walk.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::agent::scheduler";
constexpr std::string_view kInterruptedMessage = "processing was interrupted";

// A copy that took its name but whose item never ended: removed when it still holds the item's
// content, so that the next import of the source stores it once, under its own name.
Status take_back_copy(const AppConfig& config, QueueRepository& repo, const QueueItem& item,
                      const ManifestMatch& record) {
    // Without a hash nothing can show that the file holds this item's content, so the file stays
    // and only the record goes.
    if (item.sha256) {
        PEL_TRY(auto found, locate_stored_file(config, item.target_id, record.stored_path));
        if (found) {
            const auto path = found->folder.path() / found->name;
            // Injected frontmatter makes a stored Markdown file differ from its source, so the
            // content check is told whether to expect it.
            const bool stamped = config.import.inject_frontmatter && is_markdown_ext(item.file_ext);
            PEL_TRY(const bool ours, holds_imported_content(path, *item.sha256, stamped));
            // The file goes before its record: if the removal fails, the function returns here and
            // the record still names the copy.
            if (ours) PEL_TRY_STATUS(found->folder.remove_file(found->name));
        }
    }
    return repo.delete_manifest_record(record.record_id);
}

// Temporary copies of interrupted items lie in folders that only their runs knew, so the targets
// they were bound for are searched once (links below a root are not entered) for their names.
void remove_temporary_copies(const AppConfig& config, const std::vector<QueueItem>& interrupted) {
    std::map<std::string, std::set<std::filesystem::path>> names_by_target;
    // Grouping by target means one walk per root however many items were bound for it: five items
    // for two targets cost two walks.
    for (const QueueItem& item : interrupted)
        names_by_target[item.target_id].insert(platform::path_from_utf8(temporary_copy_name(item.item_id)));
    for (const auto& [target_id, names] : names_by_target) {
        auto target = find_target(config, target_id);
        // A target that is no longer configured, or has no absolute root, gives no place to search
        // and is passed over.
        if (!target || !has_absolute_root(*target)) continue;
        const auto root = platform::normal_lexically(target->root_path);
        platform::DirWalk walk(root);
        // An unreadable folder is passed over; the bound only ends a walk that fails for ever.
        for (int failures = 0; failures < 1000;) {
            auto entry = walk.next();
            if (!entry) {
                // Failures add up over the whole walk and a good entry does not reset them, so the
                // 1000th ends the search of this target.
                ++failures;
                continue;
            }
            if (!*entry) break;
            if ((*entry)->kind != platform::FileKind::Regular || !names.contains((*entry)->path.filename())) continue;
            // The file is removed through a folder opened from the root, by name alone. If opening
            // or removing fails, the copy stays and the walk goes on.
            const auto below = platform::relative_lexically((*entry)->path.parent_path(), root);
            auto folder = platform::SafeFolder::open(root, below, false);
            if (folder) (void)folder->remove_file((*entry)->path.filename());
        }
    }
}

}  // namespace

Status recover_interrupted_items(const AppContext& ctx, SqliteConnection& conn) {
    QueueRepository repo(conn);
    // Read once up front, because the loop takes the items out of the running state and the search
    // for temporary copies still needs them afterwards.
    PEL_TRY(const std::vector<QueueItem> running, repo.running_items());
    for (const QueueItem& item : running) {
        PEL_TRY(const auto records, repo.manifest_records_of_item(item.item_id));
        for (const ManifestMatch& record : records) {
            // A copy that cannot be taken back is only logged, so one unreachable target does not
            // keep the item running or stop the recovery of the others.
            if (auto taken = take_back_copy(ctx.config, repo, item, record); !taken)
                log_record(LogLevel::Warn, kLogTarget, "failed to take back an interrupted copy",
                           {{"item_id", plain(item.item_id)},
                            {"stored_path", plain(record.stored_path)},
                            {"error", plain(taken.error().outermost_message())}});
        }
        const std::string message(kInterruptedMessage);
        // Begun after the file work, so no transaction is open during it. Each item has its own:
        // an error at the third leaves the first two settled.
        PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn));
        PEL_TRY_STATUS(repo.fail_running_item(item.item_id, ErrorCode::interrupted, message));
        PEL_TRY_STATUS(repo.insert_event(new_event(EntityType::item, item.item_id, EventType::item_failed,
                                                   {{"error_code", ErrorCode::interrupted},
                                                    {"error_message", message},
                                                    {"status", ItemStatus::failed}})));
        PEL_TRY_STATUS(transaction.commit());
        log_record(LogLevel::Warn, kLogTarget, "interrupted item marked failed", {{"item_id", plain(item.item_id)}});
    }
    remove_temporary_copies(ctx.config, running);
    PEL_TRY(const std::vector<std::string> batches, repo.unsettled_batch_ids());
    for (const std::string& batch_id : batches) PEL_TRY_STATUS(repo.refresh_batch_status(batch_id));
    return {};
}

namespace {

Result<platform::FileLock> open_processors_lock(const AppContext& ctx) {
    return platform::FileLock::open(ctx.db_path.parent_path() / "pelmarin.processors.lock")
        .context([&] { return "failed to open lock file " + platform::path_to_text(ctx.db_path.parent_path() / "pelmarin.processors.lock"); });
}

Status recover_if_alone(const AppContext& ctx, platform::FileLock& lock, SqliteConnection& conn) {
    // A refusal means another processor holds the lock, and its running items must not be touched;
    // that counts as success.
    PEL_TRY(const bool alone, lock.try_exclusive());
    if (alone) PEL_TRY_STATUS(recover_interrupted_items(ctx, conn));
    return {};
}

}  // namespace

Status recover_when_alone(const AppContext& ctx) {
    PEL_TRY(platform::FileLock lock, open_processors_lock(ctx));
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    // The locals go in reverse order, so the connection closes before the lock is let go.
    return recover_if_alone(ctx, lock, conn);
}

Result<ProcessorSession> ProcessorSession::begin(const AppContext& ctx, bool recover_interrupted) {
    PEL_TRY(platform::FileLock lock, open_processors_lock(ctx));
    PEL_TRY(SqliteConnection keeper, open_log_holder(ctx));
    if (recover_interrupted) PEL_TRY_STATUS(recover_if_alone(ctx, lock, keeper));
    // Taken whether or not recovery ran. After an exclusive hold, this is the step that lets other
    // processors in beside this one.
    PEL_TRY_STATUS(lock.shared());
    return ProcessorSession(ctx, std::move(lock), std::move(keeper));
}

}  // namespace pelmarin
