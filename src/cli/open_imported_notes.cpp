/*
 * Opens the notes of a finished import in Obsidian. The batch's items come from the queue
 * database; those that are not successful Markdown copies in a target with a vault are dropped,
 * and each remaining stored path is made relative to the target root before it is handed over.
 */
#include "cli/open_imported_notes.hpp"

#include <algorithm>

#include "config/targets.hpp"
#include "logging/logging.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"
#include "shell/obsidian.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::cli";

// Expects the extension without its dot: "md" and "MD" match, ".md" and "markdown" do not.
bool is_markdown(const std::optional<std::string>& ext) {
    return ext && ext->size() == 2 && ((*ext)[0] == 'm' || (*ext)[0] == 'M') && ((*ext)[1] == 'd' || (*ext)[1] == 'D');
}

// The components of a path, without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::optional<std::string> note_path_in_root(const std::filesystem::path& stored_path,
                                             const std::filesystem::path& root_path) {
    const auto stored = components(stored_path);
    const auto root = components(root_path);
    // The length test comes first: it rejects the root itself and keeps std::equal from reading
    // past the end of `stored`. Whole components are compared, so /notes/inbox2/a.md is not taken
    // to lie in /notes/inbox.
    if (stored.size() <= root.size() || !std::equal(root.begin(), root.end(), stored.begin())) return std::nullopt;
    std::filesystem::path relative;
    // Joins what follows the root: /notes/a/b.md under /notes leaves a/b.md.
    for (auto it = stored.begin() + static_cast<std::ptrdiff_t>(root.size()); it != stored.end(); ++it) relative /= *it;
    std::string note = platform::path_to_text(relative);
    std::replace(note.begin(), note.end(), platform::native_separator(), '/');
    return note;
}

Status open_imported_notes(const AppContext& ctx, const std::string& batch_id) {
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    QueueRepository repo(conn);
    PEL_TRY(std::vector<QueueItem> items, repo.items_of_batch(batch_id));
    for (const QueueItem& item : items) {
        if (item.status != "success" || !item.stored_path || !is_markdown(item.file_ext)) continue;
        Result<Target> target = active_target(ctx.config, item.target_id);
        // A target that cannot be resolved is passed over without a log entry, just like one
        // without a vault.
        if (!target || !target->obsidian_vault) continue;
        const std::optional<std::string> note =
            note_path_in_root(platform::path_from_utf8(*item.stored_path), target->root_path);
        if (!note) continue;
        if (Status opened = open_in_obsidian(*target->obsidian_vault, *note); !opened) {
            log_warn(kLogTarget, "failed to open note in Obsidian",
                     {{"item_id", item.item_id}, {"error", opened.error().full_message()}});
        }
    }
    return {};
}

}  // namespace pelmarin
