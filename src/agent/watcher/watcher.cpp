#include "agent/watcher/watcher.hpp"

#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "agent/scheduler/processor_session.hpp"
#include "agent/watcher/notice_channel.hpp"
#include "agent/watcher/pid_file.hpp"
#include "agent/watcher/queue_settled_file.hpp"
#include "agent/watcher/settle_tracker.hpp"
#include "agent/watcher/startup_scan.hpp"
#include "agent/watcher/watch_list.hpp"
#include "config/debug_quote.hpp"
#include "config/excluded_folders.hpp"
#include "i18n/catalog.hpp"
#include "logging/logging.hpp"
#include "platform/change_notifier.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "queue/enqueue/input_paths.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::agent::watcher";
constexpr auto kPass = std::chrono::milliseconds(200);

std::string debug_option(const std::optional<std::string>& text) {
    return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

void log_watching(const WatchConfig& entry) {
    log_info(kLogTarget, fmt::format("watching directory: {} (target: {}, extensions: {})",
                                     platform::path_to_text(entry.path), debug_option(entry.target),
                                     debug_text(entry.extensions)));
}

bool names_folder(const std::filesystem::path& path) {
    auto info = platform::file_info(path);
    return info.ok() && info->kind == platform::FileKind::Directory;
}

// What one run keeps between passes; only the watcher's thread touches it.
class PassLoop {
public:
    PassLoop(const AppContext& ctx, const std::vector<WatchConfig>& list, std::vector<std::filesystem::path> skip,
             NoticeChannel& channel, platform::ChangeNotifier& notifier, SqliteConnection& scan_conn,
             ScannedFiles scanned, const std::atomic<bool>& stop)
        : ctx_(ctx), list_(list), skip_(std::move(skip)), channel_(channel), notifier_(notifier),
          scan_conn_(scan_conn), tracker_(list), scanned_(std::move(scanned)), stop_(stop) {}

    void run() {
        for (;;) {
            if (stop_.load()) return;
            drain();
            watch_returned_folders();
            settle();
            if (stop_.load()) return;
            std::this_thread::sleep_for(kPass);
        }
    }

private:
    void drain() {
        for (platform::ChangeNotice& notice : channel_.drain()) {
            if (auto* error = std::get_if<ErrorChain>(&notice)) {
                log_warn(kLogTarget, "watcher error: " + error->full_message());
                continue;
            }
            const auto& event = std::get<platform::ChangeEvent>(notice);
            switch (event.kind) {
                case platform::ChangeKind::Create:
                case platform::ChangeKind::Modify:
                    for (const auto& path : event.paths) record(path);
                    break;
                case platform::ChangeKind::Rescan: rescan(event.paths); break;
                case platform::ChangeKind::Gone:
                    for (const auto& folder : event.paths) mark_gone(folder);
                    break;
                case platform::ChangeKind::UnusableName:
                    // Each change to such a file is reported again; one line tells of it.
                    for (const auto& path : event.paths)
                        if (name_warned_.insert(path.native()).second) warn_name_unusable(kLogTarget, path);
                    break;
                default: break;
            }
        }
    }

    void record(const std::filesystem::path& path) {
        auto info = platform::link_info(path);
        if (!info.ok() || info->kind != platform::FileKind::Regular) return;
        if (platform::really_inside_any(skip_, path)) return;
        tracker_.touch(path, SettleTracker::Clock::now());
    }

    // Changes were lost: every file of those folders that still needs importing waits for its
    // debounce again, and files the manifest already holds are left alone.
    void rescan(const std::vector<std::filesystem::path>& folders) {
        auto conn = open_queue_db(ctx_);
        if (!conn.ok()) {
            log_warn(kLogTarget, "watcher error: " + conn.error().full_message());
            return;
        }
        for (const WatchConfig& entry : list_) {
            bool wanted = false;
            for (const auto& folder : folders) wanted = wanted || folder == entry.path;
            if (!wanted) continue;
            int skipped = 0;
            Status scanned = scan_for_new_files(
                ctx_, *conn, entry, skip_, stop_,
                [&](const std::filesystem::path& path, const std::string&) { record(path); }, skipped);
            if (!scanned.ok()) log_warn(kLogTarget, "watcher error: " + scanned.error().full_message());
        }
    }

    // A watched folder that went away (a removable drive, a downloads folder a cleaner
    // deletes) is looked for at every pass until one stands at its path again.
    void mark_gone(const std::filesystem::path& folder) {
        for (const GoneFolder& g : gone_)
            if (g.path == folder) return;
        log_warn(kLogTarget, "watcher error: watched folder is gone: " + platform::path_to_text(folder));
        gone_.push_back(GoneFolder{folder, false, {}});
    }

    // A folder at a gone folder's path is watched anew and scanned as at start-up, so files put
    // there before the watch was set are not missed.
    void watch_returned_folders() {
        for (auto it = gone_.begin(); it != gone_.end();) {
            if (!names_folder(it->path)) {
                ++it;
                continue;
            }
            std::vector<WatchConfig> entries;
            for (const WatchConfig& entry : list_)
                if (entry.path == it->path) entries.push_back(entry);
            if (!it->announced) {
                for (const WatchConfig& entry : entries) log_watching(entry);
                it->announced = true;
            }
            Status watched = notifier_.watch_tree(it->path, skip_).context([&] {
                return "failed to watch directory: " + platform::path_to_text(it->path);
            });
            if (!watched.ok()) {
                // Tried again at the next pass; said once as long as it fails the same way.
                std::string failure = watched.error().full_message();
                if (failure != it->last_failure) log_warn(kLogTarget, "watcher error: " + failure);
                it->last_failure = std::move(failure);
                ++it;
                continue;
            }
            it = gone_.erase(it);
            auto found = run_startup_scan(ctx_, scan_conn_, entries, skip_, stop_);
            if (!found.ok()) {
                log_warn(kLogTarget, "watcher error: " + found.error().full_message());
                continue;
            }
            for (auto& [path, sha256] : *found) scanned_[path] = std::move(sha256);
        }
    }

    // A file written while the start-up scan ran is both found by the scan and reported by the
    // notifier; as long as it holds the content the scan imported, it must not come twice.
    bool imported_by_scan(const std::filesystem::path& path) {
        const auto seen = scanned_.find(path);
        if (seen == scanned_.end()) return false;
        auto now = sha256_file(path);
        if (now.ok() && *now == seen->second) return true;
        scanned_.erase(seen);
        return false;
    }

    void settle() {
        for (const auto& path : tracker_.take_settled(SettleTracker::Clock::now())) {
            // Each file queued also processes an item; the files not reached are found by the
            // next start-up scan.
            if (stop_.load()) return;
            if (imported_by_scan(path)) continue;
            if (!is_text_path(path)) {
                // A file in a folder that appears is both listed with the folder and reported by
                // its own event; a loaded machine can settle the two apart.
                if (name_warned_.insert(path.native()).second) warn_name_not_text(kLogTarget, path);
                continue;
            }
            const WatchConfig& entry = entry_for_file(list_, path);
            auto queued = queue_settled_file(ctx_, entry, path);
            const std::string text = platform::path_to_text(path);
            if (!queued.ok()) {
                log_error(kLogTarget,
                          fmt::format("failed to process stable file {}: {}", text, queued.error().full_message()));
            } else if (*queued) {
                ++total_queued_;
                log_info(kLogTarget, fmt::format("queued stable file: {} (total queued: {})", text, total_queued_));
            }
        }
    }

    struct GoneFolder {
        std::filesystem::path path;
        bool announced = false;     // its "watching directory" line was logged
        std::string last_failure;  // of the latest attempt to watch it again
    };

    const AppContext& ctx_;
    const std::vector<WatchConfig>& list_;
    std::vector<std::filesystem::path> skip_;
    NoticeChannel& channel_;
    platform::ChangeNotifier& notifier_;
    SqliteConnection& scan_conn_;
    SettleTracker tracker_;
    ScannedFiles scanned_;
    const std::atomic<bool>& stop_;
    std::vector<GoneFolder> gone_;
    // Files whose names were warned of, each once a run.
    std::set<std::filesystem::path::string_type> name_warned_;
    std::uint64_t total_queued_ = 0;
};

}  // namespace

Status run_watcher(const AppContext& ctx, std::optional<std::vector<std::filesystem::path>> paths, StopFlag stop) {
    const std::string language = ctx.config.import.language.value_or("en");
    const std::filesystem::path pid_path = ctx.config.app_data_dir / kWatchPidFileName;
    PEL_TRY(const std::optional<WatchPidFile> pid_file, WatchPidFile::claim(pid_path));
    if (!pid_file) return ErrorChain::message(translate("watcher.duplicate", language));
    PEL_TRY(const std::vector<WatchConfig> list, build_watch_list(ctx.config, paths));

    // Items a killed processor left running are settled here too, as by a drain that is alone.
    PEL_TRY_STATUS(recover_when_alone(ctx));
    NoticeChannel channel;
    PEL_TRY(std::unique_ptr<platform::ChangeNotifier> notifier,
            platform::ChangeNotifier::create([&channel](platform::ChangeNotice n) { channel.send(std::move(n)); })
                .context_text("failed to create file watcher"));
    const std::vector<std::filesystem::path> skip = import_excluded_folders(ctx.config);
    for (const WatchConfig& entry : list) {
        log_watching(entry);
        PEL_TRY_STATUS(notifier->watch_tree(entry.path, skip).context([&] {
            return "failed to watch directory: " + platform::path_to_text(entry.path);
        }));
    }
    log_info(kLogTarget, fmt::format("watcher started with {} path(s), debounce {}s", list.size(),
                                     list.front().debounce_secs));
    // The scan's connection then stays open, idle, for the whole run: while it holds the
    // write-ahead log, no connection that queueing and processing a file open and close is the
    // last one, so SQLite neither checkpoints the log nor deletes and makes it again (each with
    // flushes) for every file.
    PEL_TRY(SqliteConnection keeper, open_log_holder(ctx));
    PEL_TRY(ScannedFiles scanned, run_startup_scan(ctx, keeper, list, skip, *stop));

    PassLoop(ctx, list, skip, channel, *notifier, keeper, std::move(scanned), *stop).run();
    log_info(kLogTarget, "watcher received shutdown signal");
    notifier.reset();
    return {};
}

}  // namespace pelmarin
