// The watch command run by the built programs on temporary folders.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "platform/background_process.hpp"
#include "support/eventually.hpp"
#include "support/program_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/toast_log.hpp"
#include "support/toast_xml.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// `watch` run as a real program over an input folder, with its log read back line by line.
class WatchRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        in_ = root_ / "in";
        vault_ = in_ / "vault";
        fs::create_directories(in_);
        pelmarin({"jobs", "list"});
        // The target lives inside the watched folder: its copies must never come back as new files.
        std::string config = read_text(app_data_ / "config.toml");
        const std::string from = "root_path = \"" + (app_data_ / "vault").string() + "\"";
        const auto at = config.find(from);
        ASSERT_NE(at, std::string::npos);
        config.replace(at, from.size(), "root_path = \"" + vault_.string() + "\"");
        config += "\n[[watch]]\npath = \"" + in_.string() + "\"\ndebounce_secs = 1\n";
        write_text(app_data_ / "config.toml", config);
    }

    std::vector<platform::EnvChange> watch_env() const {
        return program_env({{"PELMARIN_LOG", "info"}, {"PELMARIN_TOAST_LOG", (root_ / "toasts.jsonl").string()}});
    }

    platform::BackgroundProcess start_watch(const std::string& program = "pelmarin",
                                            const std::vector<std::string>& watch_args = {}) {
        // Each run writes its own log, so one run's lines are never taken for another's.
        log_file_ = root_ / ("watch-" + std::to_string(++runs_) + ".log");
        std::vector<std::string> args = {"--app-data-dir", app_data_.string(), "watch"};
        args.insert(args.end(), watch_args.begin(), watch_args.end());
        std::vector<std::string> argv = program_argv(program, args);
        // A program started in the background by a shell without job control has SIGINT ignored
        // and keeps it so; the runs that are sent it must not depend on how the tests were started.
        if (default_signals_) argv.insert(argv.begin(), {"/usr/bin/env", "--default-signal=INT,TERM"});
        auto process = platform::BackgroundProcess::start(argv, watch_env(), log_file_);
        EXPECT_TRUE(process.ok());
        const std::uint32_t id = process->id();
        EXPECT_TRUE(eventually([&] { return log().find("watcher started") != std::string::npos; }));
        EXPECT_EQ(read_text(pid_file()), std::to_string(id));
        return std::move(process).value();
    }

    // Starts once a file that waits in the folder has been imported by the start-up scan, so
    // that what a test writes next is met by the watching alone and never read half-written
    // by the scan.
    platform::BackgroundProcess start_watch_after_scan() {
        write_text(in_ / "before-start.md", "waiting before the start\n");
        auto process = start_watch();
        EXPECT_TRUE(eventually([&] { return log().find("startup scan complete: 1 file(s) imported") != std::string::npos; },
                               120s));
        return process;
    }

    // The quiet time after a file's last change before it is queued.
    void set_debounce(int secs) {
        std::string config = read_text(app_data_ / "config.toml");
        const std::string from = "debounce_secs = 1\n";
        const auto at = config.find(from);
        ASSERT_NE(at, std::string::npos);
        config.replace(at, from.size(), "debounce_secs = " + std::to_string(secs) + "\n");
        write_text(app_data_ / "config.toml", config);
    }

    fs::path pid_file() const { return app_data_ / "pelmarin-watch.pid"; }
    void expect_refused_for_the_pid_file(const std::function<std::string()>& put);
    // The log of the latest run.
    std::string log() const { return fs::exists(log_file_) ? read_text(log_file_) : ""; }
    std::vector<nlohmann::json> toasts() const { return testing::ToastLogFile::read_toasts(root_ / "toasts.jsonl"); }

    // The status of every item queued from the file, oldest first.
    std::vector<std::string> statuses(const fs::path& file) {
        std::vector<std::string> out;
        for (const auto& row : rows("SELECT status FROM items WHERE source_path = '" + file.string() +
                                    "' ORDER BY created_at"))
            out.push_back(row[0]);
        return out;
    }

    bool imported(const fs::path& file) {
        const auto s = statuses(file);
        return !s.empty() && (s.back() == "success" || s.back() == "duplicate");
    }

    // How often the line occurs in the latest run's log.
    size_t count(const std::string& line) const {
        size_t n = 0;
        const std::string text = log();
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    fs::path in_;
    fs::path vault_;
    fs::path log_file_;
    int runs_ = 0;
    bool default_signals_ = false;
};

TEST_F(WatchRun, ScansAtStartQueuesSettledFilesOnceAndNeverItsOwnCopies) {
    write_text(in_ / "already.md", "imported before\n");
    ASSERT_EQ(pelmarin({"import", "--process", (in_ / "already.md").string()}).exit_code, 0);
    write_text(in_ / "pre.md", "waiting at start\n");

    auto watcher = start_watch();
    ASSERT_TRUE(eventually([&] { return imported(in_ / "pre.md"); }));
    EXPECT_TRUE(eventually([&] { return log().find("startup scan complete: 1 file(s) imported, 1 skipped") != std::string::npos; }));

    write_text(in_ / "sub" / "deep" / "new.md", "written while watching\n");
    ASSERT_TRUE(eventually([&] { return imported(in_ / "sub" / "deep" / "new.md"); }));
    const Rows item = rows("SELECT import_subfolder, stored_path FROM items WHERE source_path = '" +
                           (in_ / "sub" / "deep" / "new.md").string() + "'");
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0][0], "sub/deep");
    EXPECT_EQ(item[0][1], (vault_ / "sub" / "deep" / "new.md").string());
    EXPECT_EQ(read_text(in_ / "sub" / "deep" / "new.md"), "written while watching\n");

    // Longer than a debounce and a pass: the stored copies inside the watched folder stay unqueued.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM items WHERE source_path LIKE '" + vault_.string() + "%'")[0][0], "0");
    EXPECT_EQ(statuses(in_ / "pre.md"), std::vector<std::string>{"success"});
    EXPECT_EQ(statuses(in_ / "sub" / "deep" / "new.md"), std::vector<std::string>{"success"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM batches WHERE source = 'watcher'")[0][0], "2");

    ASSERT_TRUE(eventually([&] { return toasts().size() == 2; }));
    const auto shown = toasts();
    EXPECT_EQ(shown[0]["title"], "Watch Import OK");
    EXPECT_EQ(shown[0]["body"], "Imported: pre.md");
    EXPECT_EQ(shown[1]["body"], "Imported: new.md");
    // Logged once the toast step is over.
    EXPECT_TRUE(eventually([&] {
        return log().find("queued stable file: " + (in_ / "sub" / "deep" / "new.md").string() + " (total queued: 1)") !=
               std::string::npos;
    })) << log();
}

TEST_F(WatchRun, DuplicatesRenamesStepwiseWritesAndVanishingFiles) {
    // The pauses below stay far inside the quiet time even when a loaded machine stalls the
    // writer, while the stepwise writing as a whole lasts longer than it.
    set_debounce(3);
    auto watcher = start_watch_after_scan();
    write_text(in_ / "a.md", "same content\n");
    ASSERT_TRUE(eventually([&] { return imported(in_ / "a.md"); }));
    write_text(in_ / "b.md", "same content\n");
    ASSERT_TRUE(eventually([&] { return imported(in_ / "b.md"); }));
    EXPECT_EQ(statuses(in_ / "b.md"), std::vector<std::string>{"duplicate"});
    ASSERT_TRUE(eventually([&] { return toasts().size() == 3; }));
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2]["title"], "Watch Import Warning");
    EXPECT_EQ(shown[2]["body"], "Skipped or failed: b.md");
    EXPECT_EQ(shown[2]["detail"], "Status: duplicate");

    write_text(root_ / "outside.md", "moved in\n");
    fs::rename(root_ / "outside.md", in_ / "moved.md");
    {
        std::ofstream slow(in_ / "slow.md", std::ios::binary);
        for (int part = 0; part < 12; ++part) {
            slow << "part " << part << "\n" << std::flush;
            std::this_thread::sleep_for(300ms);
        }
    }
    ASSERT_TRUE(eventually([&] { return imported(in_ / "moved.md") && imported(in_ / "slow.md"); }));
    EXPECT_EQ(statuses(in_ / "slow.md"), std::vector<std::string>{"success"});
    EXPECT_NE(read_text(vault_ / "notes" / "slow.md").find("part 11\n"), std::string::npos);

    // Removed after the watcher has seen it (a pass is 200 ms) and long before it settles: the probe
    // finds nothing three times and the file is skipped. Under heavy load the watcher may first
    // look after the removal, and then there is nothing to skip; either way nothing is queued.
    write_text(in_ / "vanishing.md", "gone soon\n");
    std::this_thread::sleep_for(600ms);
    fs::remove(in_ / "vanishing.md");
    const std::string vanishing = (in_ / "vanishing.md").string();
    eventually([&] { return log().find("file still locked after retries, skipping: " + vanishing) != std::string::npos; },
               120s);
    if (log().find("file locked on attempt 1/3, retrying in 1000ms: " + vanishing) != std::string::npos) {
        EXPECT_NE(log().find("file locked on attempt 3/3, retrying in 1000ms: " + vanishing), std::string::npos);
        EXPECT_NE(log().find("file still locked after retries, skipping: " + vanishing), std::string::npos);
    }
    EXPECT_TRUE(statuses(in_ / "vanishing.md").empty());
}

TEST_F(WatchRun, ThousandsOfFilesCreatedAtOnceAreEachQueuedOnce) {
    constexpr int kFiles = 2000;
    auto watcher = start_watch_after_scan();
    // One content for all: the first is stored and the rest are duplicates, which keeps the
    // processing short; what is checked is that every file reaches the queue exactly once.
    for (int i = 0; i < kFiles; ++i)
        write_text(in_ / ("burst-" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".md"), "burst\n");
    const std::string burst = (in_ / "burst-").string() + "%";
    const std::string settled = "SELECT COUNT(*) FROM items WHERE source_path LIKE '" + burst +
                                "' AND status IN ('success', 'duplicate')";
    ASSERT_TRUE(eventually([&] { return rows(settled)[0][0] == std::to_string(kFiles); }, 600s))
        << rows(settled)[0][0] << " of " << kFiles << " files imported";
    // Longer than a debounce and a pass: nothing comes a second time.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT source_path) FROM items WHERE source_path LIKE '" + burst + "'"),
              (Rows{{std::to_string(kFiles), std::to_string(kFiles)}}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM batches WHERE source = 'watcher'")[0][0], std::to_string(kFiles + 1));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM items WHERE status = 'success' AND source_path LIKE '" + burst + "'")[0][0],
              "1");
}

TEST_F(WatchRun, OneWatcherPerAppDataFolderAndAStalePidFileIsReplaced) {
    {
        auto first = start_watch();
        for (const std::string program : {"pelmarin", "pelmarinw"}) {
            auto second = run(program, {"--app-data-dir", app_data_.string(), "watch"});
            EXPECT_EQ(second.exit_code, 1) << program;
            EXPECT_NE(second.err.find("Another watcher instance is already running."), std::string::npos) << second.err;
        }
        EXPECT_EQ(read_text(pid_file()), std::to_string(first.id()));
        first.kill();
    }
    // Ended from outside: the pid file stays behind, names no running process, and is replaced.
    ASSERT_TRUE(fs::exists(pid_file()));
    write_text(in_ / "while-stopped.md", "written while no watcher ran\n");
    auto restarted = start_watch();
    EXPECT_TRUE(eventually([&] { return imported(in_ / "while-stopped.md"); }));
    restarted.kill();

    write_text(pid_file(), "not a number");
    auto again = start_watch();
    EXPECT_TRUE(eventually([&] { return log().find("startup scan complete: 0 file(s) imported, 1 skipped") != std::string::npos; }));
}

// Started at the same moment, two watchers of one app-data folder both look before either has
// written its pid; only a lock held for the whole run leaves one of them running.
TEST_F(WatchRun, OfTwoWatchersStartedTogetherExactlyOneKeepsRunning) {
    constexpr int kRounds = 20;
    const auto started = [](const fs::path& log) { return read_text(log).find("watcher started") != std::string::npos; };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path logs[2] = {root_ / ("together-" + std::to_string(round) + "-a.log"),
                                  root_ / ("together-" + std::to_string(round) + "-b.log")};
        const std::vector<std::string> args = {"--app-data-dir", app_data_.string(), "watch", "--path", in_.string()};
        auto first = platform::BackgroundProcess::start(program_argv("pelmarin", args), watch_env(), logs[0]);
        auto second = platform::BackgroundProcess::start(program_argv("pelmarin", args), watch_env(), logs[1]);
        ASSERT_TRUE(first.ok() && second.ok());
        // Both started watching, or one of them gave up.
        ASSERT_TRUE(eventually([&] {
            return first->finished() || second->finished() || (started(logs[0]) && started(logs[1]));
        }));
        ASSERT_NE(first->finished(), second->finished()) << read_text(logs[0]) << read_text(logs[1]);
        auto& loser = first->finished() ? *first : *second;
        auto& winner = first->finished() ? *second : *first;
        const fs::path& loser_log = first->finished() ? logs[0] : logs[1];
        EXPECT_EQ(loser.exit_code(), 1);
        EXPECT_NE(read_text(loser_log).find("Another watcher instance is already running."), std::string::npos)
            << read_text(loser_log);
        EXPECT_TRUE(eventually([&] { return read_text(pid_file()) == std::to_string(winner.id()); }));
        EXPECT_FALSE(winner.finished());
        // Killed, as `watch` ends: the next round finds its pid file left behind.
        winner.kill();
    }
}

// Whatever a pid file left behind names or is, a watcher that finds no live holder of its lock
// starts, and writes its pid into a regular file of its own, never through a link.
TEST_F(WatchRun, APidFileWithoutALiveWatcherNeitherBlocksNorIsWrittenThrough) {
    auto bystander = platform::BackgroundProcess::start({"/bin/sleep", "300"}, {}, root_ / "sleep.out");
    ASSERT_TRUE(bystander.ok());
    const fs::path precious = root_ / "precious.txt";
    const fs::path nowhere = root_ / "nowhere.txt";
    struct Case {
        std::string what;
        std::function<void()> put;
    };
    const std::vector<Case> cases = {
        {"the id of a live process of another program", [&] { write_text(pid_file(), std::to_string(bystander->id())); }},
        {"a link to another file", [&] { fs::create_symlink(precious, pid_file()); }},
        {"a link to nothing", [&] { fs::create_symlink(nowhere, pid_file()); }},
        {"a second name of another file", [&] { fs::create_hard_link(precious, pid_file()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(precious, "precious\n");
        fs::remove(pid_file());
        c.put();
        auto watcher = start_watch();
        EXPECT_FALSE(watcher.finished()) << log();
        EXPECT_EQ(fs::symlink_status(pid_file()).type(), fs::file_type::regular);
        EXPECT_EQ(fs::hard_link_count(pid_file()), 1u);
        EXPECT_EQ(read_text(precious), "precious\n");
        EXPECT_FALSE(fs::exists(nowhere));
        watcher.kill();
    }
    EXPECT_FALSE(bystander->finished());
    bystander->kill();
}

TEST_F(WatchRun, ALinkBetweenTheWatchedFolderAndTheVaultNeverBringsItsCopiesBack) {
    const fs::path real = root_ / "w" / "real";
    const fs::path link = root_ / "w" / "link";
    fs::create_directories(real);
    fs::create_directory_symlink(real, link);
    // The vault lies in the watched folder either way; only one side names it through the link.
    const struct {
        fs::path root;
        fs::path watched;
    } cases[] = {{real / "vault", link}, {link / "vault", real}};
    std::string root_line = "root_path = \"" + vault_.string() + "\"";
    int notes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("root " + c.root.string() + ", watching " + c.watched.string());
        std::string config = read_text(app_data_ / "config.toml");
        const auto at = config.find(root_line);
        ASSERT_NE(at, std::string::npos);
        root_line = "root_path = \"" + c.root.string() + "\"";
        write_text(app_data_ / "config.toml", config.replace(at, config.find('\n', at) - at, root_line));

        const std::string name = "note-" + std::to_string(++notes) + ".md";
        write_text(real / name, "note " + std::to_string(notes) + "\n");
        auto watcher = start_watch("pelmarin", {"--path", c.watched.string()});
        ASSERT_TRUE(eventually([&] { return imported(c.watched / name); }));
        // Two debounces and more: a stored copy taken for a new file would have been queued by now.
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM items")[0][0], std::to_string(notes));
        EXPECT_FALSE(fs::exists(real / "vault" / "vault"));
        watcher.kill();
    }
}

TEST_F(WatchRun, TheAppDataFolderInsideTheWatchedFolderIsNeverImported) {
    // The default vault lies in the app-data folder too.
    app_data_ = in_ / "app-data";
    ASSERT_EQ(pelmarin({"jobs", "list"}).exit_code, 0);
    write_text(in_ / "note.md", "a note\n");
    auto watcher = start_watch("pelmarin", {"--path", in_.string()});
    EXPECT_TRUE(eventually([&] { return imported(in_ / "note.md"); }));
    // The run keeps writing there (database log, pid file, log files) while these debounces pass.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(rows("SELECT source_path FROM items"), (Rows{{(in_ / "note.md").string()}}));
    EXPECT_TRUE(fs::exists(app_data_ / "vault" / "notes" / "note.md"));
}

TEST_F(WatchRun, ANameThatIsNotTextIsPassedOverWithOneWarningEachTimeItIsMet) {
    // An escape and a byte that is not UTF-8: the line shows the one escaped, the other replaced.
    const std::string bad = "odd\x1b\xff";
    const std::string shown = "odd\\u{1b}\xEF\xBF\xBD";
    write_text(in_ / (bad + ".md"), "named before the start\n");
    write_text(in_ / bad / "inside.md", "in a folder named so\n");
    write_text(in_ / "before.md", "a good name, for the scan's summary line\n");
    auto warnings = [&](const fs::path& folder, const std::string& name) {
        const std::string line = "WARN pelmarin::agent::watcher: file name is not valid UTF-8: " +
                                 (folder / name).string() + "\n";
        size_t count = 0;
        const std::string text = log();
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    };
    for (int run = 0; run < 2; ++run) {
        auto watcher = start_watch();
        ASSERT_TRUE(eventually([&] { return log().find("startup scan complete") != std::string::npos; }));
        EXPECT_EQ(warnings(in_, shown + ".md"), 1u) << log();
        EXPECT_EQ(warnings(in_, shown), 1u) << log();
        watcher.kill();
    }
    auto watcher = start_watch();
    // Written while the scan ran, the file would be met by the scan and by the watching: a line each.
    ASSERT_TRUE(eventually([&] { return log().find("startup scan complete") != std::string::npos; }));
    write_text(in_ / "sub" / (bad + "-later.md"), "named while watching\n");
    write_text(in_ / "sub" / "good.md", "a good name\n");
    ASSERT_TRUE(eventually([&] { return imported(in_ / "sub" / "good.md"); }));
    ASSERT_TRUE(eventually([&] { return warnings(in_ / "sub", shown + "-later.md") == 1; })) << log();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(warnings(in_ / "sub", shown + "-later.md"), 1u);
    EXPECT_EQ(rows("SELECT source_path FROM items ORDER BY created_at"),
              (Rows{{(in_ / "before.md").string()}, {(in_ / "sub" / "good.md").string()}}));
}

TEST_F(WatchRun, AWatchedFolderThatGoesAndComesBackIsWatchedAgain) {
    const fs::path drop = root_ / "drop";
    write_text(drop / "first.md", "there at the start\n");
    auto watcher = start_watch("pelmarin", {"--path", drop.string()});
    ASSERT_TRUE(eventually([&] { return imported(drop / "first.md"); }));
    const std::string gone_line = "WARN pelmarin::agent::watcher: watcher error: watched folder is gone: " +
                                  drop.string() + "\n";
    const std::string watching_line = "INFO pelmarin::agent::watcher: watching directory: " + drop.string() +
                                      " (target: None, extensions: None)\n";

    // Each way a folder goes away, then comes back; `put` is the file that must be imported after.
    struct Case {
        std::string name;
        std::function<void()> go;
        std::function<void()> come_back;
        fs::path put;
    };
    const std::vector<Case> cases = {
        {"deleted and made again", [&] { fs::remove_all(drop); },
         [&] {
             fs::create_directory(drop);
             write_text(drop / "x.md", "hi\n");
         },
         drop / "x.md"},
        {"renamed away and back", [&] { fs::rename(drop, root_ / "away"); },
         [&] {
             fs::rename(root_ / "away", drop);
             write_text(drop / "after-rename.md", "written after it came back\n");
         },
         drop / "after-rename.md"},
        // The new folder arrives with its file: only the scan on its return can find it.
        {"replaced by another folder", [&] { fs::rename(drop, root_ / "old-drop"); },
         [&] {
             write_text(root_ / "new-drop" / "brought.md", "came with the new folder\n");
             fs::rename(root_ / "new-drop", drop);
         },
         drop / "brought.md"},
    };
    size_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        c.go();
        ASSERT_TRUE(eventually([&] { return count(gone_line) == round; })) << log();
        // Several passes: the folder is looked for again and again, but said gone once.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(count(gone_line), round);
        c.come_back();
        EXPECT_TRUE(eventually([&] { return imported(c.put); })) << log();
        EXPECT_EQ(count(watching_line), round + 1);
        EXPECT_FALSE(watcher.finished());
    }
    // Watched as before after all that: a file changed in place comes again, once.
    write_text(drop / "x.md", "hi again\n");
    EXPECT_TRUE(eventually([&] { return statuses(drop / "x.md").size() == 2 && imported(drop / "x.md"); })) << log();
    EXPECT_EQ(count(gone_line), cases.size());
}

// The watched path stays, but comes to name another folder: the folder watched so far is no
// longer the one there, and the one there now is watched and scanned.
TEST_F(WatchRun, AWatchedPathThatComesToNameAnotherFolderIsWatchedAnew) {
    struct Case {
        std::string name;
        fs::path watched;
        std::function<void()> make;    // the watched folder at the start
        std::function<void()> change;  // the path comes to name a folder holding "brought.md"
    };
    const fs::path one = root_ / "link";
    const fs::path two = root_ / "above";
    const std::vector<Case> cases = {
        {"a link pointed at another folder", one / "inbox",
         [&] {
             fs::create_directories(one / "old");
             write_text(one / "new" / "brought.md", "waiting in the folder the link comes to name\n");
             fs::create_directory_symlink(one / "old", one / "inbox");
         },
         [&] {
             // Replaced in one step, as `ln -sfn` does it.
             fs::create_directory_symlink(one / "new", one / "inbox.next");
             fs::rename(one / "inbox.next", one / "inbox");
         }},
        {"the folder above renamed and another put in its place", two / "top" / "inbox",
         [&] { fs::create_directories(two / "top" / "inbox"); },
         [&] {
             write_text(two / "other" / "inbox" / "brought.md", "came with the folder put in its place\n");
             fs::rename(two / "top", two / "top-old");
             fs::rename(two / "other", two / "top");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        write_text(c.watched / "first.md", "there at the start: " + c.name + "\n");
        auto watcher = start_watch("pelmarin", {"--path", c.watched.string()});
        ASSERT_TRUE(eventually([&] { return imported(c.watched / "first.md"); })) << log();
        const std::string gone_line = "WARN pelmarin::agent::watcher: watcher error: watched folder is gone: " +
                                      c.watched.string() + "\n";
        const std::string watching_line = "INFO pelmarin::agent::watcher: watching directory: " +
                                          c.watched.string() + " (target: None, extensions: None)\n";

        c.change();
        EXPECT_TRUE(eventually([&] { return imported(c.watched / "brought.md"); })) << log();
        write_text(c.watched / "after.md", "written after the change: " + c.name + "\n");
        EXPECT_TRUE(eventually([&] { return imported(c.watched / "after.md"); })) << log();
        // Several passes: the new folder is not taken for another one again.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(count(gone_line), 1u) << log();
        EXPECT_EQ(count(watching_line), 2u) << log();
        EXPECT_FALSE(watcher.finished());
    }
}

// Asked to end, even in the middle of a start-up scan that would take minutes, the watcher ends
// as after any stop: its connections are closed, so the database's log is folded back and removed.
TEST_F(WatchRun, AskedToEndMidScanTheWatcherEndsCleanly) {
    // Each its own content, so each is queued and imported: minutes of work for the scan.
    for (int i = 0; i < 20000; ++i)
        write_text(in_ / ("many-" + std::to_string(i / 1000)) / ("f" + std::to_string(i) + ".md"),
                   "file " + std::to_string(i) + "\n");
    default_signals_ = true;
    for (const std::string signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        auto watcher = start_watch();
        ASSERT_TRUE(eventually([&] { return log().find("startup scan imported: ") != std::string::npos; }, 120s));
        ASSERT_EQ(platform::run_process_capture({"/bin/kill", "-" + signal, std::to_string(watcher.id())})->exit_code, 0);
        ASSERT_TRUE(eventually([&] { return watcher.finished(); })) << log();
        EXPECT_EQ(watcher.exit_code(), 0) << log();
        EXPECT_EQ(count("INFO pelmarin::agent::watcher: watcher received shutdown signal\n"), 1u) << log();
        EXPECT_EQ(log().find("startup scan complete"), std::string::npos) << log();
        EXPECT_FALSE(fs::exists(pid_file()));
        EXPECT_FALSE(fs::exists(app_data_ / "data" / "pelmarin.db-wal"));
    }
}

TEST_F(WatchRun, AToastForANameWithControlCharactersIsAValidDocument) {
    const std::string name = "bell\x07 esc\x1b.md";
    auto watcher = start_watch_after_scan();
    write_text(in_ / name, "a note with an odd name\n");
    ASSERT_TRUE(eventually([&] { return imported(in_ / name); }));
    ASSERT_TRUE(eventually([&] { return toasts().size() == 2; }));
    const auto toast = toasts().back();
    EXPECT_EQ(toast["body"], "Imported: bell\\u{7} esc\\u{1b}.md");
    EXPECT_EQ(testing::toast_xml_texts(toast["xml"].get<std::string>()),
              (std::vector<std::string>{"Watch Import OK", "Imported: bell\\u{7} esc\\u{1b}.md"}));
}

// A watcher without the pid file's lock could run beside another one and import every file
// twice: when the file cannot be opened or locked, the watcher ends before it watches anything.
// `put` makes the pid file unusable and gives the reason the system names.
void WatchRun::expect_refused_for_the_pid_file(const std::function<std::string()>& put) {
    const std::string reason = put();
    for (const std::string program : {"pelmarin", "pelmarinw"}) {
        SCOPED_TRACE(program);
        log_file_ = root_ / (program + "-refused.log");
        auto watcher = platform::BackgroundProcess::start(
            program_argv(program, {"--app-data-dir", app_data_.string(), "watch"}), watch_env(), log_file_);
        ASSERT_TRUE(watcher.ok());
        const bool ended = eventually([&] { return watcher->finished(); }, 20s);
        if (!ended) watcher->kill();
        ASSERT_TRUE(ended) << log();
        EXPECT_EQ(watcher->exit_code(), 1);
        EXPECT_NE(log().find("cannot lock the watcher's pid file " + pid_file().string() + ": " + reason),
                  std::string::npos)
            << log();
        EXPECT_EQ(log().find("watching directory"), std::string::npos) << log();
    }
}

TEST_F(WatchRun, APidFileThatCannotBeLockedEndsTheWatcherBeforeItWatches) {
    expect_refused_for_the_pid_file([&] {
        fs::create_directory(pid_file());
        return std::string("Is a directory");
    });
}

TEST_F(WatchRun, AReadOnlyPidFileOrAppDataFolderEndsTheWatcherBeforeItWatches) {
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(root_));
    expect_refused_for_the_pid_file([&] {
        write_text(pid_file(), "");
        fs::permissions(pid_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        return std::string("Permission denied");
    });
    fs::remove(pid_file());
    expect_refused_for_the_pid_file([&] {
        fs::permissions(app_data_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return std::string("Permission denied");
    });
    fs::permissions(app_data_, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(WatchRun, PathErrorsAndTheirExitCodes) {
    write_text(root_ / "a-file", "x");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"pelmarin", {"--path", (root_ / "missing").string()}, 2,
         "watch path is not a directory: " + (root_ / "missing").string()},
        {"pelmarinw", {"--path", (root_ / "missing").string()}, 1,
         "watch path is not a directory: " + (root_ / "missing").string()},
        {"pelmarin", {"--path", in_.string(), "--path", (root_ / "a-file").string()}, 2,
         "watch path is not a directory: " + (root_ / "a-file").string()},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--app-data-dir", app_data_.string(), "watch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(c.program, args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.program << " " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(pid_file()));
    }

    std::string config = read_text(app_data_ / "config.toml");
    write_text(app_data_ / "config.toml", config.substr(0, config.find("\n[[watch]]")) + "\n[[watch]]\npath = \"" +
                                              (root_ / "a-file").string() + "\"\n");
    auto file_entry = pelmarin({"watch"});
    EXPECT_NE(file_entry.err.find("watch path does not exist: " + (root_ / "a-file").string()), std::string::npos);
    EXPECT_NE(file_entry.exit_code, 0);

    write_text(app_data_ / "config.toml", config.substr(0, config.find("\n[[watch]]")) + "\n");
    auto none = pelmarin({"watch"});
    EXPECT_NE(none.err.find("no watch paths configured. Add [[watch]] sections to config.toml or use `pelmarin "
                            "watch --path <dir>`"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(fs::exists(pid_file()));
}

}  // namespace
}  // namespace pelmarin
