#include "cli/batch_undo.hpp"

#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/worker/stored_file.hpp"
#include "common/terminal_text.hpp"
#include "config/targets.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/destination/destination.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {
namespace {

namespace fs = std::filesystem;

Status record_event(QueueRepository& repo, const QueueItem& item, std::string_view type, nlohmann::json payload) {
    return repo.insert_event(new_event(EntityType::item, item.item_id, type, std::move(payload)));
}

// How a skip is made known besides the item and its event: the command line's "WARN: " line,
// and for the settings screen, which shows only its result, a WARN log record with this text.
struct SkipNotice {
    bool warn = false;
    std::string_view screen_log;
};

// Marks the item skipped, and counts the skip, makes it known and writes its event, only when
// this undo moved the item: another undo of the same batch at the same time may have taken it
// first.
Status skip_item(QueueRepository& repo, const QueueItem& item, const std::string& message, nlohmann::json payload,
                 const UndoOptions& options, UndoCounts& counts, const SkipNotice& notice) {
    PEL_TRY(const bool skipped, repo.skip_success_item(item.item_id, message));
    if (!skipped) return {};
    const bool command_line = options.form == UndoForm::CommandLine;
    if (notice.warn && command_line && options.warnings != nullptr) {
        *options.warnings << "WARN: " << terminal_text(message) << '\n';
        options.warnings->flush();
    } else if (!command_line && !notice.screen_log.empty()) {
        log_record(LogLevel::Warn, "pelmarin::cli", notice.screen_log,
                   {{"item_id", plain(item.item_id)}, {"stored_path", plain(item.stored_path.value_or(""))}});
    }
    if (command_line)
        PEL_TRY_STATUS(record_event(repo, item, EventType::item_undo_skipped_modified, std::move(payload)));
    ++counts.skipped;
    return {};
}

// A stored path that undo passes over, whatever the copy holds, and goes on with the others.
struct PassOver {
    std::string_view reason;  // in the event
    std::string_view command_line_message;
    std::string_view screen_message;
    std::string_view screen_log;
};

// A later import of another batch that stored a file at the same path owns what is there now.
constexpr PassOver kStoredAgain{"stored_again_later",
                                "File '{}' skipped during undo - a later import stored a file at the same path.",
                                "File '{}' stored again by a later import, skipped.",
                                "undo skipped a path a later import stored"};
// A stored path that a link now leads through is not followed to whatever lies behind it.
constexpr PassOver kThroughLink{"stored_path_through_link",
                                "File '{}' skipped during undo - a link stands on its path.",
                                "File '{}' reached through a link, skipped.",
                                "undo skipped a path that leads through a link"};
// A stored path outside the target's root as it is configured now (the root was moved to
// another folder, say) belongs to no target any more.
constexpr PassOver kOutsideTarget{"stored_path_outside_target",
                                  "File '{}' skipped during undo - it lies outside its target's folder.",
                                  "File '{}' outside its target's folder, skipped.",
                                  "undo skipped a path outside its target"};

Status pass_over(QueueRepository& repo, const QueueItem& item, const std::string& stored_text, const PassOver& why,
                 const UndoOptions& options, UndoCounts& counts) {
    const bool command_line = options.form == UndoForm::CommandLine;
    const std::string message =
        fmt::format(fmt::runtime(command_line ? why.command_line_message : why.screen_message), stored_text);
    return skip_item(repo, item, message,
                     {{"status", ItemStatus::undo_skipped_modified},
                      {"stored_path", stored_text},
                      {"reason", why.reason},
                      {"force", options.force},
                      {"message", message}},
                     options, counts, {true, why.screen_log});
}

bool is_not_found(const ErrorChain& error) {
    const auto* os = error.find_cause(ErrorKind::Os);
    return os && platform::is_not_found_error(os->code);
}

Status remove_copy(const StoredFileRef& copy, const std::string& stored_text, const UndoOptions& options) {
    auto removed = copy.folder.remove_file(copy.name);
    // Gone since it was looked at (another undo removed it): missing, as if it had never been there.
    if (removed.ok() || is_not_found(removed.error())) return {};
    const std::string context = options.form == UndoForm::CommandLine
                                    ? fmt::format("failed to remove imported file {}", stored_text)
                                    : fmt::format("failed to remove {}", stored_text);
    return std::move(removed).context_text(context);
}

// Where undo looks for an item's copy: in the target of the configuration as it is now whose
// root holds the stored path. A target renamed, or set anew over the same folder, has another id
// than the one its items hold, and still holds their copies.
struct CopyPlace {
    std::optional<Target> holder;  // none: the path lies outside every target
    bool by_text = false;          // inside the holder's root by its text: the walk starts there
};

// The item's own target first, then any other; by the path's text, else by real locations, as
// the watcher judges what lies inside a target (a root that is now a link to the folder the
// copies were stored in still holds them). A root that is not absolute holds nothing. A link
// below the root is not this judgement's: the walk to the copy refuses it, with its own message.
CopyPlace place_of_copy(const AppConfig& config, const QueueItem& item, const fs::path& stored) {
    std::vector<const Target*> candidates;
    for (const Target& target : config.targets)
        if (target.target_id == item.target_id && has_absolute_root(target)) candidates.push_back(&target);
    for (const Target& target : config.targets)
        if (target.target_id != item.target_id && has_absolute_root(target)) candidates.push_back(&target);
    for (const Target* target : candidates)
        if (path_is_within(stored, target->root_path)) return {*target, true};
    for (const Target* target : candidates)
        if (platform::really_inside_any({target->root_path}, stored)) return {*target, false};
    return {};
}

// One "success" item; adds to the counts.
Status undo_item(QueueRepository& repo, const QueueItem& item, const CopyPlace& place, const UndoOptions& options,
                 bool stored_again, UndoCounts& counts) {
    const bool command_line = options.form == UndoForm::CommandLine;

    if (!item.stored_path) {
        const std::string message = command_line
                                        ? fmt::format("File path missing for item '{}' during undo.", item.item_id)
                                        : fmt::format("File path missing for item '{}'.", item.item_id);
        return skip_item(repo, item, message,
                         {{"status", ItemStatus::undo_skipped_modified},
                          {"reason", "stored_path_missing"},
                          {"message", message}},
                         options, counts, {});
    }

    const std::string& stored_text = *item.stored_path;
    if (stored_again) return pass_over(repo, item, stored_text, kStoredAgain, options, counts);

    if (!place.holder) return pass_over(repo, item, stored_text, kOutsideTarget, options, counts);

    // Only a regular file reached from the target's root through real folders is removed: a
    // folder of the vault that has become a link must not lead the removal out of the vault.
    PEL_TRY(const auto lookup,
            look_up_stored_file_from(place.by_text ? place.holder->root_path : fs::path(),
                                     platform::path_from_utf8(stored_text))
                .context([&] { return fmt::format("failed to read metadata of {}", stored_text); }));
    if (lookup.through_link) return pass_over(repo, item, stored_text, kThroughLink, options, counts);
    if (const auto& found = lookup.file) {
        const fs::path stored = found->folder.path() / found->name;
        auto compared = stored_copy_unchanged(item, stored, options.inject_frontmatter);
        // Gone since it was looked up (another undo removed it): missing, nothing to compare.
        const bool vanished = !compared && is_not_found(compared.error());
        if (!compared && !vanished)
            return std::move(compared).context([&] { return fmt::format("failed to read {}", stored_text); }).error();
        const bool unchanged = vanished || *compared;
        if (!unchanged && !(command_line && options.force)) {
            const std::string message =
                command_line
                    ? fmt::format("File '{}' skipped during undo - content has been modified since import.",
                                  stored_text)
                    : fmt::format("File '{}' modified since import, skipped.", stored_text);
            return skip_item(repo, item, message,
                             {{"status", ItemStatus::undo_skipped_modified},
                              {"stored_path", stored_text},
                              {"force", false},
                              {"message", message}},
                             options, counts, {true, {}});
        }
        if (!vanished) PEL_TRY_STATUS(remove_copy(*found, stored_text, options));
    }

    PEL_TRY(const std::int64_t removed_records,
            repo.delete_manifest_records_of_item(item.target_id, item.sha256.value_or(""), item.item_id));
    (void)removed_records;
    // Another undo of the batch at the same time may have taken this item back first; then the
    // item, its event and its count are that undo's.
    PEL_TRY(const bool undone, repo.undo_success_item(item.item_id));
    if (!undone) return {};
    if (command_line) {
        PEL_TRY_STATUS(record_event(repo, item, EventType::item_undone,
                                    {{"status", ItemStatus::undone},
                                     {"stored_path", stored_text},
                                     {"force", options.force}}));
    }
    ++counts.deleted;
    return {};
}

// A target whose root is not absolute stored its copies under whatever folder the import ran
// in; undo refuses the batch before it removes anything, rather than look for them in this one.
Status check_roots_of_items(const std::vector<QueueItem>& items, const UndoOptions& options) {
    if (!options.config) return {};
    for (const QueueItem& item : items) {
        if (item.status != ItemStatus::success) continue;
        if (auto target = find_target(*options.config, item.target_id); target.ok())
            PEL_TRY_STATUS(check_target_root(*target));
    }
    return {};
}

// With a root gone (moved away, its drive removed), a copy that is missing cannot be told from
// one that is out of reach: undo would give up the record of copies that are still on disk. So
// every root that holds a stored path of the batch, or else the root of the item's own target,
// must be a folder before anything is changed.
Status check_roots_exist(const std::vector<QueueItem>& items, const std::vector<CopyPlace>& places,
                         const UndoOptions& options) {
    if (!options.config) return {};
    std::set<fs::path> checked;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QueueItem& item = items[i];
        if (item.status != ItemStatus::success || !item.stored_path) continue;
        std::optional<Target> target = places[i].holder;
        if (!target) {
            auto own = find_target(*options.config, item.target_id);
            if (!own.ok()) continue;
            target = std::move(own).value();
        }
        if (!checked.insert(target->root_path).second) continue;
        const std::string root_text = platform::path_to_text(target->root_path);
        auto info = platform::file_info(target->root_path);
        if (info.ok() && info->kind == platform::FileKind::Directory) continue;
        if (!info.ok() && !is_not_found(info.error()))
            return std::move(info).context([&] { return fmt::format("failed to read metadata of {}", root_text); })
                .error();
        return ErrorChain::message(fmt::format("target root not found: {}", root_text));
    }
    return {};
}

}  // namespace

std::string_view undone_batch_status(const UndoCounts& counts) {
    return counts.skipped > 0 ? BatchStatus::partially_undone : BatchStatus::undone;
}

Result<bool> stored_copy_unchanged(const QueueItem& item, const fs::path& stored, bool inject_frontmatter) {
    if (item.stored_sha256) {
        PEL_TRY(const std::string actual, sha256_file(stored));
        return actual == *item.stored_sha256;
    }
    const std::string expected = item.sha256.value_or("");
    if (inject_frontmatter && is_markdown_ext(item.file_ext)) {
        return note_hash_without_frontmatter(stored, expected);
    }
    PEL_TRY(const std::string actual, sha256_file(stored));
    return actual == expected;
}

Result<UndoCounts> undo_success_items(QueueRepository& repo, const Batch& batch, const UndoOptions& options) {
    const std::string& batch_id = batch.batch_id;
    PEL_TRY(const std::vector<QueueItem> items, repo.items_of_batch(batch_id));
    PEL_TRY_STATUS(check_roots_of_items(items, options));
    std::vector<CopyPlace> places(items.size());
    if (options.config) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].status == ItemStatus::success && items[i].stored_path)
                places[i] = place_of_copy(*options.config, items[i], platform::path_from_utf8(*items[i].stored_path));
        }
    }
    PEL_TRY_STATUS(check_roots_exist(items, places, options));
    PEL_TRY(const std::vector<std::string> stored_again_list, repo.success_items_stored_again_later(batch_id));
    const std::set<std::string> stored_again(stored_again_list.begin(), stored_again_list.end());
    UndoCounts counts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QueueItem& item = items[i];
        if (item.status != ItemStatus::success) continue;
        PEL_TRY_STATUS(undo_item(repo, item, places[i], options, stored_again.contains(item.item_id), counts));
    }
    // Of two undos of the batch at once, the one that finishes first sets the status; the other
    // only marks the batch partially undone when it skipped what the first did not see.
    PEL_TRY(counts.batch_completed, repo.set_batch_status_from(batch_id, batch.status, undone_batch_status(counts)));
    if (!counts.batch_completed && counts.skipped > 0)
        PEL_TRY_STATUS(repo.set_batch_status_from(batch_id, BatchStatus::undone, BatchStatus::partially_undone));
    return counts;
}

}  // namespace pelmarin::cli
