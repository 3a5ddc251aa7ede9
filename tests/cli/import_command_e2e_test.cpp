// import, agent and obsidian open run by the built program in a temporary app-data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// The text an opener started in the background writes, once a whole line of it is there. The
// programs do not wait for their opener, so it may come late on a loaded machine; the limit
// only keeps a broken run from hanging.
std::string opened_text(const fs::path& file) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // Opened anew in each round: a file that is not there yet reads as empty text and counts
        // as not ready.
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // At the limit the text is returned as it stands, so the caller's comparison fails and
        // shows how far the opener came.
        if ((!text.empty() && text.back() == '\n') || std::chrono::steady_clock::now() >= end) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Gives each test an inbox with two files for the rule "notes" and one for "documents", so that
// importing the whole folder reports the routing rule "multiple". The tests run the built program
// and then look at its output, the database rows and the files in the vault.
class ImportRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        // Comes first, so that whatever the base prepares is in place before files are written
        // under root_.
        ProgramRunFixture::SetUp();
        inbox_ = root_ / "inbox";
        write_text(inbox_ / "note.md", "# A note\n");
        write_text(inbox_ / "todo.txt", "buy milk\n");
        // Lies one folder deeper, so an import of inbox_ reaches three files only if the walk goes
        // into subfolders.
        write_text(inbox_ / "papers" / "paper.pdf", "%PDF-1.4 not really\n");
    }

    // COUNT(*) yields a row even for an empty table, so [0][0] is there. The table name is pasted
    // into the statement, so pass plain literals.
    int64_t count(const std::string& table) { return std::stoll(rows("SELECT COUNT(*) FROM " + table)[0][0]); }

    // Replaces a text in the configuration that the first run created.
    void change_config(const std::string& from, const std::string& to) {
        // Any command that loads the configuration would do; this one queues nothing. It is run
        // only while the file is missing, so later calls build on earlier changes.
        if (!fs::exists(app_data_ / "config.toml")) pelmarin({"jobs", "list"});
        std::string config = read_text(app_data_ / "config.toml");
        const auto at = config.find(from);
        // Only the first occurrence is replaced, so the text must single out its place. ASSERT_NE
        // needs a function returning void, and it leaves this helper, not the test that called it.
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
        write_text(app_data_ / "config.toml", config);
    }

    // A folder with one executable script, to stand in for a program looked up on PATH.
    fs::path fake_program(const std::string& name, const std::string& body) {
        // All fakes of a test share this folder, so several can stand side by side, and a second
        // call with the same name replaces the script, as the clipboard test does with wl-paste.
        // Callers put the returned folder on PATH.
        const fs::path bin = root_ / "bin";
        write_text(bin / name, "#!/bin/sh\n" + body);
        // A file written as text has no execute permission, and without it the script could not be
        // started by name.
        fs::permissions(bin / name, fs::perms::owner_all);
        return bin;
    }

    // Without a line break, find gives npos and substr returns the whole text.
    std::string batch_line(const std::string& out) { return out.substr(0, out.find('\n')); }

    fs::path inbox_;
};

TEST_F(ImportRun, QueuesAMixedFolderWithoutTouchingTheVault) {
    // The tag list is untidy on purpose: blanks around a tag are trimmed and the empty entry
    // between the two commas is dropped, which leaves the "a,b,c" checked below.
    const auto r = pelmarin({"import", inbox_.string(), "--tags", " a, b,,c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The id is made by the run, so it is read back from the database to build the expected
    // output.
    const std::string batch_id = rows("SELECT batch_id FROM batches")[0][0];
    EXPECT_EQ(r.out, "Queued batch: " + batch_id + "\nItems queued: 3\nTarget: default\nRouting rule: multiple\n");
    EXPECT_EQ(rows("SELECT source, target_id, source_count, status FROM batches"),
              (Rows{{"cli", "default", "3", "queued"}}));
    Rows items = rows("SELECT source_path, template_name, cli_tags, status FROM items");
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (Rows{{(inbox_ / "note.md").string(), "notes", "a,b,c", "queued"},
                           {(inbox_ / "papers" / "paper.pdf").string(), "documents", "a,b,c", "queued"},
                           {(inbox_ / "todo.txt").string(), "notes", "a,b,c", "queued"}}));
    // One batch with three items leaves four events.
    EXPECT_EQ(count("events"), 4);
    EXPECT_EQ(tree(app_data_ / "vault"), std::vector<std::string>{});

    // The agent then processes what is queued.
    const auto agent = pelmarin({"agent"});
    EXPECT_EQ(agent.exit_code, 0) << agent.err;
    EXPECT_EQ(agent.out, "Processed items: 3\n");
    EXPECT_EQ(rows("SELECT status FROM batches"), (Rows{{"success"}}));
    // Finished items are not claimed again, so a second agent run finds nothing to do and still
    // reports its count.
    EXPECT_EQ(pelmarin({"agent"}).out, "Processed items: 0\n");
}

TEST_F(ImportRun, ProcessImportsIntoTheVaultAndTheSecondImportFindsDuplicates) {
    auto r = pelmarin({"import", "--process", inbox_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Searched for instead of compared whole, because the line before it holds the new batch id.
    EXPECT_NE(r.out.find("\nItems queued: 3\nTarget: default\nRouting rule: multiple\nProcessed items: 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tree(app_data_ / "vault"), (std::vector<std::string>{"documents", "documents/paper.pdf", "notes",
                                                                    "notes/note.md", "notes/todo.txt"}));
    EXPECT_EQ(rows("SELECT status FROM batches"), (Rows{{"success"}}));

    // The same three files again: each item ends as a duplicate, which is no failure, so the exit
    // code stays 0. The vault keeps its five entries, two folders and three files.
    r = pelmarin({"import", "--process", inbox_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The first line reads "Queued batch: " and the id, so cutting off the prefix leaves the id.
    const std::string second = batch_line(r.out).substr(std::string("Queued batch: ").size());
    EXPECT_EQ(rows("SELECT status FROM items WHERE batch_id = '" + second + "'"),
              (Rows{{"duplicate"}, {"duplicate"}, {"duplicate"}}));
    EXPECT_EQ(tree(app_data_ / "vault").size(), 5u);

    const auto list = pelmarin({"jobs", "list"});
    EXPECT_EQ(list.exit_code, 0);
    // The padding is part of the check: a change of the column widths breaks this line.
    EXPECT_NE(list.out.find(second + "  duplicate               3  default       20"), std::string::npos) << list.out;
    const auto show = nlohmann::json::parse(pelmarin({"jobs", "show", second, "--json"}).out);
    EXPECT_EQ(show["status"], "duplicate");
    EXPECT_EQ(show["items"].size(), 3u);
}

// A batch row deleted by hand (or lost to a damaged database) leaves its items without a batch.
// The first of them claimed used to end every drain with "batch not found", put itself back and
// block the whole queue for ever.
TEST_F(ImportRun, AnItemWhoseBatchIsGoneFailsAndTheQueueGoesOn) {
    auto r = pelmarin({"import", (inbox_ / "todo.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string gone = batch_line(r.out).substr(std::string("Queued batch: ").size());
    {
        // The block ends the life of the connection before the program opens the same database
        // again.
        auto ctx = load_app_context_in(app_data_);
        ASSERT_TRUE(ctx.ok());
        auto conn = open_queue_db(*ctx);
        ASSERT_TRUE(conn.ok());
        // SQLite keeps this setting per connection, so the program's own runs are not affected.
        // With it off, the delete neither fails because of the items that refer to the batch nor
        // takes them along.
        ASSERT_TRUE(conn->execute("PRAGMA foreign_keys=OFF").ok());
        ASSERT_TRUE(conn->execute("DELETE FROM batches WHERE batch_id = '" + gone + "'").ok());
    }

    // The first run handles the orphaned item and its own note, hence 2. The second handles only
    // its own note, hence 1, which shows that the orphan was not put back in the queue.
    for (int run = 0; run < 2; ++run) {
        r = pelmarin({"import", "--process", (inbox_ / "note.md").string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(run == 0 ? "Processed items: 2\n" : "Processed items: 1\n"), std::string::npos) << r.out;
    }
    const std::string message = "batch not found: " + gone;
    EXPECT_EQ(rows("SELECT status, stage, error_code, error_message FROM items WHERE batch_id = '" + gone + "'"),
              (Rows{{"failed", "NULL", "E_BATCH_MISSING", message}}));
    // The payload is compared as text. nlohmann::json sorts its keys, so the expected string holds
    // error_code, error_message, status in that order and without spaces. The single row also
    // shows that the failure was recorded once.
    EXPECT_EQ(rows("SELECT e.payload_json FROM events AS e JOIN items AS i ON e.entity_id = i.item_id "
                   "WHERE i.batch_id = '" + gone + "' AND e.event_type = 'item.failed'"),
              (Rows{{nlohmann::json({{"error_code", "E_BATCH_MISSING"}, {"error_message", message}, {"status", "failed"}})
                         .dump()}}));
    // Only the two later batches are left. Both imported the same note, so the first is a success
    // and the second a duplicate, and the orphan's failure marks neither of them.
    EXPECT_EQ(rows("SELECT status FROM batches ORDER BY created_at"), (Rows{{"success"}, {"duplicate"}}));
}

TEST_F(ImportRun, ProcessExitCodesFollowTheFailedItems) {
    // Lowers the limit so that small test files can exceed it; the inbox files stay far below.
    change_config("max_file_size_mb = 512", "max_file_size_mb = 1");
    // 1024 * 1024 + 1 is 1048577 bytes, a single byte over 1 MiB, which tests the edge of the
    // limit. The second file is well beyond it.
    write_text(root_ / "big" / "one.md", std::string(1024 * 1024 + 1, 'x'));
    write_text(root_ / "big" / "two.txt", std::string(2 * 1024 * 1024, 'y'));

    auto r = pelmarin({"import", "--process", (root_ / "big" / "one.md").string(), (inbox_ / "note.md").string()});
    // One file is too large and the other is imported: a partial failure gives 6.
    EXPECT_EQ(r.exit_code, 6) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    r = pelmarin({"import", "--process", (root_ / "big").string()});
    // Both files fail, and both for their size, which has the code 3 of its own.
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Processed items: 2\n"), std::string::npos);

    // All failed, but not only for their size.
    write_text(root_ / "not-a-folder", "x");
    // The target's root is an existing file, so no folder can be made below it. The new table goes
    // in front of "[import]" and the header is written again after it, so the keys that follow
    // still belong to [import].
    change_config("[import]", "[[targets]]\ntarget_id = \"broken\"\nname = \"broken\"\nroot_path = \"" +
                                  (root_ / "not-a-folder").string() + "\"\nstatus = \"active\"\n\n[import]");
    r = pelmarin({"import", "--process", "--target", "broken", (root_ / "big" / "one.md").string(),
                  (inbox_ / "todo.txt").string()});
    // One item fails for its size and the other for the unusable root. Mixed causes give the
    // general code 1 and not 3.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(ImportRun, ATargetRootThatIsNotAbsoluteIsRefusedWhereverItWouldBeUsed) {
    // Every command runs in a folder that holds a file of the same name and content as a stored
    // copy: a relative root must never lead a command there.
    const fs::path here = root_ / "elsewhere";
    fs::create_directories(here);
    // The program is started in this folder, so a relative path in the configuration or the
    // database would be resolved here.
    working_folder_ = here;
    auto r = pelmarin({"import", "--process", (inbox_ / "note.md").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string batch = rows("SELECT batch_id FROM batches")[0][0];
    write_text(here / "notes" / "note.md", read_text(app_data_ / "vault" / "notes" / "note.md"));
    // How a batch imported under a relative root names its copy: relative to the folder it ran in.
    rows("UPDATE items SET stored_path = 'notes/note.md'");
    // The manifest is changed along with the items, so both records name the copy by the same
    // relative path.
    rows("UPDATE manifest_records SET stored_path = 'notes/note.md'");
    // Taken after the decoy note is written. If undo followed the relative root it would find a
    // matching notes/note.md here and could delete it, and the listing would differ.
    const std::vector<std::string> before = tree(here);

    std::string current = "root_path = \"" + (app_data_ / "vault").string() + "\"";
    // An empty root and a relative one must both be refused, with the same words.
    for (const std::string root : {"", "rel/dir"}) {
        SCOPED_TRACE("root_path = \"" + root + "\"");
        // current holds the line now in the file, so the second round replaces what the first one
        // wrote.
        change_config(current, "root_path = \"" + root + "\"");
        current = "root_path = \"" + root + "\"";
        const std::string refusal = "target 'default' root_path must be an absolute path";

        r = pelmarin({"config", "validate"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.out.find("[ERROR] " + refusal + "\n"), std::string::npos) << r.out;

        // An import with --process still queues the file. The refusal then becomes the failure of
        // that item, stored in its row, instead of an error line.
        r = pelmarin({"import", "--process", (inbox_ / "todo.txt").string()});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_EQ(rows("SELECT status, error_code, error_message FROM items WHERE source_path = '" +
                       (inbox_ / "todo.txt").string() + "' ORDER BY created_at DESC LIMIT 1"),
                  (Rows{{"failed", "E_TARGET_MISSING", refusal}}));

        // These commands have no item to carry the failure, so they end with the refusal on
        // standard error. --force does not get undo past it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"import", "--dry-run", (inbox_ / "todo.txt").string()},
              std::vector<std::string>{"vault", "audit"},
              std::vector<std::string>{"jobs", "undo", batch, "--force"}}) {
            r = pelmarin(args);
            EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args);
            EXPECT_EQ(r.err, "ERROR [1]: " + refusal + "\n") << ::testing::PrintToString(args);
        }
        EXPECT_EQ(tree(here), before);
        // A refused undo leaves the batch as it was, so it can still be undone once the root is
        // right.
        EXPECT_EQ(rows("SELECT status FROM batches WHERE batch_id = '" + batch + "'"), (Rows{{"success"}}));
    }
}

TEST_F(ImportRun, FolderWalksPassOverTheAppDataFolderAndTheVaultEvenThroughLinks) {
    const fs::path w = root_ / "w";
    // Moved before the program first runs, so that its data folder is created inside the folder
    // walked below.
    app_data_ = w / "app-data";
    write_text(w / "in" / "note.md", "# In the inbox\n");
    // Creates the configuration and the database, which gives the walk real files to pass over.
    ASSERT_EQ(pelmarin({"jobs", "list"}).exit_code, 0);
    // The vault lies in the walked folder too, named through a link to it.
    fs::create_directory_symlink(w, root_ / "to-w");
    // w/vault and to-w/vault are the same folder under two spellings. Comparing the paths as text
    // would not show that the vault lies inside w.
    change_config("root_path = \"" + (app_data_ / "vault").string() + "\"",
                  "root_path = \"" + (root_ / "to-w" / "vault").string() + "\"");
    const Rows inbox_note = {{(w / "in" / "note.md").string()}};

    for (int run = 0; run < 2; ++run) {  // the second finds the vault's copy beside the note
        const auto r = pelmarin({"import", "--process", w.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Both runs add an item for the same note, which DISTINCT folds into one row. A file taken
        // from the vault or the app-data folder would appear as a second row.
        EXPECT_EQ(rows("SELECT DISTINCT source_path FROM items"), inbox_note);
    }
    EXPECT_TRUE(fs::exists(w / "vault" / "notes" / "note.md"));
    EXPECT_EQ(rows("SELECT status FROM items ORDER BY created_at"), (Rows{{"success"}, {"duplicate"}}));

    // The live database among them: nothing to import in the app-data folder however it is named.
    fs::create_directory_symlink(app_data_, root_ / "to-app-data");
    // (The dry run shows a link named directly as a link it skips.)
    for (const auto& [folder, mode] : std::vector<std::pair<fs::path, std::string>>{{app_data_, "--process"},
                                                                                  {app_data_, "--dry-run"},
                                                                                  {app_data_ / "data", "--process"},
                                                                                  {root_ / "to-app-data", "--process"}}) {
        const auto r = pelmarin({"import", mode, folder.string()});
        EXPECT_EQ(r.exit_code, 2) << folder << ' ' << mode;
        EXPECT_EQ(r.err, "ERROR [2]: no importable files found\n") << folder << ' ' << mode;
    }
    // Still the two items from the loop above: the four refused imports added none.
    EXPECT_EQ(count("items"), 2);

    // A file named directly is imported wherever it lies.
    const auto r = pelmarin({"import", "--process", (app_data_ / "config.toml").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(rows("SELECT status FROM items WHERE source_path = '" + (app_data_ / "config.toml").string() + "'"),
              (Rows{{"success"}}));
}

// A target at the user's home folder holds every folder below it: importing one of them says
// why nothing is imported, instead of "no importable files found".
TEST_F(ImportRun, AFolderInsideATargetsRootIsRefusedWithItsReason) {
    const fs::path home = root_ / "home-vault";
    write_text(home / "Downloads" / "clippings" / "clip.md", "# clip\n");
    // Makes the whole home folder the vault, so everything below it, Downloads included, lies
    // inside the target's root.
    change_config("root_path = \"" + (app_data_ / "vault").string() + "\"", "root_path = \"" + home.string() + "\"");
    fs::create_directory_symlink(home / "Downloads", root_ / "to-downloads");

    // A folder below the root, the root itself, and a link from outside that leads into it.
    for (const fs::path& folder : {home / "Downloads" / "clippings", home, root_ / "to-downloads"}) {
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--process"}, {"--dry-run"}, {"--dry-run", "--json"}}) {
            std::vector<std::string> args = {"import"};
            args.insert(args.end(), mode.begin(), mode.end());
            args.push_back(folder.string());
            const auto r = pelmarin(args);
            EXPECT_EQ(r.exit_code, 2) << folder << ' ' << mode[0];
            // The folder is named as it was typed, so for the link the message shows the link's
            // path and not where it leads.
            EXPECT_EQ(r.err, "ERROR [2]: " + folder.string() + " lies inside target 'default' (" + home.string() +
                                 "); files in a vault are not imported\n")
                << mode[0];
            // Standard output stays empty even with --json; no empty plan is printed.
            EXPECT_EQ(r.out, "") << mode[0];
        }
    }
    EXPECT_EQ(count("items"), 0);

    // A file named directly is still imported, and a folder beside the root still walked.
    write_text(root_ / "beside" / "b.md", "# beside\n");
    for (const fs::path& input : {home / "Downloads" / "clippings" / "clip.md", root_ / "beside"}) {
        const auto r = pelmarin({"import", "--process", input.string()});
        EXPECT_EQ(r.exit_code, 0) << input << r.err;
    }
    // One item from each of the two runs: the refusal concerns folders, not a single file that
    // lies in the vault.
    EXPECT_EQ(count("items"), 2);
}

// --tags never replaces tags a note holds already: that note keeps its own, and the import says so
// once; a note without tags gets them.
TEST_F(ImportRun, TagsAreNotAddedToANoteWithItsOwn) {
    const fs::path in = root_ / "tagged";
    write_text(in / "own.md", "---\ntags: [own]\n---\n# own\n");
    write_text(in / "bare.md", "# bare\n");
    // The log level is raised to "warn" for this run because the warning itself is checked below.
    const auto r = pelmarin({"import", "--process", "--tags", "cli", in.string()}, {{"PELMARIN_LOG", "warn"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string own = read_text(app_data_ / "vault" / "notes" / "own.md");
    EXPECT_NE(own.find("tags: [own]\n"), std::string::npos) << own;
    // Searches the whole note, so the tag may not turn up in its body either.
    EXPECT_EQ(own.find("cli"), std::string::npos) << own;
    const std::string bare = read_text(app_data_ / "vault" / "notes" / "bare.md");
    EXPECT_NE(bare.find("\"cli\""), std::string::npos) << bare;

    const std::string warning =
        " WARN pelmarin::agent::worker: tags not added, the note has its own: " + (in / "own.md").string();
    // Log lines go to standard output.
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    // The first and the last place of the phrase are the same, so it occurs once. The check above
    // has already made sure that it occurs at all.
    EXPECT_EQ(r.out.find("tags not added"), r.out.rfind("tags not added")) << r.out;
    EXPECT_EQ(r.out.find("bare.md"), std::string::npos) << r.out;
}

TEST_F(ImportRun, NamesThatAreNotTextArePassedOverInWalksAndRefusedWhenNamed) {
    // An escape and a byte that is not UTF-8: the line shows the one escaped, the other replaced.
    const std::string bad = "odd\x1b\xff";
    const std::string shown = "odd\\u{1b}\xEF\xBF\xBD";
    write_text(inbox_ / (bad + ".md"), "a file named so\n");
    // A folder with such a name is passed over as a whole: it gets one line for itself and
    // inside.md is never queued.
    write_text(inbox_ / bad / "inside.md", "in a folder named so\n");
    const std::vector<platform::EnvChange> warn = {{"PELMARIN_LOG", "warn"}};
    const std::string line = " WARN pelmarin::cli: file name is not valid UTF-8: ";

    // One line each, from the walk that queues (log lines go to standard output).
    auto warned_once = [&](const std::string& out) {
        for (const std::string& name : {shown + ".md", shown}) {
            // The line break at the end matters: without it the line for the folder would also
            // match the start of the line for the file, whose name goes on with ".md".
            const std::string expected = line + (inbox_ / name).string() + "\n";
            const auto first = out.find(expected);
            EXPECT_NE(first, std::string::npos) << out;
            EXPECT_EQ(out.find(expected, first + 1), std::string::npos) << out;
        }
    };
    auto r = pelmarin({"import", "--dry-run", inbox_.string()}, warn);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    warned_once(r.out);
    // A row of the plan has a tab after the source path, while the log line ends there. The tab
    // lets this check tell a planned file from the warning about it.
    EXPECT_EQ(r.out.find("odd\\u{1b}\xEF\xBF\xBD.md\t"), std::string::npos) << r.out;

    r = pelmarin({"import", "--process", inbox_.string()}, warn);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    warned_once(r.out);
    // Only the three files from SetUp.
    EXPECT_EQ(count("items"), 3);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM items WHERE source_path LIKE '%odd%'")[0][0], "0");

    // Named directly, the same file and folder are an error and not a warning, since passing them
    // over would leave the user's request undone.
    for (const fs::path& named : {inbox_ / (bad + ".md"), inbox_ / bad}) {
        for (const std::string mode : {"--process", "--dry-run"}) {
            r = pelmarin({"import", mode, named.string()});
            EXPECT_EQ(r.exit_code, 1) << mode;
            // The folder's name is exactly the bad text and the file's has ".md" after it, so the
            // expected name is put together to match.
            const fs::path text = named.parent_path() / (named.filename() == bad ? shown : shown + ".md");
            EXPECT_EQ(r.err, "ERROR [1]: file name is not valid UTF-8: " + text.string() + "\n") << mode;
        }
    }
    EXPECT_EQ(count("items"), 3);
}

TEST_F(ImportRun, DryRunPlansWithoutWritingInBothForms) {
    // --dry-run wins over --process: the plan is printed and nothing is imported, as the empty
    // tables and the missing vault show below.
    auto r = pelmarin({"import", "--dry-run", "--process", (inbox_ / "note.md").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Source Path\tTarget\tRule\tDestination\tAction\n" + (inbox_ / "note.md").string() +
                         "\tdefault\tnotes\t" + (app_data_ / "vault" / "notes" / "note.md").string() + "\tcopy\n");

    r = pelmarin({"import", "--dry-run", "--json", inbox_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // ordered_json keeps the keys in the order of the text. Plain json would sort them and put
    // "action" first, and the check on the first key would say nothing about the output.
    const auto plan = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].begin().key(), "source");
    // Pins the layout: one element per entry, indented by two spaces.
    EXPECT_EQ(r.out.substr(0, 6), "[\n  {\n");

    // Counts cannot be negative, so a sum of 0 means that all three tables are empty.
    EXPECT_EQ(count("batches") + count("items") + count("events"), 0);
    EXPECT_FALSE(fs::exists(app_data_ / "vault"));

    // --json alone changes nothing.
    r = pelmarin({"import", "--json", (inbox_ / "note.md").string()});
    // rfind with position 0 looks only at the start, so this tests a prefix: the file was queued
    // as in a plain import.
    EXPECT_EQ(r.out.rfind("Queued batch: ", 0), 0u);
}

TEST_F(ImportRun, RefusedInputEndsWithItsErrorLineAndQueuesNothing) {
    // Two folders without any file: the walk succeeds but finds nothing.
    fs::create_directories(root_ / "empty" / "sub");
    const fs::path missing = root_ / "missing.md";
    const std::string note = (inbox_ / "note.md").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // In the second case a good file comes before the missing one, and still nothing is queued:
    // all inputs are scanned before the batch is written. An unknown --target ends with 4 but an
    // unknown template, given by -t, with 1. The dry run uses the same codes as the import.
    const std::vector<Case> cases = {
        {{"import"}, 2, "ERROR [2]: no input paths provided\n"},
        {{"import", "--process", note, missing.string()},
         2,
         "ERROR [2]: failed to scan path " + missing.string() + ": input path does not exist: " + missing.string() + "\n"},
        {{"import", (root_ / "empty").string()}, 2, "ERROR [2]: no importable files found\n"},
        {{"import", "--target", "nosuch", note}, 4, "ERROR [4]: target not configured: nosuch\n"},
        {{"import", "-t", "nosuch", note}, 1, "ERROR [1]: template not found: nosuch\n"},
        {{"import", "--dry-run", "--target", "nosuch", note}, 4, "ERROR [4]: target not configured: nosuch\n"},
        {{"import", "--dry-run"}, 2, "ERROR [2]: no input paths provided\n"},
    };
    for (const Case& c : cases) {
        const auto r = pelmarin(c.args);
        EXPECT_EQ(r.exit_code, c.code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(count("batches") + count("items") + count("events"), 0);
    EXPECT_FALSE(fs::exists(app_data_ / "vault"));
}

// In English an import without paths ends with 2. With the message in another language the same
// refusal ends with 1, so the exit code here depends on the language set in the configuration.
TEST_F(ImportRun, TranslatedFailureMessagesMatchNoInputPhrase) {
    change_config("[import]", "[import]\nlanguage = \"zh-CN\"");
    const auto r = pelmarin({"import"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ERROR [1]: 未提供输入路径\n");
}

TEST_F(ImportRun, BrokenConfigurationOrDatabaseQueuesNothing) {
    // The second closing bracket is missing, so the file is not valid TOML.
    const std::string broken = "[[targets]\n";
    write_text(app_data_ / "config.toml", broken);
    auto r = pelmarin({"import", "--process", inbox_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Only the start of the message is compared; what follows comes from the parser.
    EXPECT_EQ(r.err.rfind("ERROR [1]: failed to load or initialize config in " + app_data_.string() + ": failed to parse ", 0),
              0u)
        << r.err;
    // The broken file must stay as the user left it and not be replaced by defaults. The next
    // check shows that no database was created beside it either.
    EXPECT_EQ(read_text(app_data_ / "config.toml"), broken);
    EXPECT_EQ(tree(app_data_), std::vector<std::string>{"config.toml"});

    // With the broken file gone the program writes a new configuration, and the second run gets as
    // far as the database.
    fs::remove(app_data_ / "config.toml");
    // Long enough to be read as a database, but without the header SQLite looks for, so SQLite
    // itself reports the error.
    const std::string not_a_database(8192, 'z');
    write_text(app_data_ / "data" / "pelmarin.db", not_a_database);
    r = pelmarin({"import", "--process", inbox_.string()});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(app_data_ / "data" / "pelmarin.db"), not_a_database);
    EXPECT_FALSE(fs::exists(app_data_ / "vault"));
}

TEST_F(ImportRun, ClipboardPathsComeAfterTheCommandLinePaths) {
    // Three lines: a quoted path, a folder, and a path that does not exist, the first two ending
    // as on Windows. Only the folder gives an item; the quoted line and the missing path are
    // passed over without an error.
    write_text(root_ / "clip.txt", "\"" + (inbox_ / "todo.txt").string() + "\"\r\n" + (inbox_ / "papers").string() +
                                       "\r\n" + (root_ / "gone").string() + "\n");
    // cat is called by its full path because the program's PATH will hold nothing but the fake
    // folder.
    const fs::path bin = fake_program("wl-paste", "/bin/cat '" + (root_ / "clip.txt").string() + "'\n");
    // With only this folder on PATH, a clipboard tool installed on the machine cannot answer
    // instead of the fake.
    const std::vector<platform::EnvChange> path_env = {{"PATH", bin.string()}};

    auto r = pelmarin({"import", "--clipboard", (inbox_ / "note.md").string()}, path_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Ordered by creation, the note from the command line comes first and the file from the
    // clipboard's folder second.
    EXPECT_EQ(rows("SELECT source_path FROM items ORDER BY created_at"),
              (Rows{{(inbox_ / "note.md").string()}, {(inbox_ / "papers" / "paper.pdf").string()}}));

    r = pelmarin({"import", "--clipboard", "--dry-run", "--json"}, path_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Without a path on the command line the clipboard alone is enough, and its folder holds one
    // file.
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 1u);

    // wl-paste without a Wayland display: xclip is asked next.
    fake_program("wl-paste", "echo 'Failed to connect to a Wayland server' >&2; exit 1\n");
    // echo and exit are built into the shell, so these scripts need nothing from PATH.
    fake_program("xclip", "echo '" + (inbox_ / "todo.txt").string() + "'\n");
    r = pelmarin({"import", "--clipboard"}, path_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM items WHERE source_path = '" + (inbox_ / "todo.txt").string() + "'"),
              (Rows{{"1"}}));
}

TEST_F(ImportRun, ClipboardFailuresAreInputErrorsInTheConsoleProgram) {
    const fs::path empty_bin = root_ / "empty-bin";
    fs::create_directories(empty_bin);
    // PATH names an empty folder, so neither tool can be found, whatever the machine has
    // installed.
    auto r = pelmarin({"import", "--clipboard"}, {{"PATH", empty_bin.string()}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "ERROR [2]: failed to open clipboard: neither wl-paste nor xclip is available\n");

    // Text made only of blanks and a line break counts as an empty clipboard.
    write_text(root_ / "clip.txt", "  \n");
    fs::path bin = fake_program("xclip", "/bin/cat '" + (root_ / "clip.txt").string() + "'\n");
    // The valid file on the command line does not rescue the import: an empty clipboard refuses
    // all of it.
    r = pelmarin({"import", "--clipboard", (inbox_ / "note.md").string()}, {{"PATH", bin.string()}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "ERROR [2]: clipboard is empty or does not contain text\n");

    // The windowless program does not count "clipboard" as an input error.
    r = run("pelmarinw", {"--app-data-dir", app_data_.string(), "import", "--clipboard"}, {{"PATH", bin.string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ERROR [1]: clipboard is empty or does not contain text\n");
    EXPECT_EQ(count("batches"), 0);
}

TEST_F(ImportRun, OpenShowsTheImportedMarkdownNotesOfVaultTargets) {
    // Puts the vault name into the default target by writing it in front of the target's status
    // line.
    change_config("status = \"active\"", "obsidian_vault = \"My Vault\"\nstatus = \"active\"");
    const fs::path seen = root_ / "opened.txt";
    // Appends, so that a further call would add a line and not hide the first.
    const fs::path bin = fake_program("xdg-open", "printf '%s\\n' \"$1\" >> '" + seen.string() + "'\n");
    // The usual folders stay on PATH behind the fake one, so the fake xdg-open is found before a
    // real one.
    const auto r = pelmarin({"import", "--process", "--open", inbox_.string()}, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Of the three imported files only the Markdown note is opened. Its path is relative to the
    // vault and fully escaped: the space becomes %20 and the slash %2F.
    EXPECT_EQ(opened_text(seen), "obsidian://open?vault=My%20Vault&file=notes%2Fnote.md\n");
}

TEST_F(ImportRun, ObsidianOpenHandsTheUriToTheOpener) {
    const fs::path seen = root_ / "opened.txt";
    // The text is written under another name and then moved, so the file being waited for appears
    // complete.
    const fs::path bin = fake_program("xdg-open", "printf '%s\\n' \"$1\" > '" + seen.string() + ".part'; mv '" +
                                                      seen.string() + ".part' '" + seen.string() + "'\n");
    // Uses run and not the pelmarin helper, so that no app-data folder is named on the command
    // line.
    auto r = run("pelmarin", {"obsidian", "open", "--vault", "My Vault", "Daily/2024-01-01.md"},
                 {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(opened_text(seen), "obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md\n");
    EXPECT_FALSE(fs::exists(root_ / "default-data"));

    r = run("pelmarin", {"obsidian", "open", "--vault", "V", "n.md"}, {{"PATH", (root_ / "nowhere").string()}});
    EXPECT_EQ(r.exit_code, 2);
    // Only the start is compared, as the rest depends on the system. The message repeats the URI,
    // so the user can open it by hand.
    EXPECT_EQ(r.err.rfind("ERROR [2]: failed to open Obsidian URI: obsidian://open?vault=V&file=n.md: failed to spawn ", 0),
              0u)
        << r.err;
}

TEST_F(ImportRun, ASourceSwappedForALinkAfterQueueingIsNotFollowed) {
    write_text(root_ / "outside" / "secret.txt", "not for the vault\n");
    auto r = pelmarin({"import", inbox_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The item already holds this path when the file is swapped, so the check must be made when
    // the agent reads the source and not only when it is queued.
    fs::remove(inbox_ / "todo.txt");
    fs::create_symlink(root_ / "outside" / "secret.txt", inbox_ / "todo.txt");

    r = pelmarin({"agent"});

    EXPECT_EQ(rows("SELECT status, error_code, error_message FROM items WHERE source_name = 'todo.txt'"),
              (Rows{{"failed", "E_SOURCE_INVALID", "source path is a link: " + (inbox_ / "todo.txt").string()}}));
    // The refused link stops neither of the other two items, and nothing from outside the inbox
    // reaches the vault.
    EXPECT_EQ(tree(app_data_ / "vault"),
              (std::vector<std::string>{"documents", "documents/paper.pdf", "notes", "notes/note.md"}));
}

TEST_F(ImportRun, ALinkNamedOnTheCommandLineIsQueuedAsTheFileItNames) {
    fs::create_symlink(inbox_ / "todo.txt", root_ / "todo-link.txt");
    const auto r = pelmarin({"import", "--process", (root_ / "todo-link.txt").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(rows("SELECT status, source_path FROM items"),
              (Rows{{"success", fs::canonical(inbox_ / "todo.txt").string()}}));
    EXPECT_EQ(read_text(app_data_ / "vault" / "notes" / "todo.txt"), "buy milk\n");
}

// The plan names what the import then does: a link named on the command line as the file or the
// folder it names, a link met in a walked folder not at all.
TEST_F(ImportRun, ADryRunPlansLinksAsTheImportTreatsThem) {
    write_text(root_ / "outside" / "real.md", "# real\n");
    write_text(root_ / "outside" / "other.md", "# other\n");
    fs::create_symlink(root_ / "outside" / "real.md", root_ / "link.md");
    fs::create_symlink(root_ / "outside" / "other.md", inbox_ / "inner-link.md");
    write_text(root_ / "elsewhere" / "walked.md", "# walked through a link\n");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "folder-link");
    // One input of each kind: a link to a file, a real folder that holds a link, and a link to a
    // folder.
    const std::vector<std::string> inputs = {(root_ / "link.md").string(), inbox_.string(),
                                             (root_ / "folder-link").string()};

    std::vector<std::string> args = {"import", "--dry-run", "--json"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    auto r = pelmarin(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> planned;
    for (const auto& row : nlohmann::json::parse(r.out)) {
        EXPECT_EQ(row["action"], "copy") << row;
        // Keyed by source, so the order of the rows does not matter when the plan is compared with
        // the import.
        planned[row["source"].get<std::string>()] = row["destination"].get<std::string>();
    }
    EXPECT_EQ(planned.count(fs::canonical(root_ / "outside" / "real.md").string()), 1u) << r.out;
    // real.md, the three inbox files and walked.md make five. inner-link.md, met during the walk,
    // is left out.
    EXPECT_EQ(planned.size(), 5u) << r.out;

    args = {"import", "--process"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    r = pelmarin(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> stored;
    for (const auto& row : rows("SELECT source_path, stored_path FROM items WHERE status = 'success'"))
        stored[row[0]] = row[1];
    // Both maps must agree in every source and destination, so a file that is planned but not
    // imported, or stored elsewhere, fails here.
    EXPECT_EQ(stored, planned);
}

// A command that prints JSON prints nothing else on standard output: a warning met on the way,
// coloured as on a terminal, goes to standard error.
TEST_F(ImportRun, ADryRunInJsonWarnsOnStandardErrorOnly) {
    write_text(inbox_ / "odd\xff.md", "a name that is not text\n");
    // std::nullopt takes NO_COLOR out of the environment, so a setting on the machine cannot
    // switch the colours off.
    const auto r = pelmarin({"import", "--dry-run", "--json", inbox_.string()},
                            {{"PELMARIN_LOG", "warn"}, {"NO_COLOR", std::nullopt}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // accept wants the whole text to be a single JSON value, so one stray log line on standard
    // output would fail here.
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 3u);
    // Starts at the message and leaves out the level before it, where colour codes may stand
    // between the words.
    EXPECT_NE(r.err.find("file name is not valid UTF-8: " + (inbox_ / "odd\xEF\xBF\xBD.md").string()),
              std::string::npos)
        << r.err;
}

TEST_F(ImportRun, AFileSizeLimitFailsTheCopyInsteadOfEndingTheProcess) {
    const fs::path big = root_ / "big" / "large.bin";
    // 30 MiB is above the shell's limit but below the 512 MB of the default configuration, so the
    // program accepts the file and fails only while copying.
    write_text(big, std::string(30 * 1024 * 1024, 'z'));
    pelmarin({"jobs", "list"});  // the configuration and the database, made without a limit
    // 10240 blocks of the shell's size: 5 or 10 MiB, well below the file.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 10240 && exec \"$@\"", "sh"};
    // The shell takes the word "sh" as its own name and passes the rest on as "$@". exec then
    // replaces the shell with the program, which inherits the limit and whose exit code is the one
    // captured.
    const auto program = program_argv("pelmarin", {"--app-data-dir", app_data_.string(), "import", "--process",
                                                   big.string()});
    argv.insert(argv.end(), program.begin(), program.end());
    const auto run = platform::run_process_capture(argv, program_env({}));
    ASSERT_TRUE(run.ok()) << run.error().full_message();

    // Crossing the limit raises SIGXFSZ, which by default ends the process. An ordinary exit code
    // shows that the program outlived it and saw a failed write, reported below as "File too
    // large".
    EXPECT_EQ(run->exit_code, 1) << run->out << run->err;
    const Rows items = rows("SELECT status, error_code, error_message FROM items");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][0], "failed");
    EXPECT_EQ(items[0][1], "E_COPY_FAILED");
    EXPECT_NE(items[0][2].find("File too large"), std::string::npos) << items[0][2];
    EXPECT_EQ(rows("SELECT status FROM batches"), (Rows{{"failed"}}));
    // The target folder was made but holds no partial copy.
    EXPECT_EQ(tree(app_data_ / "vault"), std::vector<std::string>{"inbox"});
}

}  // namespace
}  // namespace pelmarin
