/*
 * Runs the `vault stats` and `vault audit` subcommands on a fresh app folder in each test and
 * compares exit codes, stdout and stderr with fixed expectations. A test first shapes the state
 * through the fixture's `app`: it adds queue items, edits the config, changes files in the vault
 * or alters the schema. It then runs the command and reads the result. Fixing audits change the
 * manifest, so the later runs in those tests depend on the earlier ones and their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/command_test_support.hpp"
#include "cli/vault_format.hpp"

namespace pelmarin::testing {
namespace {

class VaultCommand : public ::testing::Test {
protected:
    // The path is spliced into the expected JSON without escaping, so it must hold no quote,
    // backslash or control character.
    std::string vault_text() const { return app.vault().string(); }
    AppFolder app;
};

TEST_F(VaultCommand, StatsOfAnEmptyTarget) {
    platform::ProcessOutput run = app.run({"vault", "stats"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Target: default (default)\n"
              "  Path:          " + vault_text() + "\n"
              "  Files imported: 0\n"
              "  Storage used:  0 B\n"
              "  Duplicates:    0%  (0 skipped)\n"
              "  Failed:        0\n"
              "  Last import:   -\n"
              "\n");

    run = app.run({"vault", "stats", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Compared as raw text because parsing would hide the key order, the indentation and the
    // difference between `0.0` and `0`. A target without imports gives null here, where the text
    // report prints "-".
    EXPECT_EQ(run.out,
              "[\n"
              "  {\n"
              "    \"target_id\": \"default\",\n"
              "    \"name\": \"default\",\n"
              "    \"root_path\": \"" + vault_text() + "\",\n"
              "    \"is_default\": true,\n"
              "    \"files_imported\": 0,\n"
              "    \"storage_bytes\": 0,\n"
              "    \"duplicate_count\": 0,\n"
              "    \"duplicate_percent\": 0.0,\n"
              "    \"failed_count\": 0,\n"
              "    \"last_import_at\": null\n"
              "  }\n"
              "]\n");
}

TEST_F(VaultCommand, StatsOfAnImportedTarget) {
    const std::string batch = app.add_batch("success");
    std::string last_event;
    for (int i = 0; i < 7; ++i) {
        // Sizes and letters both differ, so no two files share a hash and each one counts as an
        // import of its own.
        const QueueItem item =
            app.add_stored_item(batch, app.vault() / ("f" + std::to_string(i)), std::string(300 * (i + 1), 'a' + i));
        // The maximum is taken on text, which follows time order only while the formatted stamps
        // share one offset and layout. The empty start value sorts before them all.
        last_event = std::max(last_event, format_rfc3339(app.events("item", item.item_id).back().created_at));
    }
    // Failed items stay out of the percentage: counting them would give 1 of 10, or 10%, instead
    // of 1 of 8.
    app.add_item(batch, "duplicate");
    app.add_item(batch, "failed");
    app.add_item(batch, "failed");

    platform::ProcessOutput run = app.run({"vault", "stats"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // 300 + 600 + ... + 2100 bytes = 8400 bytes; one duplicate against seven imports is 12.5%.
    EXPECT_EQ(run.out,
              "Target: default (default)\n"
              "  Path:          " + vault_text() + "\n"
              "  Files imported: 7\n"
              "  Storage used:  8.2 KB\n"
              "  Duplicates:    12%  (1 skipped)\n"
              "  Failed:        2\n"
              "  Last import:   " + cli::last_import_text(last_event) + "\n"
              "\n");

    run = app.run({"vault", "stats", "--json"});
    const nlohmann::json parsed = nlohmann::json::parse(run.out);
    // Must stop the test on failure, since indexing a const JSON array past its end is undefined.
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["storage_bytes"], 8400);
    EXPECT_EQ(parsed[0]["duplicate_percent"], 12.5);
    EXPECT_EQ(parsed[0]["last_import_at"], last_event);
}

TEST_F(VaultCommand, NoActiveTargetAndArchivedTargetByName) {
    // Both entries are archived, which leaves no active target, while "default" stays first in the
    // list.
    app.edit_config([](AppConfig& config) {
        config.targets.front().status = "archived";
        Target other;
        other.target_id = other.name = "other";
        other.root_path = "/nowhere/other";
        other.status = "archived";
        config.targets.push_back(other);
    });
    EXPECT_EQ(app.run({"vault", "stats"}).out, "No active targets configured.\n");
    EXPECT_EQ(app.run({"vault", "stats", "--json"}).out, "[]\n");
    EXPECT_EQ(app.run({"vault", "audit"}).out, "No active targets configured.\n");
    // Unlike stats, which prints an empty array, audit gives the plain sentence even with
    // `--json`, so this output does not parse as JSON.
    EXPECT_EQ(app.run({"vault", "audit", "--json"}).out, "No active targets configured.\n");

    // A target named on the command line is reported whatever its status; is_default looks
    // only at the first entry's id.
    platform::ProcessOutput run = app.run({"vault", "stats", "--target", "other"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Target: other");
    run = app.run({"vault", "stats", "--target", "default"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Target: default (default)");

    run = app.run({"vault", "audit", "--target", "nosuch"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err, "ERROR [4]: target not configured: nosuch\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(VaultCommand, AuditReportsAndFixesTheManifest) {
    const std::string batch = app.add_batch("success");
    // The `pelmarin_` field in the frontmatter keeps this file out of the malformed list.
    const QueueItem kept = app.add_stored_item(batch, app.vault() / "kept.md",
                                               "---\npelmarin_source: \"x\"\n---\nbody\n");
    const QueueItem lost = app.add_stored_item(batch, app.vault() / "lost.txt", "lost");
    // Only the file goes; its manifest record stays and becomes the missing entry.
    fs::remove(app.vault() / "lost.txt");
    // Written straight to disk, so no manifest record exists for it.
    write_file(app.vault() / "stray.md", "no frontmatter here");
    (void)kept;

    platform::ProcessOutput run = app.run({"vault", "audit", "--fix"});
    const std::string stray = (app.vault() / "stray.md").string();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The stray file counts twice, as an orphan and as malformed, which with the lost file makes 3
    // issues. The report lists what was found before the fix, so the cleaned record still appears.
    EXPECT_EQ(run.out,
              "Target: default — 3 issue(s)\n"
              "Orphan files (in vault, not in manifest): 1\n"
              "  " + stray + "\n"
              "Missing files (in manifest, file deleted): 1\n"
              "  lost.txt (" + lost.stored_path.value() + ")\n"
              "Malformed frontmatter (missing pelmarin_ fields): 1\n"
              "  " + stray + "\n"
              "Fixed: 1 missing cleaned, 0 duplicates resolved\n"
              "\n");
    EXPECT_EQ(app.manifest_count(), 1);
    EXPECT_TRUE(fs::exists(app.vault() / "stray.md"));  // the fix never touches files

    // Depends on the run above: the missing record is already gone, while the orphan remains.
    run = app.run({"vault", "audit", "--fix", "--json"});
    EXPECT_EQ(run.exit_code, 0);
    const nlohmann::json parsed = nlohmann::json::parse(run.out);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["target_name"], "default");
    EXPECT_EQ(parsed[0]["missing_files"].size(), 0u);
    EXPECT_EQ(parsed[0]["orphan_files"].size(), 1u);
}

TEST_F(VaultCommand, AuditOfACleanTargetRunsNoFix) {
    const platform::ProcessOutput run = app.run({"vault", "audit", "--fix"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // With nothing found, `--fix` adds no "Fixed:" line.
    EXPECT_EQ(run.out, "Target: default — 0 issue(s)\nNo issues found.\n\n");
}

TEST_F(VaultCommand, AuditCountsDuplicateGroupsOnceInTheHeader) {
    SqliteConnection conn = app.connect();
    // Has to come before the items are added, so that three records with the same hash can stand
    // in one target.
    ASSERT_TRUE(conn.execute("DROP INDEX idx_manifest_target_hash").ok());
    const std::string batch = app.add_batch("success");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) app.add_stored_item(batch, app.vault() / name, "same");

    platform::ProcessOutput run = app.run({"vault", "audit"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Three records form one group and so one issue, though two are extra. The files lack
    // frontmatter too, but as .txt files they add no malformed entry.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Target: default — 1 issue(s)");
    // The match ends at the arrow, leaving the stored path after it unchecked.
    EXPECT_NE(run.out.find("Duplicate records (same SHA-256): 2 extra\n  SHA-256: " + sha256_text("same") +
                           " (3 records)\n    a.txt → "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Fixed:"), std::string::npos);

    run = app.run({"vault", "audit", "--fix"});
    // One record of the three is kept, so 3 - 1 = 2 are resolved; which one is not checked.
    EXPECT_NE(run.out.find("Fixed: 0 missing cleaned, 2 duplicates resolved\n"), std::string::npos) << run.out;
    EXPECT_EQ(app.manifest_count(), 1);
    // The copies of the dropped records stay on disk and now show as orphans.
    run = app.run({"vault", "audit"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Target: default — 2 issue(s)");
    EXPECT_EQ(run.out.find("Duplicate records"), std::string::npos);
}

}  // namespace
}  // namespace pelmarin::testing
