#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmarin::cli {

// The settings screen's undo of one batch: loads the configuration and database from the
// app-data directory, takes back the batch's unchanged copies and returns the text to show
// ("Undo complete: {} deleted, {} skipped." or "Batch already undone."). Modified copies are
// always kept; no events are written.
Result<std::string> undo_batch(const std::string& app_data_dir, const std::string& batch_id);

}  // namespace pelmarin::cli
