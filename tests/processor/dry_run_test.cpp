/*
 * Checks that a dry run predicts what an import then does while leaving the tables and the vault
 * as they were. Tests built on the fixture set the configuration, write input files and ask for a
 * plan; several compare state() before and after it, and some then queue the same paths and drain
 * them, to hold the stored paths or errors against the planned rows. Later tests check that rows
 * written one at a time give the same text as a finished plan. Setup that touches the vault or the
 * tables must precede the first state() call, or it counts as a change.
 */
#include "processor/dry_run/dry_run.hpp"

#include <gtest/gtest.h>

#include "support/import_fixture.hpp"
#include "support/log_capture.hpp"

namespace pelmarin {
namespace {

using testing::ImportFixture;
using testing::write_file;

// Adds planning and a before-and-after picture to the import fixture, so the plan and the import
// it is compared with run on the same configuration, database and folders.
class DryRun : public ImportFixture {
protected:
    // Takes the paths first, unlike plan_dry_run, so that a test can leave out the target,
    // template and tags it does not care about. Changes to the configuration must be made before
    // the call, because context() is fetched here each time.
    Result<std::vector<DryRunRow>> plan(const std::vector<std::filesystem::path>& paths,
                                        const std::optional<std::string>& target = std::nullopt,
                                        const std::optional<std::string>& tmpl = std::nullopt,
                                        const std::vector<std::string>& tags = {}) {
        return plan_dry_run(context(), target, tmpl, tags, paths);
    }

    // Row counts of every table and the target folder's files.
    std::pair<std::vector<int64_t>, std::map<std::string, std::string>> state() {
        // The counts have no table names attached, so two results compare correctly because the
        // tables are read in the same order on each call.
        std::vector<int64_t> counts;
        for (const auto* table : {"batches", "items", "events", "manifest_records"}) counts.push_back(count_rows(table));
        return {counts, snapshot(dir / "vault")};
    }
};

TEST_F(DryRun, PlansTheDestinationsTheImportThenUses) {
    // The plan has to honour the target's default subfolder: the expected report path below lies
    // in vault/inbox, not in vault.
    config.targets[0].default_subfolder = "inbox";
    // Occupies the name in the vault with other content, so the incoming report.pdf has to be
    // planned as report-1.pdf. A plan that ignored existing files would answer report.pdf.
    write_file(dir / "vault/inbox/report.pdf", "taken");
    write_file(dir / "in/report.pdf", "new report");
    write_file(dir / "in/notes/a.md", "a");
    write_file(dir / "in/README", "r");
    // Taken after the occupying file is written, since that file is part of the starting state.
    const auto before = state();

    auto rows = plan({dir / "in"});
    ASSERT_TRUE(rows.ok()) << rows.error().full_message();
    EXPECT_EQ(state(), before);
    // Keyed by source path, so the comparison with the import does not depend on the order of the
    // rows.
    std::map<std::string, std::string> planned;
    for (const auto& row : *rows) {
        EXPECT_EQ(row.action, DryRunAction::Copy);
        EXPECT_EQ(row.target, "Main");
        // A row without a destination becomes an empty string, which fails the comparison with the
        // stored path instead of dereferencing an empty optional.
        planned[row.source] = row.destination.value_or("");
    }
    // Two rows for one source would collapse into one entry, so the size also shows that the three
    // files are distinct. It is an assertion because the at() calls below throw on a missing key.
    ASSERT_EQ(planned.size(), 3u);
    EXPECT_EQ(planned.at((dir / "in/report.pdf").string()), (dir / "vault/inbox/report-1.pdf").string());

    // The import starts from the vault the plan saw, which the state() check has just confirmed.
    // Had the plan created report-1.pdf, the import would meet a second taken name.
    const auto batch_id = enqueue(expand_sorted(dir / "in"));
    drain();
    for (const auto& item : items(batch_id)) {
        ASSERT_EQ(item.status, "success");
        EXPECT_EQ(item.stored_path, planned.at(item.source_path));
    }
}

TEST_F(DryRun, SkipsLinksOversizedFilesAndRecordedContent) {
    // With a limit of zero, the 9 bytes of big.pdf are too many while the 0 bytes of empty.md
    // still pass, so one setting gives both an oversized file and an importable one.
    config.import.max_file_size_mb = 0;
    write_file(dir / "in/empty.md", "");
    write_file(dir / "in/big.pdf", "not empty");
    // A link named here that leads to neither a file nor a folder is the one link skipped.
    std::filesystem::create_symlink(dir / "gone", dir / "link");
    // This link leads to a real file, so its absence from the folder's plan comes from its being a
    // link and not from a broken destination.
    std::filesystem::create_symlink(dir / "in/empty.md", dir / "in/inner-link.md");

    // The empty file is already recorded, even though its stored copy is gone.
    const auto first = enqueue({dir / "in/empty.md"});
    // The item has to be imported before planning, because the duplicate answer for empty.md rests
    // on that finished import.
    drain();
    std::filesystem::remove(*only_item(first).stored_path);
    // The removal above changes the vault, so the picture is taken after it.
    const auto before = state();

    auto rows = plan({dir / "link", dir / "in/big.pdf", dir / "in/empty.md"});
    ASSERT_TRUE(rows.ok()) << rows.error().full_message();
    ASSERT_EQ(rows->size(), 3u);
    // Compares the entire row: a skipped link carries no target, rule or destination, because it
    // is turned away before any of them matter.
    EXPECT_EQ((*rows)[0], new_dry_run_row(dir / "link", std::nullopt, std::nullopt, std::nullopt,
                                          DryRunAction::SkipSymlink, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ((*rows)[1].action, DryRunAction::SkipSizeLimit);
    // A duplicate row still names its target, while its destination stays empty as nothing would
    // be copied.
    EXPECT_EQ((*rows)[2].action, DryRunAction::SkipDuplicate);
    EXPECT_EQ((*rows)[2].target, "Main");
    EXPECT_FALSE((*rows)[2].destination.has_value());
    EXPECT_EQ(state(), before);

    // Links inside a folder give no row at all.
    auto folder = plan({dir / "in"});
    ASSERT_TRUE(folder.ok());
    // The two rows are big.pdf and empty.md; inner-link.md would have been the third.
    EXPECT_EQ(folder->size(), 2u);

    std::ostringstream table;
    print_dry_run_table(*rows, "en", table);
    // Columns are separated by tabs and an absent value prints as a dash, so each line keeps five
    // columns whatever the row lacks.
    EXPECT_EQ(table.str(), "Source Path\tTarget\tRule\tDestination\tAction\n" + (dir / "link").string() +
                               "\t-\t-\t-\tskip-symlink\n" + (dir / "in/big.pdf").string() +
                               "\t-\t-\t-\tskip-size-limit\n" + (dir / "in/empty.md").string() +
                               "\tMain\t-\t-\tskip-duplicate\n");
}

// The import fails only the item whose own name the vault cannot hold (here a destination longer
// than the system takes), so the plan passes over that file with one warning and plans the rest.
TEST_F(DryRun, AFileWhoseNameTheVaultCannotHoldIsPassedOverWithAWarning) {
    // A vault root deep enough that a long name below it exceeds the path limit.
    std::filesystem::path root = dir / "vault";
    while (root.native().size() < 3900) root /= std::string(200, 'v');
    config.targets[0].root_path = root;
    // The name is 243 bytes, short enough for a file name on common Linux file systems, so the
    // source can be created. Below the vault root it comes to at least 3900 + 1 + 243 = 4144
    // bytes, beyond the 4096 Linux allows for a path.
    const std::string long_name = std::string(240, 'n') + ".md";
    write_file(dir / "in" / long_name, "long");
    write_file(dir / "in/short.md", "short");
    const auto before = state();

    // Starts as an error, so the check after the capture fails if the lambda never assigns a plan.
    Result<std::vector<DryRunRow>> rows = ErrorChain::message("not planned");
    const std::string log = testing::capture_logs([&] { rows = plan({dir / "in"}); });
    ASSERT_TRUE(rows.ok()) << rows.error().full_message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().source, (dir / "in/short.md").string());
    EXPECT_EQ(rows->front().destination, (root / "short.md").string());
    const std::string line =
        " WARN pelmarin::cli: invalid destination path: " + (root / long_name).string() + "\n";
    // The message must close the log, while whatever stands before the level is left open.
    EXPECT_TRUE(log.ends_with(line)) << log;
    // The first and last match being the same position means one warning; the check above already
    // rules out none.
    EXPECT_EQ(log.find("WARN"), log.rfind("WARN")) << log;
    EXPECT_EQ(state(), before);

    // The import stores the rest and fails that item with the same words.
    const auto batch_id = enqueue(expand_sorted(dir / "in"));
    drain();
    // Items are told apart by source name, so the test holds whichever of the two is imported
    // first.
    for (const auto& item : items(batch_id)) {
        if (item.source_name == long_name) {
            EXPECT_EQ(item.status, "failed");
            EXPECT_EQ(item.error_message, "invalid destination path: " + (root / long_name).string());
        } else {
            EXPECT_EQ(item.status, "success");
        }
    }
}

// Rows are planned independently: the two files have different content but one name, and both are
// given vault/same.txt because nothing exists there yet. The folder yields two rows and naming
// in/a/same.txt again yields a third, so a path given twice is planned twice.
TEST_F(DryRun, NothingIsReservedBetweenRows) {
    write_file(dir / "in/a/same.txt", "one");
    write_file(dir / "in/b/same.txt", "two");
    auto rows = plan({dir / "in", dir / "in/a/same.txt"});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    for (const auto& row : *rows) EXPECT_EQ(row.destination, (dir / "vault/same.txt").string());
}

TEST_F(DryRun, TemplatesAreRenderedWithTheDryRunBatch) {
    TemplateConfig tmpl;
    tmpl.name = "notes";
    // No batch exists during a dry run, so the placeholder renders as the fixed text dry-run, both
    // in the subfolder and in the frontmatter value below.
    tmpl.subfolder = "{{batch_id}}";
    tmpl.frontmatter.emplace("batch", TomlValue("{{batch_id}}"));
    // A date without time or offset, which the JSON must show as 2024-01-02 with nothing appended.
    tmpl.frontmatter.emplace("when", TomlValue(TomlDateTime{TomlDate{2024, 1, 2}, std::nullopt, std::nullopt}));
    tmpl.frontmatter.emplace("n", TomlValue(int64_t{3}));
    config.templates.push_back(tmpl);
    write_file(dir / "in/a.md", "a");

    auto rows = plan({dir / "in/a.md"}, std::nullopt, std::string("notes"), {"x"});
    ASSERT_TRUE(rows.ok()) << rows.error().full_message();
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = rows->front();
    EXPECT_EQ(row.template_name, "notes");
    EXPECT_EQ(row.matched_rule_template, "notes");
    EXPECT_EQ(row.rendered_subfolder, "dry-run");
    EXPECT_EQ(row.destination, (dir / "vault/dry-run/a.md").string());

    const auto json = dry_run_row_json(row);
    std::vector<std::string> keys;
    // Collected in iteration order and compared as a list, so the order of the keys is checked
    // along with their presence.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "target", "matched_rule_template", "destination", "action",
                                              "template", "rendered_subfolder", "frontmatter_preview"}));
    // The tag x given to the plan appears here as a tags list beside the template's own three
    // fields.
    EXPECT_EQ(json["frontmatter_preview"].dump(),
              R"({"batch":"dry-run","n":3,"tags":["x"],"when":{"$__toml_private_datetime":"2024-01-02"}})");
    EXPECT_EQ(json["action"], "copy");

    auto bare = plan({dir / "in/a.md"});
    ASSERT_TRUE(bare.ok());
    // No route template here, but the first configured template still applies when no rule matches.
    EXPECT_FALSE(dry_run_row_json(bare->front()).contains("matched_rule_template"));
}

// The preview is what the import writes: a note's own frontmatter keeps its values (so a template
// field of that name is left out), and the provenance keys are never the template's.
TEST_F(DryRun, FrontmatterPreviewLeavesOutWhatTheNoteKeeps) {
    TemplateConfig tmpl;
    tmpl.name = "notes";
    tmpl.frontmatter.emplace("type", TomlValue("template"));
    tmpl.frontmatter.emplace("status", TomlValue("new"));
    // A template field that uses a provenance name. It may show in the preview only where no
    // provenance is written, as the off.md and doc.pdf cases expect.
    tmpl.frontmatter.emplace("pelmarin_source", TomlValue("forged"));
    config.templates.push_back(tmpl);
    struct Case {
        std::string name, content;
        bool inject;
        std::vector<std::string> keys;
    };
    // In own.md the quoted "status" counts as the same key as the template's status, so both
    // template fields drop out and tags remains. With injection off, or for a file that is not
    // Markdown, the note's block is not consulted and all template fields stay.
    const std::vector<Case> cases = {
        {"own.md", "---\ntype: mine\n\"status\": kept\n---\nbody", true, {"tags"}},
        {"plain.md", "no block", true, {"status", "tags", "type"}},
        {"earlier.md", "---\npelmarin_source: old\ntype: mine\n---\n", true, {"status", "tags"}},
        {"off.md", "---\ntype: mine\n---\n", false, {"pelmarin_source", "status", "tags", "type"}},
        {"doc.pdf", "---\ntype: mine\n---\n", true, {"pelmarin_source", "status", "tags", "type"}},
    };
    for (const auto& c : cases) {
        config.import.inject_frontmatter = c.inject;
        write_file(dir / "in" / c.name, c.content);
        auto rows = plan({dir / "in" / c.name}, std::nullopt, std::string("notes"), {"x"});
        ASSERT_TRUE(rows.ok()) << rows.error().full_message();
        // Stops the test before the loop below dereferences an empty preview.
        ASSERT_TRUE(rows->front().frontmatter_preview) << c.name;
        std::vector<std::string> keys;
        for (const auto& [key, value] : *rows->front().frontmatter_preview) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.name;
    }

    // The import agrees: the note keeps its own type, written once.
    config.import.inject_frontmatter = true;
    const auto batch_id = enqueue({dir / "in/own.md"}, QueueOptions{.template_name = "notes"});
    drain();
    const auto stored = items(batch_id).at(0).stored_path;
    ASSERT_TRUE(stored);
    const std::string note = testing::read_file(*stored);
    EXPECT_NE(note.find("type: mine\n"), std::string::npos) << note;
    // The word is the value of the template's type field, so finding none shows that no second
    // type line was written.
    EXPECT_EQ(note.find("template"), std::string::npos) << note;
    // The note spells this key with quotes, so its own line has a quote before the colon and does
    // not match. A match would be the template's line.
    EXPECT_EQ(note.find("status: "), std::string::npos) << note;
}

TEST_F(DryRun, RowWithoutTemplateHasOnlyTheFixedKeys) {
    write_file(dir / "in/a.pdf", "a");
    auto rows = plan({dir / "in/a.pdf"});
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(dry_run_plan_json(*rows).dump(),
              "[{\"source\":\"" + (dir / "in/a.pdf").string() + "\",\"target\":\"Main\",\"destination\":\"" +
                  (dir / "vault/a.pdf").string() + "\",\"action\":\"copy\"}]");
    const auto json = dry_run_row_json(rows->front());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "target", "destination", "action"}));

    // Target and destination are written as null when absent, whereas the rule and template keys
    // are left out altogether.
    const auto skip = dry_run_row_json(new_dry_run_row("x", std::nullopt, std::nullopt, std::nullopt,
                                                       DryRunAction::SkipSizeLimit, std::nullopt, std::nullopt,
                                                       std::nullopt));
    EXPECT_EQ(skip.dump(), R"({"source":"x","target":null,"destination":null,"action":"skip-size-limit"})");
}

TEST_F(DryRun, FailuresEndThePlan) {
    write_file(dir / "in/a.md", "a");
    // The folder holds a subfolder but no file, so the search has something to descend into and
    // still finds nothing to import.
    std::filesystem::create_directories(dir / "in-empty/sub");
    // This setting stays in force for all the cases, yet the unknown target and template report
    // their own errors, so both are looked up before the subfolder is checked.
    config.targets[0].default_subfolder = "../out";
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::optional<std::string> target, tmpl;
        std::string message;  // prefix of the whole chain
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, "no input paths provided"},
        {{dir / "in-empty"}, std::nullopt, std::nullopt, "no importable files found"},
        {{dir / "missing"}, std::nullopt, std::nullopt, "failed to inspect " + (dir / "missing").string() + ": "},
        {{dir / "in/a.md"}, std::string("nope"), std::nullopt, "target not configured: nope"},
        {{dir / "in/a.md"}, std::nullopt, std::string("nope"), "template not found: nope"},
        {{dir / "in/a.md"}, std::nullopt, std::nullopt, "subfolder escapes target root: ../out"},
    };
    const auto before = state();
    for (const auto& c : cases) {
        auto rows = plan(c.paths, c.target, c.tmpl);
        ASSERT_FALSE(rows.ok()) << c.message;
        // A prefix is enough because the failed inspection continues with text from the system.
        EXPECT_TRUE(rows.error().full_message().starts_with(c.message)) << rows.error().full_message();
    }
    EXPECT_EQ(state(), before);
    // The place ../out leads to from the vault; the refused plan must not have created it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// Printed as each row is planned, a plan reads byte for byte as the whole plan printed at once
// (the table after every row is known; the JSON array dumped in one piece), in both forms.
TEST_F(DryRun, RowsPrintedAsPlannedReadAsTheWholePlan) {
    TemplateConfig tmpl;
    tmpl.name = "notes";
    tmpl.subfolder = "{{batch_id}}";
    tmpl.frontmatter.emplace("tags", TomlValue(TomlArray{TomlValue("a")}));
    // A line break inside a value has to be escaped in JSON, so it must not upset the layout in
    // either way of printing.
    tmpl.frontmatter.emplace("line", TomlValue("two\nlines"));
    config.templates.push_back(tmpl);
    write_file(dir / "in/note.md", "# A note\n");
    // The tab in this name is also the table's column separator, so both ways of printing the
    // table have to treat it alike.
    write_file(dir / "in/sub/tab\tname.txt", "tab");
    write_file(dir / "other/recorded.txt", "recorded");
    std::filesystem::create_symlink(dir / "gone", dir / "link");
    // Importing this file first makes its row a duplicate, which puts a skipped row among the
    // copied ones.
    enqueue({dir / "other/recorded.txt"});
    drain();

    // The last plan has five rows: two files from the folder, the link, the recorded file, and
    // note.md a second time. Together the plans cover a lone copied row, a lone skipped row and a
    // mixture.
    const std::vector<std::vector<std::filesystem::path>> plans = {
        {dir / "in/note.md"},
        {dir / "link"},
        {dir / "in", dir / "link", dir / "other/recorded.txt", dir / "in/note.md"},
    };
    for (const auto& paths : plans) {
        std::vector<DryRunRow> rows;
        std::ostringstream table_streamed, json_streamed;
        DryRunTableWriter table(std::string("zh"), table_streamed);
        DryRunJsonWriter json(json_streamed);
        const auto planned = plan_dry_run_rows(context(), std::nullopt, std::nullopt, {}, paths, [&](DryRunRow row) {
            table.write(row);
            json.write(row);
            // Both writers use the row before it is moved into the list; moving it first would
            // leave them an emptied one.
            rows.push_back(std::move(row));
            return Status{};
        });
        ASSERT_TRUE(planned.ok()) << planned.error().full_message();
        // A writer fed row by row cannot tell which row is the last, so the end of the array has
        // to be asked for before the text is compared.
        json.finish();
        // Without any rows the comparisons below would say little about streaming.
        ASSERT_FALSE(rows.empty());

        std::ostringstream table_whole;
        print_dry_run_table(rows, "zh", table_whole);
        EXPECT_EQ(table_streamed.str(), table_whole.str()) << paths.size() << " paths";
        EXPECT_EQ(json_streamed.str(), dry_run_plan_json(rows).dump(2) + "\n") << paths.size() << " paths";
    }

    // A plan that ends before its first row prints nothing at all.
    std::ostringstream nothing;
    // Creating the writer must not print the header: the folder is empty, the callback never runs,
    // and the stream has to stay empty.
    DryRunTableWriter table("en", nothing);
    std::filesystem::create_directories(dir / "empty");
    EXPECT_FALSE(plan_dry_run_rows(context(), std::nullopt, std::nullopt, {}, {dir / "empty"}, [&](DryRunRow row) {
                     table.write(row);
                     return Status{};
                 }).ok());
    EXPECT_EQ(nothing.str(), "");
}

// Printed row by row, the plan reads exactly as the whole array pretty-printed at once.
TEST(DryRunJson, PrintedRowByRowAsTheWholeArray) {
    TomlTable preview;
    preview.emplace("tags", TomlValue(TomlArray{TomlValue("a"), TomlValue("b")}));
    preview.emplace("nested", TomlValue(TomlTable{{"line", TomlValue("two\nlines")}}));
    // Empty containers are printed closed up on one line even in indented JSON, a form the
    // row-by-row printer must reproduce too.
    preview.emplace("empty", TomlValue(TomlArray{}));
    const DryRunRow full = new_dry_run_row("/in/a.md", std::string("Main"), std::string("notes"),
                                           std::filesystem::path("/vault/a.md"), DryRunAction::Copy,
                                           std::string("notes"), std::string("sub"), preview);
    const DryRunRow skip = new_dry_run_row("/in/b", std::nullopt, std::nullopt, std::nullopt,
                                           DryRunAction::SkipSymlink, std::nullopt, std::nullopt, std::nullopt);
    // No rows, one row and three rows cover the empty array, an array without separators and one
    // with separators between unlike rows.
    const std::vector<std::vector<DryRunRow>> plans = {{}, {skip}, {full, skip, full}};
    for (const auto& rows : plans) {
        std::ostringstream out;
        print_dry_run_json(rows, out);
        EXPECT_EQ(out.str(), dry_run_plan_json(rows).dump(2) + "\n") << rows.size() << " rows";
    }
}

}  // namespace
}  // namespace pelmarin
