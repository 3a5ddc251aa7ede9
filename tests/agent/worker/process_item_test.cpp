/*
 * Runs queued files through the whole import and checks what is left in the vault and in the
 * database. A test writes sources under "in", queues them with enqueue, works the queue off with
 * drain, and then reads back the items, their batch, their events and the manifest records. The
 * configuration is read when the queue is drained, so a test can change it after queueing to model
 * a target that changed meanwhile. Failing imports mostly go through expect_failed, which checks
 * the traces that such an item leaves.
 */
#include "agent/worker/process_item.hpp"

#include <gtest/gtest.h>

#include <set>

#include "processor/hasher/sha256_file.hpp"
#include "support/fake_uri_opener.hpp"
#include "support/import_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

using testing::capture_logs;
using testing::ImportFixture;
using testing::read_file;
using testing::write_file;

// Adds nothing to the fixture; it gives the tests a suite name of their own.
class ItemPipeline : public ImportFixture {};

// Works on the spelling and does not look at the disk. Forward slashes come out on any platform,
// so a file in the vault's inbox compares equal to "inbox/tagged.md".
std::string relative(const std::string& stored, const std::filesystem::path& root) {
    return std::filesystem::path(stored).lexically_relative(root).generic_string();
}

TEST_F(ItemPipeline, ImportsNotesPdfsAndExtensionlessFiles) {
    // The length is given because the bytes hold a NUL, where a string made from the bare literal
    // would stop. The 20 bytes are the 19 written ones and the literal's own closing NUL.
    const std::string pdf("%PDF-1.7\n\0\x01\xff binary", 20);
    write_file(dir / "in/plain.md", "Hello\n");
    write_file(dir / "in/sub/Upper.MD", "---\ntitle: Kept\n---\nBody \"quoted\" \\ back\n");
    write_file(dir / "in/report.pdf", pdf);
    write_file(dir / "in/README", "readme text");
    write_file(dir / "in/.env", "KEY=value");
    const auto files = expand_sorted(dir / "in");
    ASSERT_EQ(files.size(), 5u);
    const auto batch_id = enqueue(files);

    EXPECT_EQ(drain(), "Processed items: 5\n");
    EXPECT_EQ(batch(batch_id).status, "success");

    // Keyed by name because the order of the items is not what is tested; the five names differ,
    // so the size check below shows that none got lost.
    std::map<std::string, QueueItem> by_name;
    for (const auto& item : items(batch_id)) by_name[item.source_name] = item;
    ASSERT_EQ(by_name.size(), 5u);
    // Upper.MD comes from in/sub but lands directly in the vault: folders of the source are not
    // carried over, and the case of the name is kept.
    const std::map<std::string, std::string> expected_names = {
        {"plain.md", "plain.md"}, {"Upper.MD", "Upper.MD"}, {"report.pdf", "report.pdf"},
        {"README", "README"},     {".env", ".env"},
    };
    for (const auto& [name, item] : by_name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(item.status, "success");
        // The stage belongs to an item under way and is cleared once the item has ended.
        EXPECT_FALSE(item.stage.has_value());
        ASSERT_TRUE(item.stored_path.has_value());
        EXPECT_EQ(relative(*item.stored_path, dir / "vault"), expected_names.at(name));
        const auto source_hash = sha256_file(item.source_path);
        ASSERT_TRUE(source_hash.ok());
        EXPECT_EQ(item.sha256, *source_hash);
        EXPECT_EQ(item.stored_sha256, *sha256_file(*item.stored_path));
        const bool markdown = name.ends_with(".md") || name.ends_with(".MD");
        // Notes get frontmatter, so their stored bytes and hash differ from the source's. The
        // other kinds must arrive byte for byte. Upper.MD shows that the extension is matched
        // without regard to case.
        if (markdown) {
            EXPECT_NE(item.stored_sha256, item.sha256);
        } else {
            EXPECT_EQ(item.stored_sha256, item.sha256);
            EXPECT_EQ(read_file(*item.stored_path), read_file(item.source_path));
        }

        const auto evs = events(item.item_id);
        // An item leaves a single event, for its final status; steps on the way leave none.
        ASSERT_EQ(evs.size(), 1u);
        EXPECT_EQ(evs[0].event_type, "item.success");
        EXPECT_EQ(evs[0].payload, nlohmann::json({{"sha256", *item.sha256},
                                                   {"source_size", *item.source_size},
                                                   {"status", "success"},
                                                   {"stored_path", *item.stored_path}}));
        EXPECT_TRUE(evs[0].payload["source_size"].is_number());

        // The manifest records the source hash, not the stored one.
        EXPECT_EQ(query_text("SELECT sha256 FROM manifest_records WHERE item_id = '" + item.item_id + "'"), item.sha256);
        EXPECT_EQ(query_text("SELECT stored_path FROM manifest_records WHERE item_id = '" + item.item_id + "'"),
                  item.stored_path);
    }
    EXPECT_EQ(count_rows("manifest_records"), 5);
    // Compared with the string's size of 20, so a size that stopped at the first NUL, after 9
    // bytes, would fail.
    EXPECT_EQ(by_name.at("report.pdf").source_size, static_cast<int64_t>(pdf.size()));

    // A separate parser in Python reads the note back, so the frontmatter is checked as another
    // program would see it and not by the code that wrote it.
    const auto plain = testing::parse_frontmatter_with_python(dir, *by_name.at("plain.md").stored_path);
    ASSERT_FALSE(plain.is_null());
    EXPECT_EQ(plain["fields"]["pelmarin_source"], by_name.at("plain.md").source_path);
    // The note carries the hash of its source; a hash of the stored note could not be written into
    // it without changing that hash.
    EXPECT_EQ(plain["fields"]["pelmarin_sha256"], *by_name.at("plain.md").sha256);
    EXPECT_EQ(plain["fields"]["pelmarin_target"], "Main");
    EXPECT_TRUE(plain["fields"]["pelmarin_imported_at"].is_string());
    EXPECT_EQ(plain["body"], "Hello\n");

    const auto upper = testing::parse_frontmatter_with_python(dir, *by_name.at("Upper.MD").stored_path);
    ASSERT_FALSE(upper.is_null());
    // A note that already has frontmatter keeps its own fields and gains the new ones beside them.
    // The quotes and backslash in the body show that it is not escaped on the way.
    EXPECT_EQ(upper["fields"]["title"], "Kept");
    EXPECT_EQ(upper["fields"]["pelmarin_target"], "Main");
    EXPECT_EQ(upper["body"], "Body \"quoted\" \\ back\n");
}

TEST_F(ItemPipeline, TagsWithoutATemplateBecomeTheTagsField) {
    config.targets[0].default_subfolder = "inbox";
    write_file(dir / "in/tagged.md", "text");
    // The list is split at commas, trimmed, and rid of empty parts: " a,b,, c " gives a, b and c.
    const auto batch_id = enqueue({dir / "in/tagged.md"}, {.cli_tags = " a,b,, c "});
    drain();
    const auto item = only_item(batch_id);
    ASSERT_EQ(item.status, "success");
    EXPECT_EQ(relative(*item.stored_path, dir / "vault"), "inbox/tagged.md");
    const auto fm = testing::parse_frontmatter_with_python(dir, *item.stored_path);
    EXPECT_EQ(fm["fields"]["tags"], nlohmann::json({"a", "b", "c"}));
}

TEST_F(ItemPipeline, SameContentAgainIsADuplicateAndWritesNothing) {
    write_file(dir / "in/a.md", "note");
    write_file(dir / "in/b.pdf", "pdf");
    const auto first = enqueue(expand_sorted(dir / "in"));
    drain();
    // Taken between the two drains, so that any file added or changed by the second one shows up
    // in the comparison.
    const auto vault_before = snapshot(dir / "vault");

    const auto second = enqueue(expand_sorted(dir / "in"));
    EXPECT_EQ(drain(), "Processed items: 2\n");
    EXPECT_EQ(snapshot(dir / "vault"), vault_before);
    EXPECT_EQ(count_rows("manifest_records"), 2);
    // A batch whose items are all duplicates is itself a duplicate and not a success.
    EXPECT_EQ(batch(second).status, "duplicate");
    for (const auto& item : items(second)) {
        EXPECT_EQ(item.status, "duplicate");
        // The record is found by the hash of the source. For a.md the stored file has another hash
        // because of its frontmatter, so a lookup by stored content would not recognise the note.
        const auto record_id = query_text("SELECT record_id FROM manifest_records WHERE sha256 = '" + *item.sha256 + "'");
        // Names the manifest record of the earlier import, not the earlier item.
        EXPECT_EQ(item.duplicate_of, record_id);
        EXPECT_FALSE(item.stored_path.has_value());
        const auto evs = events(item.item_id);
        ASSERT_EQ(evs.size(), 1u);
        EXPECT_EQ(evs[0].event_type, "item.duplicate");
        EXPECT_EQ(evs[0].payload, nlohmann::json({{"duplicate_of", *record_id}, {"status", "duplicate"}}));
    }

    // The same content is still imported into a second target.
    Target other = config.targets[0];
    // The copied target differs in id, name and root alone. Content counts as a duplicate within
    // one target, so a.md is new to this one although Main already has it.
    other.target_id = "other";
    other.name = "Other";
    other.root_path = dir / "vault2";
    config.targets.push_back(other);
    const auto third = enqueue({dir / "in/a.md"}, {.target_id = "other"});
    drain();
    EXPECT_EQ(only_item(third).status, "success");
}

TEST_F(ItemPipeline, ChangedFilesWithTakenNamesGetTheNextFreeName) {
    const std::vector<std::string> names = {"report.pdf", "README", ".env", "archive.tar.gz"};
    // The number goes before the last extension, so archive.tar.gz becomes archive.tar-1.gz.
    // README has no extension and neither has .env, whose dot starts the name; there the number
    // goes at the end.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"report.pdf", {"report.pdf", "report-1.pdf", "report-2.pdf"}},
        {"README", {"README", "README-1", "README-2"}},
        {".env", {".env", ".env-1", ".env-2"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar-1.gz", "archive.tar-2.gz"}},
    };
    // The round number is part of the content, so the hash is new each time and the file is not
    // taken for a duplicate. Round 0 gets the plain name, round 1 the suffix -1 and round 2 the
    // suffix -2.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::filesystem::path> files;
        for (const auto& n : names) {
            write_file(dir / "in" / n, n + " version " + std::to_string(round));
            files.push_back(dir / "in" / n);
        }
        const auto batch_id = enqueue(files);
        drain();
        for (const auto& item : items(batch_id)) {
            ASSERT_EQ(item.status, "success") << item.error_message.value_or("");
            EXPECT_EQ(relative(*item.stored_path, dir / "vault"), expected.at(item.source_name)[round]);
            EXPECT_EQ(read_file(*item.stored_path), item.source_name + " version " + std::to_string(round));
        }
    }
    // Every earlier version is still there, untouched.
    EXPECT_EQ(read_file(dir / "vault/report.pdf"), "report.pdf version 0");
    // Shows that a taken name leads to a new file and not to an overwritten one.
    EXPECT_EQ(read_file(dir / "vault/report-1.pdf"), "report.pdf version 1");
}

TEST_F(ItemPipeline, AStoredFileDeletedByHandIsImportedAgain) {
    write_file(dir / "in/a.pdf", "content");
    const auto first = enqueue({dir / "in/a.pdf"});
    drain();
    const auto stored = *only_item(first).stored_path;
    const auto old_record = query_text("SELECT record_id FROM manifest_records");
    // Just the file goes; its manifest record stays and still has the hash of the source. Going by
    // the record alone, the second import would end as a duplicate of a file that is no longer
    // there.
    std::filesystem::remove(stored);

    const auto second = enqueue({dir / "in/a.pdf"});
    drain();
    const auto item = only_item(second);
    EXPECT_EQ(item.status, "success");
    // The old name is free again, so the file returns to it without a number.
    EXPECT_EQ(item.stored_path, stored);
    EXPECT_EQ(read_file(stored), "content");
    EXPECT_EQ(count_rows("manifest_records"), 1);
    // The stale record is replaced, not kept beside the new one: there is still one row, with a
    // new id and the second item's id.
    EXPECT_NE(query_text("SELECT record_id FROM manifest_records"), old_record);
    EXPECT_EQ(query_text("SELECT item_id FROM manifest_records"), item.item_id);
}

TEST_F(ItemPipeline, ARecordWhoseFileCannotBeCheckedIsNeitherDeletedNorDuplicated) {
    // The test needs a system that enforces file modes; for a user who bypasses them, such as
    // root, the folder below would not be locked.
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir.path()));
    // A subfolder of its own lets the test lock the stored file away while the vault itself stays
    // reachable.
    config.targets[0].default_subfolder = "locked";
    write_file(dir / "in/a.pdf", "content");
    const auto first = enqueue({dir / "in/a.pdf"});
    drain();
    ASSERT_EQ(only_item(first).status, "success");
    // Without rights on the folder, nobody can tell whether a.pdf is still in it. That is neither
    // "there", which would make a duplicate, nor "gone", which would drop the record and import
    // again.
    std::filesystem::permissions(dir / "vault/locked", std::filesystem::perms::none);

    const auto second = enqueue({dir / "in/a.pdf"});
    drain();
    // Given back before the first check, so that the stored file can be read below and a failed
    // check does not leave a locked folder behind.
    std::filesystem::permissions(dir / "vault/locked", std::filesystem::perms::owner_all);
    const auto item = only_item(second);
    EXPECT_EQ(item.status, "failed");
    EXPECT_EQ(item.error_code, "E_MANIFEST_FAILED");
    // The record from the first import must survive the failure, since its file turns out to be
    // there after all.
    EXPECT_EQ(count_rows("manifest_records"), 1);
    EXPECT_EQ(read_file(dir / "vault/locked/a.pdf"), "content");
}

// What a failed item is expected to show. The name serves just to label the case in the test
// output.
struct BadInput {
    std::string name;
    std::string code;
    std::string message;  // exact, or a prefix when it ends with "*"
    bool stage_set = true;
};

class ItemPipelineFailures : public ImportFixture {
protected:
    // Expects a batch of one item and a database without any successful import, because it also
    // requires an empty manifest. A test that uses it has to put its successes after the last
    // call.
    void expect_failed(const std::string& batch_id, const BadInput& expected) {
        SCOPED_TRACE(expected.name);
        const auto item = only_item(batch_id);
        EXPECT_EQ(item.status, "failed");
        EXPECT_FALSE(item.stage.has_value());
        EXPECT_EQ(item.error_code, expected.code);
        ASSERT_TRUE(item.error_message.has_value());
        // "abc*" accepts any message that starts with abc, and "*" alone accepts any message at
        // all; this is for texts that come from the system or a library.
        if (expected.message.ends_with("*"))
            EXPECT_TRUE(item.error_message->starts_with(expected.message.substr(0, expected.message.size() - 1)))
                << *item.error_message;
        else
            EXPECT_EQ(*item.error_message, expected.message);
        EXPECT_FALSE(item.stored_path.has_value());
        // A failure, like a success, leaves one event, and its payload repeats the code and
        // message of the item.
        const auto evs = events(item.item_id);
        ASSERT_EQ(evs.size(), 1u);
        EXPECT_EQ(evs[0].event_type, "item.failed");
        EXPECT_EQ(evs[0].payload, nlohmann::json({{"error_code", expected.code},
                                                   {"error_message", *item.error_message},
                                                   {"status", "failed"}}));
        EXPECT_EQ(batch(batch_id).status, "failed");
        EXPECT_EQ(count_rows("manifest_records"), 0);
    }
};

TEST_F(ItemPipelineFailures, BadSourcesEndWithTheirCodeAndMessage) {
    config.import.max_file_size_mb = 1;
    // Gives the vault some content, so that the comparison at the end would also notice a file
    // that was changed or removed.
    write_file(dir / "vault/existing.md", "keep me");
    // The limit of 1 MB means 1024 * 1024 = 1048576 bytes. This file has one byte more and fails;
    // exact.bin has just that many and passes.
    write_file(dir / "in/big.bin", std::string(1024 * 1024 + 1, 'x'));
    write_file(dir / "in/exact.bin", std::string(1024 * 1024, 'x'));
    std::filesystem::create_directory(dir / "in/folder");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so an import
    // that simply opened it would hang.
    ASSERT_TRUE(testing::make_fifo(dir / "in/fifo"));
    // One link leads nowhere and one to a good file. Both must fail as links, so the link is
    // noticed before what it points to matters.
    std::filesystem::create_symlink(dir / "in/nowhere", dir / "in/dangling");
    write_file(dir / "in/linked-target.txt", "through a link");
    std::filesystem::create_symlink(dir / "in/linked-target.txt", dir / "in/link.txt");
    const auto vault_before = snapshot(dir / "vault");

    const std::vector<std::pair<std::string, BadInput>> cases = {
        {"missing.pdf", {"missing", "E_SOURCE_INVALID", "source file does not exist: " + (dir / "in/missing.pdf").string()}},
        {"big.bin", {"oversized", "E_SOURCE_INVALID", "source file exceeds max size of 1 MB"}},
        {"folder", {"folder", "E_SOURCE_INVALID", "source path is not a file: " + (dir / "in/folder").string()}},
        {"fifo", {"fifo", "E_SOURCE_INVALID", "source path is not a file: " + (dir / "in/fifo").string()}},
        // A link in the source's place (put there after it was queued, say) is not followed.
        {"dangling", {"dangling link", "E_SOURCE_INVALID", "source path is a link: " + (dir / "in/dangling").string()}},
        {"link.txt", {"link", "E_SOURCE_INVALID", "source path is a link: " + (dir / "in/link.txt").string()}},
    };
    // One batch per case, as expect_failed looks at a batch's only item.
    for (const auto& [file, expected] : cases) {
        const auto batch_id = enqueue({dir / "in" / file});
        drain();
        expect_failed(batch_id, expected);
    }
    EXPECT_EQ(snapshot(dir / "vault"), vault_before);

    // A file of exactly the limit passes.
    const auto exact = enqueue({dir / "in/exact.bin"});
    // Comes last because its success adds a manifest record, which expect_failed would reject in a
    // later case.
    drain();
    const auto item = only_item(exact);
    EXPECT_EQ(item.status, "success");
    EXPECT_EQ(read_file(*item.stored_path), read_file(item.source_path));
}

TEST_F(ItemPipelineFailures, UnreadableSourceFailsHashing) {
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir.path()));
    write_file(dir / "in/secret.pdf", "s");
    std::filesystem::permissions(dir / "in/secret.pdf", std::filesystem::perms::none);
    const auto batch_id = enqueue({dir / "in/secret.pdf"});
    drain();
    // Looking at a file's kind and size needs no right to read it, so the item passes the source
    // checks and fails when its content is opened for the hash. The text is the system's for
    // EACCES, number 13.
    expect_failed(batch_id, {"unreadable", "E_HASH_FAILED", "Permission denied (os error 13)"});
}

TEST_F(ItemPipelineFailures, TargetProblems) {
    write_file(dir / "in/a.pdf", "a");
    {
        const auto batch_id = enqueue({dir / "in/a.pdf"});
        config.targets[0].status = "archived";  // archived after queueing
        drain();
        expect_failed(batch_id, {"archived", "E_TARGET_MISSING", "Target 'Main' is archived and cannot be used."});
        // Put back so that the blocks below fail for their own reasons.
        config.targets[0].status = "active";
    }
    {
        // Queueing accepts a target that is not configured; the item fails when it is processed.
        const auto batch_id = enqueue({dir / "in/a.pdf"}, {.target_id = "gone"});
        drain();
        expect_failed(batch_id, {"unknown", "E_TARGET_MISSING", "target not configured: gone"});
    }
    {
        std::filesystem::remove_all(dir / "vault");
        // A regular file where the root should be makes the folder impossible to open or create.
        write_file(dir / "vault", "the target folder is a file");
        const auto batch_id = enqueue({dir / "in/a.pdf"});
        drain();
        // The wording depends on the system call that fails, so any text is accepted here and the
        // next line asks just for an error number of the system.
        expect_failed(batch_id, {"target is a file", "E_COPY_FAILED", "*"});
        EXPECT_NE(only_item(batch_id).error_message->find("(os error "), std::string::npos);
        // The file in the way must not be removed or replaced to make room for the vault.
        EXPECT_EQ(read_file(dir / "vault"), "the target folder is a file");
    }
}

TEST_F(ItemPipelineFailures, SubfoldersMayNotLeaveTheTargetRoot) {
    write_file(dir / "in/a.pdf", "a");
    const auto batch_id = enqueue({dir / "in/a.pdf"}, {.import_subfolder = "../escaped"});
    drain();
    expect_failed(batch_id, {"import subfolder", "E_COPY_FAILED", "subfolder escapes target root: ../escaped"});
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));

    // Joining an absolute path to the root with the / of std::filesystem would drop the root and
    // yield /tmp, so such a subfolder is refused like one with "..".
    config.targets[0].default_subfolder = std::string("/tmp");
    const auto second = enqueue({dir / "in/a.pdf"});
    drain();
    expect_failed(second, {"default subfolder", "E_COPY_FAILED", "subfolder escapes target root: /tmp"});
}

// Every entry below a folder, folders included, but for the app-data folder's (the database and
// the logs change with every drain), to show that nothing was made.
std::set<std::string> entries_below(const std::filesystem::path& folder) {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = e.path().lexically_relative(folder).string();
        // The slash in "app/" keeps the filter to that folder; a sibling such as "apple" would
        // still be listed.
        if (relative != "app" && !relative.starts_with("app/")) found.insert(relative);
    }
    return found;
}

// Destinations that the file system cannot hold as they are spelled fail before anything is
// made: a NUL cuts the path short for the system ("..\0x" names the vault's parent), a path
// past the system's limit could be made folder by folder but never named again, and a folder of
// taken names must not be searched for ever.
TEST_F(ItemPipelineFailures, DestinationsTheFileSystemCannotHoldFailBeforeAnythingIsMade) {
    write_file(dir / "in/a.pdf", "a");
    write_file(dir / "vault/full/a.pdf", "taken");
    // Together with a.pdf itself the 9999 numbered files take up the 10000 names that are tried,
    // so the search has to give up.
    for (int n = 1; n <= 9999; ++n) write_file(dir / ("vault/full/a-" + std::to_string(n) + ".pdf"), "taken");
    std::string deep;
    // 17 names of 250 characters and 16 slashes make 4266 characters, more than the 4096 that
    // Linux allows for a path, while a single name stays below the usual limit of 255.
    for (int i = 0; i < 17; ++i) deep += (i > 0 ? "/" : "") + std::string(250, 'd');
    const std::string vault = (dir / "vault").string();
    struct Case {
        std::string what;
        std::string default_subfolder;
        std::string source_name;
        std::string message;
    };
    // Strings with a NUL are given their length, as the literal alone would end at it. The
    // messages show the NUL as a backslash and a 0, so "..\0x" stays readable and is not cut off.
    const std::vector<Case> cases = {
        {"NUL that makes '..'", std::string("..\0x", 4), "a.pdf", "invalid destination path: " + vault + "/..\\0x/a.pdf"},
        {"NUL in a subfolder", std::string("a\0b", 3), "a.pdf", "invalid destination path: " + vault + "/a\\0b/a.pdf"},
        {"NUL in the file name", "", std::string("a\0b.pdf", 7), "invalid destination path: " + vault + "/a\\0b.pdf"},
        {"path past the limit", deep, "a.pdf", "invalid destination path: " + vault + "/" + deep + "/a.pdf"},
        {"subfolder with '..'", "../../escape", "a.pdf", "subfolder escapes target root: ../../escape"},
        {"every free name taken", "full", "a.pdf",
         "no free name for " + vault + "/full/a.pdf after 10000 tries"},
    };
    // Taken once, after the full folder was laid out; a case that left anything behind would make
    // its own comparison fail and those after it.
    const auto around = entries_below(dir.path());
    for (const auto& c : cases) {
        // An empty string in the table stands for a target without a default subfolder.
        config.targets[0].default_subfolder = c.default_subfolder.empty() ? std::nullopt
                                                                          : std::optional<std::string>(c.default_subfolder);
        const auto batch_id = enqueue({dir / "in/a.pdf"});
        {
            // No real file can have a NUL in its name, so the name is changed in the database
            // after queueing. The inner block closes the statement and the connection before the
            // drain writes to the same database.
            auto conn = connect();
            SqliteStatement set = conn.prepare("UPDATE items SET source_name = ?1 WHERE batch_id = ?2").value();
            ASSERT_TRUE(set.bind_all(c.source_name, batch_id).ok());
            ASSERT_TRUE(set.run().ok());
        }
        drain();
        expect_failed(batch_id, {c.what, "E_COPY_FAILED", c.message});
        EXPECT_EQ(entries_below(dir.path()), around) << c.what;
    }
}

TEST_F(ItemPipelineFailures, ANoteThatIsNotUtf8FailsTheFrontmatterAndLeavesNoFile) {
    // E9 is an accented e in Latin-1. In UTF-8 it opens a longer sequence, which the line break
    // after it cannot continue.
    write_file(dir / "in/latin1.md", "caf\xE9\n");
    const auto batch_id = enqueue({dir / "in/latin1.md"});
    drain();
    expect_failed(batch_id, {"not utf-8", "E_FRONTMATTER_FAILED", "*"});
    // Neither a copy under the real name nor the temporary file stays behind.
    EXPECT_TRUE(snapshot(dir / "vault").empty());
    // Looks at entries of any kind, so a folder left behind would be noticed as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "vault"));
}

TEST_F(ItemPipelineFailures, AFolderOfTheTargetThatIsALinkIsNotFollowed) {
    write_file(dir / "in/a.pdf", "a");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "vault/real");
    // The link sits in the middle of the wanted path, below a real folder. Making "deeper" by its
    // full path would follow the link and create it in outside, which the check at the end would
    // show.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "vault/real/linked");
    const auto batch_id = enqueue({dir / "in/a.pdf"}, {.import_subfolder = "real/linked/deeper"});
    drain();
    expect_failed(batch_id, {"link", "E_COPY_FAILED", "subfolder escapes target root: real/linked/deeper"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

TEST_F(ItemPipeline, CopiesAreOwnerWritableAndReadOnlyNotesGetTheirFrontmatter) {
    write_file(dir / "in/locked.md", "Body\n");
    write_file(dir / "in/locked.pdf", "pdf");
    // If the copy took over these read-only modes, the owner could not edit the imported note; the
    // checks below ask for both read and write rights for the owner.
    for (const char* name : {"locked.md", "locked.pdf"})
        std::filesystem::permissions(dir / "in" / name, std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
    const auto batch_id = enqueue(expand_sorted(dir / "in"));
    drain();
    for (const auto& item : items(batch_id)) {
        SCOPED_TRACE(item.source_name);
        ASSERT_EQ(item.status, "success") << item.error_message.value_or("");
        const auto perms = std::filesystem::status(*item.stored_path).permissions();
        EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
        EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
        // The recorded hash must fit the file as it finally stands, frontmatter included.
        EXPECT_EQ(item.stored_sha256, *sha256_file(*item.stored_path));
    }
    const auto note = testing::parse_frontmatter_with_python(dir, dir / "vault/locked.md");
    EXPECT_EQ(note["body"], "Body\n");
    EXPECT_EQ(note["fields"]["pelmarin_target"], "Main");
}

TEST_F(ItemPipeline, ALeftoverTemporaryFileOfTheSameItemIsReplaced) {
    write_file(dir / "in/a.pdf", "fresh");
    const auto batch_id = enqueue({dir / "in/a.pdf"});
    const auto item_id = only_item(batch_id).item_id;
    // The temporary file is named after the item, so the item has to be queued before its leftover
    // can be planted. The old text is longer than "fresh": writing over it without emptying the
    // file would leave a tail.
    write_file(dir / "vault" / (".pelmarin-" + item_id + ".tmp"), "half of an earlier run");
    drain();
    EXPECT_EQ(only_item(batch_id).status, "success");
    EXPECT_EQ(snapshot(dir / "vault"), (std::map<std::string, std::string>{{"a.pdf", "fresh"}}));
}

TEST_F(ItemPipeline, AnUnresolvableTemplateStopsTheDrainAndStrandsTheItem) {
    write_file(dir / "in/a.md", "a");
    const auto batch_id = enqueue({dir / "in/a.md"}, {.template_name = "nope"});
    std::ostringstream out;
    // Calls drain_queue directly to look at its error and at what it printed.
    auto drained = drain_queue(context(), out);
    ASSERT_FALSE(drained.ok());
    EXPECT_EQ(drained.error().outermost_message(), "template not configured: nope");
    EXPECT_EQ(out.str(), "");
    const auto item = only_item(batch_id);
    // Unlike a bad source or target, this error goes to the caller and is not recorded on the
    // item. The item stays as it was when the template was looked up: running, in the hashing
    // stage, its hash already saved, and without an event.
    EXPECT_EQ(item.status, "running");
    EXPECT_EQ(item.stage, "hashing");
    EXPECT_TRUE(item.sha256.has_value());
    EXPECT_TRUE(events(item.item_id).empty());
    EXPECT_EQ(batch(batch_id).status, "running");
}

TEST_F(ItemPipeline, TemplatesChooseSubfolderAndFields) {
    TemplateConfig tmpl;
    tmpl.name = "notes";
    // The placeholder gives the extension without its dot, so n.md goes to Notes/md. Placeholders
    // work in field values too: the kind becomes "note of Main".
    tmpl.subfolder = "Notes/{{file_ext}}";
    tmpl.frontmatter.emplace("kind", TomlValue("note of {{target_name}}"));
    tmpl.frontmatter.emplace("tags", TomlValue(TomlArray{TomlValue("base")}));
    config.templates.push_back(tmpl);
    write_file(dir / "in/n.md", "body");
    const auto batch_id = enqueue({dir / "in/n.md"}, {.cli_tags = "extra", .template_name = "notes"});
    drain();
    const auto item = only_item(batch_id);
    ASSERT_EQ(item.status, "success") << item.error_message.value_or("");
    EXPECT_EQ(relative(*item.stored_path, dir / "vault"), "Notes/md/n.md");
    const auto fm = testing::parse_frontmatter_with_python(dir, *item.stored_path);
    EXPECT_EQ(fm["fields"]["kind"], "note of Main");
    // Tags of the template come first and those of the command line are added after them; neither
    // replaces the other.
    EXPECT_EQ(fm["fields"]["tags"], nlohmann::json({"base", "extra"}));
}

TEST_F(ItemPipeline, MarkdownWithFrontmatterOffIsCopiedAsIs) {
    config.import.inject_frontmatter = false;
    write_file(dir / "in/a.md", "plain");
    const auto batch_id = enqueue({dir / "in/a.md"});
    drain();
    const auto item = only_item(batch_id);
    // With the injection off a note is copied like any other file, so both hashes agree.
    EXPECT_EQ(item.stored_sha256, item.sha256);
    EXPECT_EQ(read_file(*item.stored_path), "plain");
}

TEST_F(ItemPipeline, OpensImportedNotesInObsidianWhenAsked) {
    config.import.auto_open_obsidian = true;
    config.targets[0].obsidian_vault = "My Vault";
    config.targets[0].default_subfolder = "Daily";
    testing::FakeUriOpener opener(dir / "bin", dir / "received");

    write_file(dir / "in/2024-01-01.md", "day");
    const auto batch_id = enqueue({dir / "in/2024-01-01.md"});
    drain();
    EXPECT_EQ(only_item(batch_id).status, "success");
    // The file is named by its path within the vault, subfolder included. Both values are
    // percent-encoded: the space becomes %20, and the slash becomes %2F so that it stays part of
    // the value.
    EXPECT_EQ(opener.received(), "1|obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md");
}

TEST_F(ItemPipeline, AFailedObsidianStartKeepsTheSuccess) {
    config.import.auto_open_obsidian = true;
    config.targets[0].obsidian_vault = "V";
    // Without a program to hand the URI to, the start of Obsidian fails.
    testing::FakeUriOpener no_opener(dir / "empty-bin", std::nullopt);
    write_file(dir / "in/n.md", "n");
    const auto batch_id = enqueue({dir / "in/n.md"});
    const auto logs = capture_logs([&] { drain(); });
    // The note is already stored when it is to be opened, so the failure ends as a warning in the
    // log and the item keeps its status.
    EXPECT_EQ(only_item(batch_id).status, "success");
    EXPECT_NE(logs.find(" WARN pelmarin::agent::worker: failed to auto-open note in Obsidian item_id=" +
                        only_item(batch_id).item_id + " error=failed to open Obsidian URI: obsidian://open?vault=V&file=n.md\n"),
              std::string::npos)
        << logs;
}

}  // namespace
}  // namespace pelmarin
