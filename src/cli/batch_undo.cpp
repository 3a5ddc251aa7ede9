#include "cli/batch_undo.hpp"

#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/worker/stored_file.hpp"
#include "common/terminal_text.hpp"
#include "config/targets.hpp"
#include "logging/logging.hpp"
#include "platform/paths.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {
namespace {

namespace fs = std::filesystem;

Status record_event(QueueRepository& repo, const QueueItem& item, std::string_view type, nlohmann::json payload) {
    return repo.insert_event(new_event(EntityType::item, item.item_id, type, std::move(payload)));
}

Status skip_item(QueueRepository& repo, const QueueItem& item, const std::string& message, nlohmann::json payload,
                 const UndoOptions& options) {
    PEL_TRY_STATUS(repo.mark_item_undo_skipped(item.item_id, message));
    if (options.form == UndoForm::CommandLine) {
        PEL_TRY_STATUS(record_event(repo, item, EventType::item_undo_skipped_modified, std::move(payload)));
    }
    return {};
}

Status remove_copy(const StoredFileRef& copy, const std::string& stored_text, const UndoOptions& options) {
    auto removed = copy.folder.remove_file(copy.name);
    if (removed.ok()) return {};
    const std::string context = options.form == UndoForm::CommandLine
                                    ? fmt::format("failed to remove imported file {}", stored_text)
                                    : fmt::format("failed to remove {}", stored_text);
    return std::move(removed).context_text(context);
}

// A later import of another batch that stored a file at the same path owns what is there now.
Status skip_stored_again(QueueRepository& repo, const QueueItem& item, const std::string& stored_text,
                         const UndoOptions& options, UndoCounts& counts) {
    const bool command_line = options.form == UndoForm::CommandLine;
    const std::string message =
        command_line ? fmt::format("File '{}' skipped during undo - a later import stored a file at the same path.",
                                   stored_text)
                     : fmt::format("File '{}' stored again by a later import, skipped.", stored_text);
    if (command_line && options.warnings != nullptr) {
        *options.warnings << "WARN: " << terminal_text(message) << '\n';
        options.warnings->flush();
    } else if (!command_line) {
        log_record(LogLevel::Warn, "pelmarin::cli", "undo skipped a path a later import stored",
                   {{"item_id", plain(item.item_id)}, {"stored_path", plain(stored_text)}});
    }
    PEL_TRY_STATUS(skip_item(repo, item, message,
                             {{"status", ItemStatus::undo_skipped_modified},
                              {"stored_path", stored_text},
                              {"reason", "stored_again_later"},
                              {"force", options.force},
                              {"message", message}},
                             options));
    ++counts.skipped;
    return {};
}

// A stored path that a link now leads through is not followed to whatever lies behind it: the
// item is passed over, and the undo goes on with the others.
Status skip_through_link(QueueRepository& repo, const QueueItem& item, const std::string& stored_text,
                         const UndoOptions& options, UndoCounts& counts) {
    const bool command_line = options.form == UndoForm::CommandLine;
    const std::string message =
        command_line ? fmt::format("File '{}' skipped during undo - a link stands on its path.", stored_text)
                     : fmt::format("File '{}' reached through a link, skipped.", stored_text);
    if (command_line && options.warnings != nullptr) {
        *options.warnings << "WARN: " << terminal_text(message) << '\n';
        options.warnings->flush();
    } else if (!command_line) {
        log_record(LogLevel::Warn, "pelmarin::cli", "undo skipped a path that leads through a link",
                   {{"item_id", plain(item.item_id)}, {"stored_path", plain(stored_text)}});
    }
    PEL_TRY_STATUS(skip_item(repo, item, message,
                             {{"status", ItemStatus::undo_skipped_modified},
                              {"stored_path", stored_text},
                              {"reason", "stored_path_through_link"},
                              {"force", options.force},
                              {"message", message}},
                             options));
    ++counts.skipped;
    return {};
}

// One "success" item; adds to the counts.
Status undo_item(QueueRepository& repo, const QueueItem& item, const UndoOptions& options, bool stored_again,
                 UndoCounts& counts) {
    const bool command_line = options.form == UndoForm::CommandLine;

    if (!item.stored_path) {
        const std::string message = command_line
                                        ? fmt::format("File path missing for item '{}' during undo.", item.item_id)
                                        : fmt::format("File path missing for item '{}'.", item.item_id);
        PEL_TRY_STATUS(skip_item(repo, item, message,
                                 {{"status", ItemStatus::undo_skipped_modified},
                                  {"reason", "stored_path_missing"},
                                  {"message", message}},
                                 options));
        ++counts.skipped;
        return {};
    }

    const std::string& stored_text = *item.stored_path;
    if (stored_again) return skip_stored_again(repo, item, stored_text, options, counts);

    // Only a regular file reached from the target's root through real folders is removed: a
    // folder of the vault that has become a link must not lead the removal out of the vault.
    static const AppConfig no_config;
    PEL_TRY(const auto lookup,
            look_up_stored_file(options.config ? *options.config : no_config, item.target_id,
                                platform::path_from_utf8(stored_text))
                .context([&] { return fmt::format("failed to read metadata of {}", stored_text); }));
    if (lookup.through_link) return skip_through_link(repo, item, stored_text, options, counts);
    if (const auto& found = lookup.file) {
        const fs::path stored = found->folder.path() / found->name;
        PEL_TRY(const bool unchanged, stored_copy_unchanged(item, stored, options.inject_frontmatter));
        if (!unchanged && !(command_line && options.force)) {
            const std::string message =
                command_line
                    ? fmt::format("File '{}' skipped during undo - content has been modified since import.",
                                  stored_text)
                    : fmt::format("File '{}' modified since import, skipped.", stored_text);
            if (command_line && options.warnings != nullptr) {
                *options.warnings << "WARN: " << terminal_text(message) << '\n';
                options.warnings->flush();
            }
            PEL_TRY_STATUS(skip_item(repo, item, message,
                                     {{"status", ItemStatus::undo_skipped_modified},
                                      {"stored_path", stored_text},
                                      {"force", false},
                                      {"message", message}},
                                     options));
            ++counts.skipped;
            return {};
        }
        PEL_TRY_STATUS(remove_copy(*found, stored_text, options));
    }

    PEL_TRY(const std::int64_t removed_records, repo.delete_manifest_records_of_item(item.item_id));
    (void)removed_records;
    PEL_TRY_STATUS(repo.mark_item_undone(item.item_id));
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

Result<UndoCounts> undo_success_items(QueueRepository& repo, const std::string& batch_id,
                                      const UndoOptions& options) {
    PEL_TRY(const std::vector<QueueItem> items, repo.items_of_batch(batch_id));
    PEL_TRY_STATUS(check_roots_of_items(items, options));
    PEL_TRY(const std::vector<std::string> stored_again_list, repo.success_items_stored_again_later(batch_id));
    const std::set<std::string> stored_again(stored_again_list.begin(), stored_again_list.end());
    UndoCounts counts;
    for (const QueueItem& item : items) {
        if (item.status != ItemStatus::success) continue;
        PEL_TRY_STATUS(undo_item(repo, item, options, stored_again.contains(item.item_id), counts));
    }
    PEL_TRY_STATUS(repo.set_batch_status(batch_id, undone_batch_status(counts)));
    return counts;
}

}  // namespace pelmarin::cli
