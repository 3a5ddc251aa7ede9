#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::cli {

// The two callers of the undo share one walk over the batch's items and differ in their
// texts, in whether they keep an audit trail and in whether modified copies may be removed.
enum class UndoForm {
    CommandLine,     // `jobs undo`: events, --force, a warning per skipped copy
    SettingsScreen,  // undo_batch: no events, no force, shorter texts
};

struct UndoOptions {
    UndoForm form = UndoForm::CommandLine;
    bool force = false;                // command line only
    bool inject_frontmatter = true;    // [import] inject_frontmatter of the loaded configuration
    std::ostream* warnings = nullptr;  // command line: where the "WARN: " lines go
    const AppConfig* config = nullptr;  // the loaded configuration: where each target's root is
};

struct UndoCounts {
    std::int64_t deleted = 0;  // items this undo marked "undone", missing copies included
    std::int64_t skipped = 0;  // items this undo marked "undo_skipped_modified"
    // Whether this undo set the batch's new status: of two undos of the batch at once, only the
    // first to finish does, and only it reports the batch complete.
    bool batch_completed = false;
};

// "partially_undone" when anything was skipped, else "undone".
std::string_view undone_batch_status(const UndoCounts& counts);

// Whether the stored copy is still the one that was imported. The expected hash is the
// item's stored_sha256, else its sha256, else the empty text; a Markdown note whose item has
// no stored_sha256 is compared without the injected frontmatter lines when injection is on.
Result<bool> stored_copy_unchanged(const QueueItem& item, const std::filesystem::path& stored,
                                   bool inject_frontmatter);

// Takes back every "success" item of the batch, in the order items_of_batch gives them, then
// sets the batch's new status when it still has the status read in `batch`. A copy is removed
// only as a regular file reached from the root that holds it through real folders (--force
// waives the content check, nothing else); an item whose stored path lies outside the root of
// every target configured now (real locations), that a link leads through, or that an item of
// another batch, not undone, stored again later, is skipped. Before anything changes, every root
// holding a stored path of the batch (or else the root of the item's own target) must be a
// folder: otherwise the undo fails with "target root not found: {}". Each item is moved only
// from "success" and counted only by the undo that moved it; a copy gone before it could be
// compared or removed counts as missing. Stops at the first failure, leaving the items handled
// so far in their new state and the batch status as it was.
Result<UndoCounts> undo_success_items(QueueRepository& repo, const Batch& batch, const UndoOptions& options);

}  // namespace pelmarin::cli
