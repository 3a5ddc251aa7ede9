/*
 * Finds files that the manifest does not yet cover and queues them before live watching begins.
 * The walk filters by name first, then hashes and routes, and asks the manifest about the
 * resulting target and hash; what remains goes to a callback. The startup run supplies a callback
 * that queues at once, so importing happens in the middle of the walk, and both share one skip
 * counter.
 */
#include "agent/watcher/startup_scan.hpp"

#include <fmt/format.h>

#include "agent/watcher/queue_settled_file.hpp"
#include "agent/watcher/watch_list.hpp"
#include "config/routing.hpp"
#include "logging/logging.hpp"
#include "platform/dir_walk.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::agent::watcher";

}  // namespace

Status scan_for_new_files(
    const AppContext& ctx, SqliteConnection& conn, const WatchConfig& entry,
    const std::vector<std::filesystem::path>& skip, const std::atomic<bool>& stop,
    const std::function<void(const std::filesystem::path&, const std::string& sha256)>& found, int& skipped) {
    // When the watched folder itself lies in a skipped place there is nothing to scan, and that is
    // a success.
    if (platform::really_inside_any(skip, entry.path)) return {};
    QueueRepository repo(conn);
    platform::DirWalk walk(entry.path);
    // Looked at for every entry, not only every file queued: hashing and routing a folder of
    // thousands of files the manifest already holds takes long too.
    while (!stop.load()) {
        auto next = walk.next();
        // Going round again also looks at the stop flag, so a run of unreadable entries cannot
        // outlast a stop request.
        if (!next.ok()) continue;
        if (!*next) break;
        const platform::WalkEntry& file = **next;
        if (file.unusable_name) {
            warn_name_unusable(kLogTarget, file.path);
            continue;
        }
        if (file.kind == platform::FileKind::Directory) {
            // A folder whose path is not text holds nothing that could be queued and found again.
            if (!is_text_path(file.path)) {
                warn_name_not_text(kLogTarget, file.path);
                walk.skip_folder();
            } else if (platform::really_inside_any(skip, file.path)) {
                walk.skip_folder();
            }
            continue;
        }
        if (file.kind != platform::FileKind::Regular) continue;
        if (!is_text_path(file.path)) {
            warn_name_not_text(kLogTarget, file.path);
            continue;
        }
        // Needs only the name, so it stands before the hash, which has to read the content.
        if (!passes_extension_filter(entry, file.path)) continue;
        auto info = platform::file_info(file.path);
        if (!info.ok()) continue;
        auto hash = sha256_file(file.path);
        if (!hash.ok()) continue;
        auto route = resolve_route(ctx.config, file.path, info->size, entry.target, entry.template_name);
        if (!route.ok()) continue;
        // Looked up by target and content, not by source path: a renamed file is still known,
        // while the same content routed to another target counts as new. An error here leaves the
        // whole scan, unlike the per-file failures above.
        PEL_TRY(auto record, repo.find_manifest_record(route->target.target_id, *hash));
        if (record) {
            // It is enough that something can be examined at the stored path; its content is not
            // compared, so an edited copy still counts as present.
            if (platform::link_info(platform::path_from_utf8(record->stored_path)).ok()) {
                ++skipped;
                continue;
            }
            log_info(kLogTarget, fmt::format("manifest record exists but file missing, re-importing: {}",
                                             platform::path_to_text(file.path)));
        }
        found(file.path, *hash);
    }
    return {};
}

Result<ScannedFiles> run_startup_scan(const AppContext& ctx, SqliteConnection& conn,
                                      const std::vector<WatchConfig>& list,
                                      const std::vector<std::filesystem::path>& skip, const std::atomic<bool>& stop) {
    ScannedFiles queued_files;
    int imported = 0;
    int skipped = 0;
    for (const WatchConfig& entry : list) {
        PEL_TRY_STATUS(scan_for_new_files(
            ctx, conn, entry, skip, stop,
            [&](const std::filesystem::path& path, const std::string& sha256) {
                // Runs before the walk moves on, so a later file with the same content can already
                // find the first one's manifest record. An error is logged and the scan continues
                // with the next file.
                auto queued = queue_settled_file(ctx, entry, path);
                if (!queued.ok()) {
                    log_warn(kLogTarget, fmt::format("startup scan failed for {}: {}", platform::path_to_text(path),
                                                     queued.error().full_message()));
                } else if (*queued) {
                    ++imported;
                    // Keeps the hash taken during the walk, so the caller can tell which content
                    // was queued under this path.
                    queued_files[path] = sha256;
                    log_info(kLogTarget, fmt::format("startup scan imported: {}", platform::path_to_text(path)));
                } else {
                    // Adds files that were refused while queueing to the manifest hits that the
                    // walk counts in the same variable.
                    ++skipped;
                }
            },
            skipped));
    }
    // The files queued so far are still returned, since their batches already exist.
    if (stop.load()) return queued_files;
    if (imported + skipped > 0) {
        log_info(kLogTarget,
                 fmt::format("startup scan complete: {} file(s) imported, {} skipped", imported, skipped));
    }
    return queued_files;
}

}  // namespace pelmarin
