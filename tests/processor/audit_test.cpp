/*
 * Runs imports into a temporary vault, damages the files or the manifest behind the importer's
 * back, and checks what the audit reports and what the fix changes. The audit compares manifest
 * records with the files on disk; the fix then works from that report and touches records, not
 * files. The fixture tests follow the order enqueue, drain, damage, audit, since records and
 * stored copies exist only after the queue is drained. The last two tests need no import: they pin
 * the report's JSON form and the rule for malformed notes.
 */
#include "processor/audit/audit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/import_fixture.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

using testing::ImportFixture;
using testing::write_file;

// Wraps the audit and fix calls for the tests below. Each call opens its own connection, so it
// sees what earlier statements in the test have left in the database.
class VaultAudit : public ImportFixture {
protected:
    AuditReport audit() {
        auto conn = connect();
        auto report = audit_target(conn, config.targets[0]);
        EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error().full_message());
        auto r = std::move(report).value();
        // Both path lists are sorted so that tests can compare them whole, whatever order the
        // audit found the files in.
        std::sort(r.orphan_files.begin(), r.orphan_files.end());
        std::sort(r.malformed_frontmatter.begin(), r.malformed_frontmatter.end());
        return r;
    }
    AuditFixCounts fix(const AuditReport& report) {
        auto conn = connect();
        return fix_audit_findings(conn, report);
    }
    // Gives the text form of a path in the vault, because the report holds its paths as strings.
    std::string vault(const std::string& rel) { return (dir / "vault" / rel).string(); }
};

// Builds one vault with every kind of finding at once, so it also shows that they don't disturb
// each other: bad.md is both an orphan and malformed, while the imported kept.md appears in
// neither list.
TEST_F(VaultAudit, FindsOrphansMissingFilesMalformedNotesAndDuplicates) {
    write_file(dir / "in/kept.md", "kept");
    write_file(dir / "in/lost.pdf", "lost");
    write_file(dir / "in/twin.pdf", "twin");
    const auto batch_id = enqueue(expand_sorted(dir / "in"));
    drain();
    std::map<std::string, QueueItem> by_name;
    for (const auto& item : items(batch_id)) by_name[item.source_name] = item;
    // Only the file goes; its manifest record stays, which is what makes it a missing file.
    std::filesystem::remove(*by_name.at("lost.pdf").stored_path);
    write_file(dir / "vault/.obsidian/app.json", "{}");
    write_file(dir / "vault/user.md", "no frontmatter");
    // The upper-case extension still counts as markdown, and frontmatter without a pelmarin key
    // makes the note malformed.
    write_file(dir / "vault/sub/UPPER.MD", "---\ntitle: x\n---\n");
    // This note is an orphan but not malformed: it opens with "---", and the key is accepted even
    // though it stands in the middle of a line.
    write_file(dir / "vault/body-only.md", "---\nsee pelmarin_sha256: in the body\n");
    // A name that is only ".md" has no extension to std::filesystem, so the file is an orphan but
    // isn't judged as a note.
    write_file(dir / "vault/.md", "not markdown by extension");
    // The byte 0xFF can't occur in UTF-8, so the note is malformed although it has the key.
    write_file(dir / "vault/bad.md", "---\npelmarin_source: \xff\n");
    // The link is expected in neither list, even though it ends in .md and has no record.
    std::filesystem::create_symlink(dir / "in/kept.md", dir / "vault/link.md");

    // Without the unique index two records of one content can exist.
    {
        auto conn = connect();
        ASSERT_TRUE(conn.execute("DROP INDEX idx_manifest_target_hash").ok());
        const auto twin = by_name.at("twin.pdf");
        // The copy differs from the twin's record only in its record_id. The SELECT fills columns
        // by position, so its order must follow the table's.
        ASSERT_TRUE(conn.execute("INSERT INTO manifest_records SELECT 'zzzz-last', item_id, target_id, source_path, "
                                 "stored_path, source_name, file_ext, source_size, sha256, created_at FROM "
                                 "manifest_records WHERE item_id = '" + twin.item_id + "'")
                        .ok());
    }
    // Taken before the audit, so that the comparison after the fix covers both steps.
    const auto files_before = snapshot(dir / "vault");

    const auto report = audit();
    EXPECT_EQ(report.target_name, "Main");
    EXPECT_EQ(report.orphan_files,
              (std::vector<std::string>{vault(".md"), vault(".obsidian/app.json"), vault("bad.md"),
                                        vault("body-only.md"), vault("sub/UPPER.MD"), vault("user.md")}));
    ASSERT_EQ(report.missing_files.size(), 1u);
    EXPECT_EQ(report.missing_files[0].stored_path, *by_name.at("lost.pdf").stored_path);
    EXPECT_EQ(report.missing_files[0].source_name, "lost.pdf");
    EXPECT_EQ(report.malformed_frontmatter,
              (std::vector<std::string>{vault("bad.md"), vault("sub/UPPER.MD"), vault("user.md")}));
    ASSERT_EQ(report.duplicate_records.size(), 1u);
    EXPECT_EQ(report.duplicate_records[0].sha256, *by_name.at("twin.pdf").sha256);
    EXPECT_EQ(report.duplicate_records[0].records.size(), 2u);

    const auto counts = fix(report);
    // One record of a missing file and one surplus duplicate are removed. Four records, for kept,
    // lost, twin and the twin's copy, thus become the two counted below.
    EXPECT_EQ(counts, (AuditFixCounts{1, 1}));
    EXPECT_EQ(query_text("SELECT record_id FROM manifest_records WHERE item_id = '" +
                         by_name.at("twin.pdf").item_id + "'"),
              "zzzz-last");
    EXPECT_EQ(count_rows("manifest_records"), 2);
    EXPECT_EQ(snapshot(dir / "vault"), files_before);

    // Applying the same, now outdated report again must find nothing left to delete and must count
    // nothing.
    EXPECT_EQ(fix(report), (AuditFixCounts{0, 0}));
    const auto after = audit();
    // Orphans and malformed notes are only reported; the fix leaves them for the user, so a second
    // audit lists them again.
    EXPECT_EQ(after.orphan_files, report.orphan_files);
    EXPECT_EQ(after.malformed_frontmatter, report.malformed_frontmatter);
    EXPECT_TRUE(after.missing_files.empty());
    EXPECT_TRUE(after.duplicate_records.empty());
}

// A vault folder that has vanished is not an error: the audit still succeeds, with nothing to walk
// and the one record reported as missing.
TEST_F(VaultAudit, AMissingRootHasNoFilesAndEveryRecordIsMissing) {
    write_file(dir / "in/a.pdf", "a");
    enqueue({dir / "in/a.pdf"});
    drain();
    std::filesystem::remove_all(dir / "vault");
    const auto report = audit();
    EXPECT_TRUE(report.orphan_files.empty());
    EXPECT_TRUE(report.malformed_frontmatter.empty());
    EXPECT_EQ(report.missing_files.size(), 1u);
}

// A root or subfolder written with "." or doubled separators stores the copy under its normal
// path, and a record written before that (with the path as it was joined) still matches its
// file: neither is an orphan.
TEST_F(VaultAudit, PathsWithDotsOrDoubledSeparatorsMatchTheirFiles) {
    // The empty last part adds a trailing separator, so the root has both a "." and an empty
    // component to normalize.
    config.targets[0].root_path = dir / "." / "vault" / "";
    config.targets[0].default_subfolder = "a//b/./c";
    write_file(dir / "in/two.txt", "two");
    write_file(dir / "in/old.txt", "old");
    const auto batch_id = enqueue({dir / "in/two.txt", dir / "in/old.txt"});
    drain();
    std::map<std::string, QueueItem> by_name;
    for (const auto& item : items(batch_id)) by_name[item.source_name] = item;
    EXPECT_EQ(by_name.at("two.txt").stored_path, vault("a/b/c/two.txt"));
    {
        auto conn = connect();
        // Rewrites the record to the unnormalized spelling; the file itself stays at
        // a/b/c/old.txt.
        ASSERT_TRUE(conn.execute("UPDATE manifest_records SET stored_path = '" + (dir / "vault").string() +
                                 "/./a//b/c/old.txt' WHERE item_id = '" + by_name.at("old.txt").item_id + "'")
                        .ok());
    }
    const auto report = audit();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.orphan_files.empty()) << report.orphan_files.front();
    EXPECT_TRUE(report.missing_files.empty());
}

// A file in a folder that can't be entered may still exist. Reporting it as missing would let the
// fix delete the record of an intact file.
TEST_F(VaultAudit, ARecordWhoseFileCannotBeCheckedIsNotMissing) {
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir.path()));
    config.targets[0].default_subfolder = "locked";
    write_file(dir / "in/a.pdf", "a");
    enqueue({dir / "in/a.pdf"});
    drain();
    std::filesystem::permissions(dir / "vault/locked", std::filesystem::perms::none);
    const auto report = audit();
    // The permissions come back before any check, so that the temporary folder can be removed.
    std::filesystem::permissions(dir / "vault/locked", std::filesystem::perms::owner_all);
    EXPECT_TRUE(report.missing_files.empty());
    EXPECT_EQ(count_rows("manifest_records"), 1);
}

TEST(AuditJson, KeysInFieldOrderAndAlwaysPresent) {
    AuditReport report;
    report.target_name = "Main";
    // Comparing the dumped text pins the key order as well as the keys, and shows that empty lists
    // are written as [] instead of being left out.
    EXPECT_EQ(audit_report_json(report).dump(),
              R"({"target_name":"Main","orphan_files":[],"missing_files":[],"not_regular_files":[],"duplicate_records":[],"malformed_frontmatter":[]})");
    const AuditRecord r{"id", "/v/a", "a", "abc"};
    report.missing_files = {r};
    report.duplicate_records = {DuplicateGroup{"abc", {r, r}}};
    const auto json = audit_report_json(report);
    EXPECT_EQ(json["missing_files"][0].dump(), R"({"record_id":"id","stored_path":"/v/a","source_name":"a","sha256":"abc"})");
    EXPECT_EQ(json["duplicate_records"][0].begin().key(), "sha256");
    EXPECT_EQ(json["duplicate_records"][0]["records"].size(), 2u);
}

// A note passes only if it starts with "---" at its very first byte, is valid UTF-8 and contains a
// pelmarin key. The key may stand in the body, but a byte order mark before the dashes is enough
// to fail.
TEST(IsMalformedNote, FrontmatterTest) {
    testing::ScratchDir dir;
    struct Case {
        std::string content;
        bool malformed;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"--", true},
        {"\xEF\xBB\xBF---\npelmarin_source: x\n---\n", true},
        {"---\npelmarin_source: \"x\"\n---\nbody", false},
        {"---\n---\nbody mentions pelmarin_sha256: here", false},
        {"---\ntitle: t\n---\n", true},
        {"---\npelmarin_source: \xC3\x28\n", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto path = dir / ("n" + std::to_string(i) + ".md");
        write_file(path, cases[i].content);
        EXPECT_EQ(is_malformed_note(path.string()), cases[i].malformed) << i;
    }
    // A note that can't be read counts as malformed; there is no separate error result.
    EXPECT_TRUE(is_malformed_note((dir / "absent.md").string()));
}

}  // namespace
}  // namespace pelmarin
