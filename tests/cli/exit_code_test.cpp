/*
 * Pins the mapping from a failure to a process exit code, and the error line printed with it. Each
 * table row builds an ErrorChain, names the failing command kind and the program it ran in, and
 * gives the code expected from exit_code_for_error. The rules form an ordered list where the first
 * match wins, so many rows satisfy two rules at once to fix which one comes first. The separate
 * tests below cover the chain queries and the printed line.
 */
#include "cli/exit_code.hpp"
#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace pelmarin::cli {
namespace {

using K = FailureKind;
constexpr ProgramKind kConsole = ProgramKind::Console;
// The program matters for some failures: "failed to open clipboard" ends an import with 2 in the
// console program but with 1 in the windowless one.
constexpr ProgramKind kWindowless = ProgramKind::Windowless;

ErrorChain msg(const char* text) { return ErrorChain::message(text); }
// Wraps the chain in one more outer message. The argument is taken by value and moved, so the
// chain passed in becomes the cause of the new one. Nested calls read inside out: under(under(x,
// "inner"), "outer") has "outer" as its outermost message.
ErrorChain under(ErrorChain e, const char* outer) { return std::move(e).context(outer); }
ErrorChain db_error() { return ErrorChain::database(11, "database disk image is malformed"); }
// A missing row also counts as a database failure, as the chain query test shows, so the
// classifier has to look for it before the general database rule. Otherwise jobs show would end
// with 8 instead of 2.
ErrorChain no_rows() { return ErrorChain::no_rows(); }

struct Row {
    const char* name;
    K kind;
    ProgramKind program;
    // A function rather than a finished chain, so every test case builds its own error when it
    // runs and the row itself stays copyable.
    std::function<ErrorChain()> chain;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Without it, a failing case would be described by the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ExitCodeTable : public ::testing::TestWithParam<Row> {};

TEST_P(ExitCodeTable, ClassifiesFailure) {
    const Row& row = GetParam();
    const ErrorChain error = row.chain();
    // The full message is added because the row name alone does not show which contexts surround
    // the cause.
    EXPECT_EQ(exit_code_for_error(error, row.kind, row.program), row.expected) << error.full_message();
}

// Rows are grouped by the step that decides them, and a change in step order shows up in the mixed
// rows. For example, "db_beats_phrase" carries "Cannot remove", which alone gives 5, over a
// database error, and expects 8. "archived_beats_settings" expects 5 although other settings
// failures give 2. Typed causes are found at any depth, but phrases count only in the outermost
// message: "no input paths provided" under "import failed" gives 1, not 2. Letter case matters for
// some phrases and not for others, so "ARCHIVED" gives 5 while "No input paths provided" gives 1.
const Row kRows[] = {
    // Step 1: these commands always end with 1, whatever failed.
    {"service_db_error", K::Service, kConsole, [] { return db_error(); }, 1},
    {"explorer_no_rows", K::Explorer, kConsole, [] { return no_rows(); }, 1},
    {"explorer_input_phrase", K::Explorer, kWindowless, [] { return msg("no input paths provided"); }, 1},
    {"doctor_corrupt_db", K::Doctor, kConsole, [] { return under(db_error(), "failed to open database x"); }, 1},
    {"doctor_archived", K::Doctor, kConsole, [] { return msg("Target 'a' is archived and cannot be used."); }, 1},
    {"watch_windowless_not_dir", K::Watch, kWindowless, [] { return msg("not a directory: /a"); }, 1},
    {"watch_windowless_db", K::Watch, kWindowless, [] { return db_error(); }, 1},
    {"watch_console_not_dir", K::Watch, kConsole, [] { return msg("not a directory: /a"); }, 2},

    // Step 2: a missing row, at any depth.
    {"jobs_list_no_rows", K::JobsList, kConsole, [] { return no_rows(); }, 8},
    {"jobs_show_no_rows", K::JobsShow, kConsole, [] { return no_rows(); }, 2},
    {"jobs_show_no_rows_deep", K::JobsShow, kConsole, [] { return under(under(no_rows(), "inner"), "outer"); }, 2},
    {"jobs_retry_no_rows", K::JobsRetry, kConsole, [] { return no_rows(); }, 2},
    {"jobs_undo_no_rows", K::JobsUndo, kWindowless, [] { return no_rows(); }, 2},
    {"targets_show_no_rows", K::TargetsShow, kConsole, [] { return no_rows(); }, 4},
    {"targets_rename_no_rows", K::TargetsRename, kConsole, [] { return no_rows(); }, 4},
    {"targets_remove_no_rows", K::TargetsRemove, kConsole, [] { return no_rows(); }, 4},
    {"targets_set_default_no_rows", K::TargetsSetDefault, kConsole, [] { return no_rows(); }, 4},
    {"targets_list_no_rows", K::TargetsList, kConsole, [] { return no_rows(); }, 8},
    {"targets_add_no_rows", K::TargetsAdd, kConsole, [] { return no_rows(); }, 8},
    {"agent_no_rows", K::Agent, kConsole, [] { return no_rows(); }, 8},
    {"settings_no_rows", K::Settings, kConsole, [] { return no_rows(); }, 8},
    {"no_rows_beats_phrase", K::Import, kConsole, [] { return under(no_rows(), "target not configured: x"); }, 8},

    // Step 3: any database failure.
    {"agent_db_open", K::Agent, kConsole, [] { return under(db_error(), "failed to open database /d/pelmarin.db"); }, 8},
    {"settings_db", K::Settings, kConsole, [] { return db_error(); }, 8},
    {"db_beats_phrase", K::Import, kConsole, [] { return under(db_error(), "Cannot remove target 'x'"); }, 8},

    // Step 5: target not configured, exact letter case.
    {"target_not_configured", K::Import, kConsole, [] { return msg("target not configured: work"); }, 4},
    {"targets_show_not_configured", K::TargetsShow, kConsole, [] { return msg("target not configured: x"); }, 4},
    {"target_not_configured_settings", K::Settings, kConsole, [] { return msg("target not configured: x"); }, 4},
    {"target_not_configured_other_case", K::Import, kConsole, [] { return msg("Target not configured: x"); }, 1},
    {"target_not_configured_in_cause_only", K::Import, kConsole,
     [] { return under(msg("target not configured: x"), "failed to route file"); }, 1},

    // Step 6: refused changes, any ASCII letter case.
    {"cannot_remove_capital", K::TargetsRemove, kConsole,
     [] { return msg("Cannot remove target 'x' — 2 pending job(s) exist. Process or cancel them first."); }, 5},
    {"cannot_undo_batch", K::JobsUndo, kConsole, [] { return msg("Cannot undo batch 'b' while it is queued."); }, 5},
    {"archived", K::Import, kConsole, [] { return msg("Target 'old' is archived and cannot be used."); }, 5},
    {"archived_upper", K::Agent, kConsole, [] { return msg("ARCHIVED"); }, 5},
    {"archived_beats_settings", K::Settings, kConsole, [] { return msg("Target 'a' is archived and cannot be used."); }, 5},
    {"archived_in_user_path", K::Import, kConsole, [] { return msg("input path does not exist: /archived/a.txt"); }, 5},
    {"archived_in_cause_only", K::Import, kConsole, [] { return under(msg("archived"), "failed to import"); }, 1},

    // Step 7: the settings kind.
    {"settings_config_parse", K::Settings, kConsole,
     [] { return under(ErrorChain::toml_parse("expected '='"), "failed to load or initialize config"); }, 2},
    {"settings_anything", K::Settings, kWindowless, [] { return msg("failed to open Obsidian URI: obsidian://x"); }, 2},
    {"agent_config_parse", K::Agent, kConsole,
     [] { return under(ErrorChain::toml_parse("expected '='"), "failed to load or initialize config"); }, 1},

    // Step 8: phrases of known input problems, exact letter case, outermost message only.
    {"no_input_paths", K::Import, kConsole, [] { return msg("no input paths provided"); }, 2},
    {"no_importable_files", K::Import, kConsole, [] { return msg("no importable files found"); }, 2},
    {"failed_to_scan", K::Import, kConsole,
     [] { return under(msg("input path does not exist: /x"), "failed to scan path /x"); }, 2},
    {"unsupported_status", K::JobsList, kConsole, [] { return msg("unsupported status filter: bogus"); }, 2},
    {"json_table", K::JobsShow, kConsole, [] { return msg("--json and --table cannot be used together"); }, 2},
    {"target_already_configured", K::TargetsAdd, kConsole, [] { return msg("target already configured: a"); }, 2},
    {"target_name", K::TargetsAdd, kConsole, [] { return msg("target name cannot be empty"); }, 2},
    {"not_a_directory", K::Vault, kWindowless, [] { return msg("not a directory: /f"); }, 2},
    {"phrase_other_case", K::Import, kConsole, [] { return msg("No input paths provided"); }, 1},
    {"phrase_in_cause_only", K::Import, kConsole, [] { return under(msg("no input paths provided"), "import failed"); }, 1},
    {"clipboard_console", K::Import, kConsole, [] { return msg("failed to open clipboard"); }, 2},
    {"clipboard_windowless", K::Import, kWindowless, [] { return msg("failed to open clipboard"); }, 1},

    // Step 9: everything else.
    {"plain_failure", K::Import, kConsole, [] { return msg("template not found: x"); }, 1},
    {"os_failure", K::Vault, kConsole, [] { return under(platform::os_error(2), "failed to read /x"); }, 1},
    {"translated_message", K::Import, kConsole, [] { return msg("未提供输入路径"); }, 1},
};

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores; GoogleTest rejects other names.
INSTANTIATE_TEST_SUITE_P(Rows, ExitCodeTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(ExitCode, ChainQueriesFindTypedCausesUnderContexts) {
    // Two contexts lie above the typed cause, so a query that looked only at the outermost entry
    // would miss it.
    const ErrorChain missing = ErrorChain::no_rows().context("failed to load batch").context("jobs show");
    EXPECT_TRUE(chain_has_no_rows(missing));
    EXPECT_TRUE(chain_has_database_error(missing));

    // The relation runs one way: a locked database is a database error but not a missing row.
    const ErrorChain db = ErrorChain::database(5, "database is locked").context("failed to insert batch");
    EXPECT_FALSE(chain_has_no_rows(db));
    EXPECT_TRUE(chain_has_database_error(db));

    // The same words as a real missing row, but in a plain message. Both queries go by the type of
    // the cause and never by its text, so neither matches.
    const ErrorChain plain = ErrorChain::message("Query returned no rows");
    EXPECT_FALSE(chain_has_no_rows(plain));
    EXPECT_FALSE(chain_has_database_error(plain));
}

TEST(ExitCode, ErrorLineShowsTheWholeChainOutermostFirst) {
    const ErrorChain error = ErrorChain::no_rows().context("failed to load batch abc");
    // Contexts are joined to the cause with ": ", the last one added coming first, and the line
    // ends with a newline.
    EXPECT_EQ(error_line(2, error), "ERROR [2]: failed to load batch abc: Query returned no rows\n");
    // The number is printed as the caller passes it. A plain "x" would be classified as 1 for an
    // import, yet 8 appears here, so the caller must classify first.
    EXPECT_EQ(error_line(8, ErrorChain::message("x")), "ERROR [8]: x\n");
}

}  // namespace
}  // namespace pelmarin::cli
