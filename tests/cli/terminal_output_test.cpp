// Every view that prints names or stored texts escapes their control characters, so a crafted
// file name cannot move the cursor, recolour the screen or fake a line of output.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/exit_code.hpp"
#include "cli/jobs_output.hpp"
#include "cli/table.hpp"
#include "cli/targets_command.hpp"
#include "cli/vault_command.hpp"
#include "common/time.hpp"
#include "platform/os_error.hpp"
#include "processor/dry_run/dry_run.hpp"

namespace pelmarin::cli {
namespace {

constexpr const char* kRed = "\x1b[31mred";        // recolours the screen
constexpr const char* kEscaped = "\\u{1b}[31mred";  // as printed

// The printed text from its (n+1)th line on.
std::string from_line(const std::string& text, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(at);
}

std::string dry_run_table(const DryRunRow& row) {
    std::ostringstream out;
    print_dry_run_table({row}, "en", out);
    return from_line(out.str(), 1);
}

TEST(TerminalOutput, NamesAndStoredTextsAreEscapedInEveryView) {
    Target target;
    target.target_id = target.name = "main";
    target.root_path = std::string("/v/") + kRed;
    target.status = "active";

    QueueItem item;
    item.item_id = "i";
    item.status = "failed";
    item.target_id = "main";
    item.source_path = "/in/a\nb";
    item.error_code = "E_COPY_FAILED";
    item.error_message = std::string("x\r") + kRed;

    QueueEvent event;
    event.event_type = "item.success";
    event.payload = nlohmann::json{{"stored_path", "/v/\x7f\xc2\x9b" "2J"}};
    event.created_at = parse_time("2026-05-06T06:28:45+00:00").value();

    TargetStatsReport stats;
    stats.name = "main";
    stats.root_path = std::string("/v/") + kRed;

    const std::vector<TableColumn> columns = {{8, Align::Left, true}};
    const std::vector<std::string> cells = {std::string("a") + kRed, std::string("tail\r") + kRed};

    struct Case {
        const char* view;
        std::string printed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Escaped before the cut, so the width counts what the terminal shows.
        {"table row", format_table_row(columns, cells), std::string("a\\u{1...  tail\\r") + kEscaped},
        {"targets list", target_list_lines({target}, false, "en").at(0), std::string("* main  main  /v/") + kEscaped},
        {"jobs item row", item_table_row(item).substr(76),
         "/in/a\\nb" + std::string(26, ' ') + "-" + std::string(33, ' ') + "E_COPY_FAILED: x\\r" + kEscaped},
        {"event line", event_line(event),
         R"(event 2026-05-06 06:28:45 UTC item.success {"stored_path":"/v/\u{7f}\u{9b}2J"})"},
        {"dry-run table", dry_run_table(new_dry_run_row(std::string("/in/tab\there") + kRed, std::string("main"),
                                                        std::nullopt, std::filesystem::path("/v/tab\there"),
                                                        DryRunAction::Copy, std::nullopt, std::nullopt, std::nullopt)),
         std::string("/in/tab\\there") + kEscaped + "\tmain\t-\t/v/tab\\there\tcopy\n"},
        {"vault stats", from_line(stats_report_text(stats, "en"), 1).substr(0, 34),
         std::string("  Path:          /v/") + kEscaped + "\n"},
        {"error line", error_line(2, platform::os_error(2).context(std::string("failed to scan path /in/\x1b]0;t\x07"))),
         "ERROR [2]: failed to scan path /in/\\u{1b}]0;t\\u{7}: No such file or directory (os error 2)\n"},
        // The TOML reader's message is several lines by design; only its line breaks stay.
        {"toml error line",
         error_line(2, ErrorChain::toml_parse("TOML parse error at line 1, column 1\n1 | a\x1b\n").context("failed to parse x")),
         "ERROR [2]: failed to parse x: TOML parse error at line 1, column 1\n1 | a\\u{1b}\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.printed, c.expected) << c.view;
        EXPECT_EQ(c.printed.find('\x1b'), std::string::npos) << c.view;
    }
}

}  // namespace
}  // namespace pelmarin::cli
