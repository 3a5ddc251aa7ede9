/*
 * Checks the wording of the toasts an import shows when it is queued and when it ends, and the
 * exit code drawn from the final counts. The cases are tables whose rows pair a rule summary, and
 * at the end the counts too, with the exact strings expected in "en". No database or program run
 * is involved.
 */
#include "cli/explorer_import.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

const RuleSummary kNone{};
const RuleSummary kSingle{RuleSummary::Kind::Single, "notes"};
const RuleSummary kMultiple{RuleSummary::Kind::Multiple, ""};

TEST(ExplorerImport, QueuedToastFollowsTheRuleSummary) {
    const std::vector<std::pair<RuleSummary, std::string>> cases = {
        {kNone, "Queued 3 item(s) for Main."},
        {kSingle, "Queued 3 item(s) for Main using rule notes."},
        {kMultiple, "Queued 3 item(s) for Main using multiple rules."},
    };
    for (const auto& [rule, body] : cases) {
        const ToastContent toast = queued_toast(EnqueueSummary{"b-1", "Main", rule, 3}, "en");
        EXPECT_EQ(toast, (ToastContent{"Pelmarin", body, "Batch b-1"}));
    }
}

TEST(ExplorerImport, FinishToastAndExitCodeFollowTheCounts) {
    struct Case {
        BatchCounts counts;
        RuleSummary rule;
        std::string body;
        std::string detail;
        int exit_code;
    };
    // The counts read imported, failed, duplicate: {1, 0, 2} gives "Imported 1" and "2 duplicate
    // skipped". Any failure switches to the failure texts. The code is then 6 if something else
    // was imported or a duplicate, as in {0, 1, 1}, and 1 if all failed, as in {0, 2, 0}.
    const std::vector<Case> cases = {
        {{2, 0, 0}, kNone, "Imported 2 file(s) into mixed.", "No duplicates skipped.", 0},
        {{1, 0, 2}, kSingle, "Imported 1 file(s) into mixed using rule notes.", "2 duplicate skipped.", 0},
        {{0, 0, 1}, kMultiple, "Imported 0 file(s) into mixed using multiple rules.", "1 duplicate skipped.", 0},
        {{1, 1, 0}, kNone, "Import finished with 1 failure(s).", "Run: pelmarin jobs retry b-9", 6},
        {{0, 1, 1}, kSingle, "Import finished with 1 failure(s) after rule notes.", "Run: pelmarin jobs retry b-9", 6},
        {{0, 2, 0}, kMultiple, "Import finished with 2 failure(s) after multiple rules.",
         "Run: pelmarin jobs retry b-9", 1},
    };
    for (const Case& c : cases) {
        const ToastContent toast = finish_toast(c.counts, c.rule, "mixed", "b-9", "en");
        EXPECT_EQ(toast, (ToastContent{"Pelmarin", c.body, c.detail})) << c.body;
        EXPECT_EQ(explorer_import_exit_code(c.counts), c.exit_code) << c.body;
    }
}

TEST(ExplorerImport, ReplacementsRunInOrderCountTargetRule) {
    // A target name that holds "{rule}" is itself filled in the one-rule text.
    const ToastContent toast = queued_toast(EnqueueSummary{"b", "T{rule}", kSingle, 1}, "en");
    // The target is filled in before the rule, so the {rule} it brings along is replaced as well.
    EXPECT_EQ(toast.body, "Queued 1 item(s) for Tnotes using rule notes.");
}

}  // namespace
}  // namespace pelmarin
