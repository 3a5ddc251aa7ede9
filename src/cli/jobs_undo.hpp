#pragma once

#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/exit_code.hpp"
#include "common/result.hpp"
#include "db/app_context.hpp"
#include "db/sqlite.hpp"

namespace pelmarin::cli {

// `jobs undo`, on the connection the jobs command opened: removes the batch's unchanged copies
// (modified ones too with --force), records an event per item and one for the batch, prints the
// summary and returns 6 when anything was skipped, else 0.
Result<ExitCode> run_jobs_undo(const AppContext& context, SqliteConnection& conn, const JobsUndo& command,
                               std::ostream& out = std::cout, std::ostream& err = std::cerr);

}  // namespace pelmarin::cli
