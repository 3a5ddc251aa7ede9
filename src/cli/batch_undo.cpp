#include "cli/batch_undo.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/worker/stored_file.hpp"
#include "cli/copy_place.hpp"
#include "common/terminal_text.hpp"
#include "common/time.hpp"
#include "config/targets.hpp"
#include "db/app_context.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/destination/destination.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {
namespace {

namespace fs = std::filesystem;

// Items read at a time: memory stays the same whatever the batch's size.
constexpr std::int64_t kPageSize = 256;
// How often an item is looked at again when its copy changed between the comparison and the
// write lock; past that the copy counts as modified.
constexpr int kLookAttempts = 4;

// A stored path that undo passes over, whatever the copy holds, and goes on with the others.
struct PassOver {
    std::string_view reason;  // in the event
    std::string_view command_line_message;
    std::string_view screen_message;
    std::string_view screen_log;
};

// A later import that stored a file at the same place owns what is there now.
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
// A folder, FIFO, socket or device at the stored path: reading it could block for ever, and it
// is nothing an import stored.
constexpr PassOver kNotAFile{"stored_path_not_a_file", "File '{}' skipped during undo - not a regular file.",
                             "File '{}' not a regular file, skipped.", "undo skipped a path that is not a regular file"};

bool is_not_found(const ErrorChain& error) {
    const auto* os = error.find_cause(ErrorKind::Os);
    return os && platform::is_not_found_error(os->code);
}

// What stands at an item's stored path, as one look found it.
struct Look {
    enum class Kind { Missing, File, ThroughLink, NotAFile } kind = Kind::Missing;
    std::optional<StoredFileRef> file;
};

bool same_file_unchanged(const platform::FileInfo& a, const platform::FileInfo& b) {
    return a.identity == b.identity && a.size == b.size && a.modified_ns == b.modified_ns;
}

// Whether two looks found the same thing: nothing both times, or the very same unchanged file.
bool same_look(const Look& a, const Look& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != Look::Kind::File) return true;
    return same_file_unchanged(a.file->info, b.file->info);
}

// The decision about one item, reached before the write lock and confirmed under it.
struct Judgement {
    Look look;
    bool unchanged = true;  // the copy holds what was imported (for a File)
};

class BatchUndo {
public:
    BatchUndo(SqliteConnection& conn, const Batch& batch, const UndoOptions& options)
        : conn_(conn), repo_(conn), batch_(batch), options_(options) {
        if (options.config) places_.emplace(*options.config);
    }

    Result<UndoCounts> run() {
        PEL_TRY_STATUS(check_roots());
        PEL_TRY(const std::vector<std::string> again, repo_.success_items_stored_again_later(batch_.batch_id));
        stored_again_.insert(again.begin(), again.end());
        // Each item's commit is written to the log but not flushed on its own: the removal of its
        // copy is not flushed either, and after a power cut an item that is "success" again with
        // its copy gone is taken back as missing by the next undo. The batch's completion is
        // flushed, and with it every item before it.
        PEL_TRY_STATUS(set_durable_commits(conn_, false));
        Status walked = undo_items();
        PEL_TRY_STATUS(set_durable_commits(conn_, true));
        PEL_TRY_STATUS(std::move(walked));
        PEL_TRY_STATUS(finish());
        return counts_;
    }

private:
    Status undo_items() {
        for (std::int64_t row = 0;;) {
            PEL_TRY(const ItemPage page, repo_.success_items_of_batch_from(batch_.batch_id, row, kPageSize));
            for (const QueueItem& item : page.items) PEL_TRY_STATUS(undo_item(item));
            if (static_cast<std::int64_t>(page.items.size()) < kPageSize) return {};
            row = page.next_row;
        }
    }

    bool command_line() const { return options_.form == UndoForm::CommandLine; }

    CopyPlace place_of(const QueueItem& item) {
        if (!places_ || !item.stored_path) return {};
        return places_->place_of(item, platform::path_from_utf8(*item.stored_path));
    }

    // A target whose root is not absolute stored its copies under whatever folder the import ran
    // in; with a root gone (moved away, its drive removed), a copy that is missing cannot be told
    // from one that is out of reach. Either refuses the batch before anything changes. Only the
    // roots are kept from this first walk over the batch, not its items.
    Status check_roots() {
        if (!options_.config) return {};
        std::set<fs::path> checked;
        for (std::int64_t row = 0;;) {
            PEL_TRY(const ItemPage page, repo_.success_items_of_batch_from(batch_.batch_id, row, kPageSize));
            for (const QueueItem& item : page.items) {
                auto own = find_target(*options_.config, item.target_id);
                if (own.ok()) PEL_TRY_STATUS(check_target_root(*own));
                if (!item.stored_path) continue;
                std::optional<Target> target = place_of(item).holder;
                if (!target && own.ok()) target = *own;
                if (!target || !checked.insert(target->root_path).second) continue;
                PEL_TRY_STATUS(check_root_exists(target->root_path));
            }
            if (static_cast<std::int64_t>(page.items.size()) < kPageSize) break;
            row = page.next_row;
        }
        return {};
    }

    static Status check_root_exists(const fs::path& root) {
        const std::string root_text = platform::path_to_text(root);
        auto info = platform::file_info(root);
        if (info.ok() && info->kind == platform::FileKind::Directory) return {};
        if (!info.ok() && !is_not_found(info.error()))
            return std::move(info).context([&] { return fmt::format("failed to read metadata of {}", root_text); })
                .error();
        return ErrorChain::message(fmt::format("target root not found: {}", root_text));
    }

    Result<Look> look_at(const CopyPlace& place, const std::string& stored_text) {
        const fs::path root = place.holder->root_path;
        PEL_TRY(StoredFileLookup lookup,
                look_up_stored_file_from(root, root / place.below).context([&] {
                    return fmt::format("failed to read metadata of {}", stored_text);
                }));
        Look look;
        if (lookup.through_link) look.kind = Look::Kind::ThroughLink;
        else if (lookup.not_a_file) look.kind = Look::Kind::NotAFile;
        else if (lookup.file) {
            look.kind = Look::Kind::File;
            look.file = std::move(lookup.file);
        }
        return look;
    }

    // Looks at the copy and compares its content, outside the write lock: hashing a large copy
    // must not hold back every other writer. The comparison counts only when the file is still
    // the one looked at when it is done.
    Result<Judgement> judge(const QueueItem& item, const CopyPlace& place) {
        const std::string& stored_text = *item.stored_path;
        Judgement judgement;
        PEL_TRY(judgement.look, look_at(place, stored_text));
        if (judgement.look.kind != Look::Kind::File) return judgement;
        const StoredFileRef& found = *judgement.look.file;
        auto compared = stored_copy_unchanged(item, found.folder.path() / found.name, options_.inject_frontmatter);
        if (!compared) {
            // Gone since it was looked up: missing, nothing to compare.
            if (is_not_found(compared.error())) return Judgement{};
            return std::move(compared).context([&] { return fmt::format("failed to read {}", stored_text); }).error();
        }
        judgement.unchanged = *compared;
        return judgement;
    }

    // Whether another import, not undone, stored a file at the item's place after the item
    // stored its copy: a record of the same content in a target on the same folder, written by
    // another item later than this item's own record (or with this item's record gone, which
    // only an import that found the copy missing takes away). The record is written before its
    // copy takes its name, so a copy being stored right now is seen too.
    Result<bool> stored_again_later(const QueueItem& item, const CopyPlace& place) {
        if (stored_again_.contains(item.item_id)) return true;
        if (!item.sha256 || !place.holder || !places_) return false;
        std::vector<std::string> targets = places_->targets_on_folder_of(*place.holder);
        if (std::find(targets.begin(), targets.end(), item.target_id) == targets.end())
            targets.push_back(item.target_id);
        std::vector<ManifestClaim> claims;
        for (const std::string& target_id : targets) {
            PEL_TRY(std::vector<ManifestClaim> found, repo_.manifest_claims(target_id, *item.sha256));
            claims.insert(claims.end(), found.begin(), found.end());
        }
        const auto own = std::find_if(claims.begin(), claims.end(),
                                      [&](const ManifestClaim& c) { return c.item_id == item.item_id; });
        for (const ManifestClaim& claim : claims) {
            if (claim.item_id == item.item_id) continue;
            if (own != claims.end() && claim.created_at <= own->created_at) continue;
            if (places_->names_place(item, claim.stored_path, place)) return true;
        }
        return false;
    }

    // Under --force a changed copy is removed whatever it holds; but a file of other content
    // that another import stored at the item's place after the item's own record (an import
    // running beside this undo, after the user deleted the copy) is that import's, not a changed
    // copy. Asked only of a copy whose content differs, so an undo of unchanged copies reads no
    // more of the records than before.
    Result<bool> stored_over_with_other_content(const QueueItem& item, const CopyPlace& place) {
        if (!place.holder || !places_) return false;
        std::string since = format_rfc3339(item.updated_at);
        if (item.sha256) {
            PEL_TRY(const std::vector<ManifestClaim> own, repo_.manifest_claims(item.target_id, *item.sha256));
            for (const ManifestClaim& claim : own)
                if (claim.item_id == item.item_id) since = claim.created_at;
        }
        for (const std::string& target_id : places_->targets_on_folder_of(*place.holder)) {
            PEL_TRY(const std::vector<ManifestClaim> later, repo_.manifest_claims_since(target_id, since));
            for (const ManifestClaim& claim : later) {
                if (claim.item_id == item.item_id) continue;
                if (places_->names_place(item, claim.stored_path, place)) return true;
            }
        }
        return false;
    }

    void notify(const QueueItem& item, const std::string& message, std::string_view screen_log) {
        if (command_line() && options_.warnings != nullptr) {
            *options_.warnings << "WARN: " << terminal_text(message) << '\n';
            options_.warnings->flush();
        } else if (!command_line() && !screen_log.empty()) {
            log_record(LogLevel::Warn, "pelmarin::cli", screen_log,
                       {{"item_id", plain(item.item_id)}, {"stored_path", plain(item.stored_path.value_or(""))}});
        }
    }

    // What one item's transaction did, made known once it is committed.
    struct Outcome {
        enum class Kind { Untouched, Undone, Skipped, LookAgain } kind = Kind::Untouched;
        std::string message;       // a skip's
        bool warn = false;         // a skip that the command line warns about
        std::string_view screen_log;
    };

    Status skip(const QueueItem& item, const std::string& message, nlohmann::json payload, Outcome& outcome) {
        PEL_TRY(const bool skipped, repo_.skip_success_item(item.item_id, message));
        if (!skipped) return {};
        if (command_line())
            PEL_TRY_STATUS(repo_.insert_event(new_event(EntityType::item, item.item_id,
                                                        EventType::item_undo_skipped_modified, std::move(payload))));
        outcome.kind = Outcome::Kind::Skipped;
        outcome.message = message;
        return {};
    }

    Status pass_over(const QueueItem& item, const PassOver& why, Outcome& outcome) {
        const std::string& stored_text = *item.stored_path;
        const std::string message =
            fmt::format(fmt::runtime(command_line() ? why.command_line_message : why.screen_message), stored_text);
        outcome.warn = true;
        outcome.screen_log = why.screen_log;
        return skip(item, message,
                    {{"status", ItemStatus::undo_skipped_modified},
                     {"stored_path", stored_text},
                     {"reason", why.reason},
                     {"force", options_.force},
                     {"message", message}},
                    outcome);
    }

    Status remove_copy(const StoredFileRef& copy, const std::string& stored_text) {
        auto removed = copy.folder.remove_file(copy.name);
        // Gone since it was looked at: missing, as if it had never been there.
        if (removed.ok() || is_not_found(removed.error())) return {};
        const std::string context = command_line() ? fmt::format("failed to remove imported file {}", stored_text)
                                                   : fmt::format("failed to remove {}", stored_text);
        return std::move(removed).context_text(context);
    }

    // Inside the item's transaction: the item as it is now, and its copy as it is now, against
    // what was judged before the lock.
    Result<Outcome> settle(const QueueItem& item, const CopyPlace& place, const std::optional<Judgement>& judged,
                           bool last_attempt) {
        Outcome outcome;
        PEL_TRY(const std::optional<QueueItem> now, repo_.find_item(item.item_id));
        // Another undo of the batch may have taken this item back first; then the item, its
        // event and its count are that undo's.
        if (!now || now->status != ItemStatus::success || now->stored_path != item.stored_path) return outcome;

        if (!item.stored_path) {
            const std::string message = command_line()
                                            ? fmt::format("File path missing for item '{}' during undo.", item.item_id)
                                            : fmt::format("File path missing for item '{}'.", item.item_id);
            PEL_TRY_STATUS(skip(item, message,
                                {{"status", ItemStatus::undo_skipped_modified},
                                 {"reason", "stored_path_missing"},
                                 {"message", message}},
                                outcome));
            return outcome;
        }
        const std::string& stored_text = *item.stored_path;
        PEL_TRY(const bool again, stored_again_later(*now, place));
        if (again) {
            PEL_TRY_STATUS(pass_over(item, kStoredAgain, outcome));
            return outcome;
        }
        if (!place.holder) {
            PEL_TRY_STATUS(pass_over(item, kOutsideTarget, outcome));
            return outcome;
        }

        PEL_TRY(const Look look, look_at(place, stored_text));
        if (!same_look(look, judged->look) && !last_attempt) {
            outcome.kind = Outcome::Kind::LookAgain;
            return outcome;
        }
        switch (look.kind) {
            case Look::Kind::ThroughLink:
                PEL_TRY_STATUS(pass_over(item, kThroughLink, outcome));
                return outcome;
            case Look::Kind::NotAFile:
                PEL_TRY_STATUS(pass_over(item, kNotAFile, outcome));
                return outcome;
            case Look::Kind::File: {
                // A file that changed under the comparison each time counts as modified.
                const bool unchanged = same_look(look, judged->look) && judged->unchanged;
                if (!unchanged) {
                    PEL_TRY(const bool theirs, stored_over_with_other_content(*now, place));
                    if (theirs) {
                        PEL_TRY_STATUS(pass_over(item, kStoredAgain, outcome));
                        return outcome;
                    }
                }
                if (!unchanged && !(command_line() && options_.force)) {
                    const std::string message =
                        command_line()
                            ? fmt::format("File '{}' skipped during undo - content has been modified since import.",
                                          stored_text)
                            : fmt::format("File '{}' modified since import, skipped.", stored_text);
                    outcome.warn = true;
                    PEL_TRY_STATUS(skip(item, message,
                                        {{"status", ItemStatus::undo_skipped_modified},
                                         {"stored_path", stored_text},
                                         {"force", false},
                                         {"message", message}},
                                        outcome));
                    return outcome;
                }
                PEL_TRY_STATUS(remove_copy(*look.file, stored_text));
                break;
            }
            case Look::Kind::Missing:
                break;
        }

        PEL_TRY(const std::int64_t removed_records,
                repo_.delete_manifest_records_of_item(item.target_id, item.sha256.value_or(""), item.item_id));
        (void)removed_records;
        PEL_TRY(const bool undone, repo_.undo_success_item(item.item_id));
        if (!undone) return outcome;
        if (command_line()) {
            PEL_TRY_STATUS(repo_.insert_event(new_event(EntityType::item, item.item_id, EventType::item_undone,
                                                        {{"status", ItemStatus::undone},
                                                         {"stored_path", stored_text},
                                                         {"force", options_.force}})));
        }
        outcome.kind = Outcome::Kind::Undone;
        return outcome;
    }

    // One "success" item: judged, then checked again, taken back and recorded in one commit.
    Status undo_item(const QueueItem& item) {
        const CopyPlace place = place_of(item);
        const bool looks = item.stored_path && place.holder && !stored_again_.contains(item.item_id);
        for (int attempt = 1;; ++attempt) {
            std::optional<Judgement> judged;
            if (looks) {
                PEL_TRY(judged, judge(item, place));
            }
            PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn_));
            PEL_TRY(const Outcome outcome, settle(item, place, judged, attempt >= kLookAttempts));
            if (outcome.kind == Outcome::Kind::LookAgain) continue;  // rolled back when dropped
            PEL_TRY_STATUS(transaction.commit());
            if (outcome.kind == Outcome::Kind::Undone) ++counts_.deleted;
            if (outcome.kind == Outcome::Kind::Skipped) {
                ++counts_.skipped;
                if (outcome.warn) notify(item, outcome.message, outcome.screen_log);
            }
            return {};
        }
    }

    // The batch's status follows its items, as every other writer sets it, so that an agent,
    // a retry or another undo finishing beside this one leaves the same status. The completion
    // is recorded once, by whichever undo finishes first.
    Status finish() {
        PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn_));
        PEL_TRY_STATUS(repo_.refresh_batch_status(batch_.batch_id));
        if (command_line()) {
            PEL_TRY(const bool recorded,
                    repo_.has_event(EntityType::batch, batch_.batch_id, EventType::batch_undo_completed));
            if (!recorded) {
                PEL_TRY(const Batch now, repo_.get_batch(batch_.batch_id));
                PEL_TRY_STATUS(repo_.insert_event(new_event(EntityType::batch, batch_.batch_id,
                                                            EventType::batch_undo_completed,
                                                            {{"status", now.status},
                                                             {"deleted", counts_.deleted},
                                                             {"skipped_modified", counts_.skipped},
                                                             {"force", options_.force}})));
            }
        }
        return transaction.commit();
    }

    SqliteConnection& conn_;
    QueueRepository repo_;
    const Batch& batch_;
    const UndoOptions& options_;
    std::optional<CopyPlaces> places_;
    std::set<std::string> stored_again_;
    UndoCounts counts_;
};

}  // namespace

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

Result<UndoCounts> undo_success_items(SqliteConnection& conn, const Batch& batch, const UndoOptions& options) {
    return BatchUndo(conn, batch, options).run();
}

}  // namespace pelmarin::cli
