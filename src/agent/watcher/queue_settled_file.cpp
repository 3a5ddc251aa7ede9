/*
 * Turns one quiet file from a watched folder into a queued batch and gives the queue one
 * processing step. The file passes the extension filter, a metadata probe with retries and routing
 * before anything is written, so a skip or a routing error leaves no rows behind. The rows are
 * then committed in one transaction, and from there on the answer is true whatever processing
 * does. The batch id links the insert to the toast, which looks the status up again.
 */
#include "agent/watcher/queue_settled_file.hpp"

#include <thread>

#include <fmt/format.h>

#include "agent/scheduler/drain.hpp"
#include "agent/watcher/watch_list.hpp"
#include "agent/watcher/watch_toast.hpp"
#include "config/routing.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"
#include "shell/toast.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::agent::watcher";

// The wait follows every failed attempt, the last one included, so with three attempts and the
// default 1000 ms an unreadable file holds the caller for about 3 seconds.
std::optional<platform::FileInfo> probe(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
        auto info = platform::file_info(path);
        if (info.ok()) return *info;
        log_warn(kLogTarget, fmt::format("file locked on attempt {}/{}, retrying in {}ms: {}", attempt, kProbeAttempts,
                                         wait.count(), platform::path_to_text(path)));
        std::this_thread::sleep_for(wait);
    }
    log_warn(kLogTarget, fmt::format("file still locked after retries, skipping: {}", platform::path_to_text(path)));
    return std::nullopt;
}

// The batch, its item and their events land together or not at all, so a failure never
// leaves a batch without its item.
class EnqueueTransaction {
public:
    explicit EnqueueTransaction(SqliteConnection& conn) : conn_(conn) {}
    ~EnqueueTransaction() {
        // The flag is cleared only after a successful COMMIT, so an early return and a failed
        // commit both end here. A destructor cannot report an error, so the result is dropped.
        if (open_) (void)conn_.execute("ROLLBACK");
    }
    Status begin() {
        // IMMEDIATE asks for SQLite's write lock at once, so a competing writer shows up here and
        // not halfway through the inserts.
        PEL_TRY_STATUS(conn_.execute("BEGIN IMMEDIATE"));
        open_ = true;
        return {};
    }
    Status commit() {
        PEL_TRY_STATUS(conn_.execute("COMMIT"));
        open_ = false;
        return {};
    }

private:
    SqliteConnection& conn_;
    bool open_ = false;
};

Result<std::string> insert_watch_batch(const AppContext& ctx, const WatchConfig& entry,
                                       const std::filesystem::path& path, const RouteChoice& route) {
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    QueueRepository repo(conn);
    // Must be declared after the connection: it is then destroyed first and can still roll back on
    // an open one.
    EnqueueTransaction tx(conn);
    PEL_TRY_STATUS(tx.begin());
    const Batch batch = new_batch("watcher", route.target.target_id, 1);
    PEL_TRY_STATUS(repo.insert_batch(batch));
    PEL_TRY_STATUS(repo.insert_event(new_event("batch", batch.batch_id, "batch.queued",
                                               {{"source", batch.source},
                                                {"source_count", batch.source_count},
                                                {"target_id", batch.target_id},
                                                {"watched_path", platform::path_to_text(entry.path)}})));
    QueueItem item = new_queue_item(batch.batch_id, route.target.target_id, path);
    item.template_name = route.template_name;
    item.import_subfolder = import_subfolder_of(entry.path, path);
    PEL_TRY_STATUS(repo.insert_item(item));
    PEL_TRY_STATUS(repo.insert_event(new_event(
        "item", item.item_id, "item.queued",
        {{"batch_id", item.batch_id}, {"source_path", item.source_path}, {"target_id", item.target_id}})));
    PEL_TRY_STATUS(tx.commit());
    return batch.batch_id;
}

}  // namespace

// Compares whole path components, so a watched "/in" does not match "/inbox". For "/in" and
// "/in/a/b/x.md" the result is "a/b"; a file outside the watched folder gives nothing, just like
// one directly in it.
std::optional<std::string> import_subfolder_of(const std::filesystem::path& watched, const std::filesystem::path& file) {
    if (!file.has_parent_path()) return std::nullopt;
    const std::filesystem::path parent = file.parent_path();
    auto w = watched.begin();
    auto p = parent.begin();
    for (; w != watched.end(); ++w, ++p) {
        // A trailing separator, as in "/in/", yields an empty last component that the file's
        // parent has no match for, so the comparison stops before it.
        if (w->empty() && std::next(w) == watched.end()) break;
        if (p == parent.end() || !platform::same_path_component(*w, *p)) return std::nullopt;
    }
    std::string relative;
    for (; p != parent.end(); ++p) {
        if (p->empty()) continue;
        if (!relative.empty()) relative += platform::native_separator();
        relative += platform::path_to_text(*p);
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

Result<bool> queue_settled_file(const AppContext& ctx, const WatchConfig& entry, const std::filesystem::path& path,
                                std::chrono::milliseconds probe_wait) {
    // Comes before the probe so that an unwanted file never costs the retry waits.
    if (!passes_extension_filter(entry, path)) return false;
    const auto info = probe(path, probe_wait);
    if (!info) return false;
    PEL_TRY(const RouteChoice route, resolve_route(ctx.config, path, info->size, entry.target, entry.template_name));
    PEL_TRY(const std::string batch_id, insert_watch_batch(ctx, entry, path, route));

    const std::string file_name = path.has_filename() ? platform::path_to_text(path.filename()) : std::string();
    // Takes whatever item is next in the queue, which need not be the one just added; the toast
    // then reports this file's batch in whatever state it is.
    auto processed = process_next_item(ctx);
    if (!processed.ok()) {
        log_warn(kLogTarget, fmt::format("failed to process queued item after {}: {}", platform::path_to_text(path),
                                         processed.error().full_message()));
        // The rows are already committed, so the file counts as queued even though this step
        // failed; no toast is shown.
        return true;
    }
    (void)show_toast(watch_toast_content(ctx, batch_id, file_name), std::nullopt);
    return true;
}

}  // namespace pelmarin
