#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"
#include "db/sqlite.hpp"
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
};

// Whether the stored copy is still the one that was imported. The expected hash is the
// item's stored_sha256, else its sha256, else the empty text; a Markdown note whose item has
// no stored_sha256 is compared without the injected frontmatter lines when injection is on.
Result<bool> stored_copy_unchanged(const QueueItem& item, const std::filesystem::path& stored,
                                   bool inject_frontmatter);

// Takes back the batch's "success" items, a page at a time in the order created_at, item_id,
// then sets the batch's status from its items (as refresh_batch_status does) and, on the command
// line, records the batch's completion once. A copy is removed only as a regular file reached
// from the root that holds it through real folders (--force waives the content check, nothing
// else); an item whose stored path lies outside the root of every target configured now (real
// locations, as the system resolves them), that a link leads through, where no regular file
// stands, or whose path another import, not undone, stored a file at later, is skipped. Before
// anything changes, every root holding a stored path of the batch (or else the root of the item's
// own target) must be a folder: otherwise the undo fails with "target root not found: {}".
//
// Each item is checked, taken back and recorded in one write transaction that reads the item and
// the manifest records of its content again, with the copy found there still the very file that
// was compared (its identity and change time), so that another undo, a retry or an import acting
// on the same paths at the same time never has its file removed, and each item's status, event
// and count belong to the one undo that moved it. A copy gone before it could be removed counts
// as missing. Stops at the first failure, leaving the items handled so far in their new state.
Result<UndoCounts> undo_success_items(SqliteConnection& conn, const Batch& batch, const UndoOptions& options);

}  // namespace pelmarin::cli
