// What the built program stores and prints when run from different folders, side by side, with
// hostile file names, or with a pipe on its output.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

class TrustRun : public testing::ProgramRunFixture {
protected:
    nlohmann::json json_of(const platform::ProcessOutput& run) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return nlohmann::json::parse(run.out, nullptr, false);
    }
};

// A relative --app-data-dir, a relative input path and relative target folders are stored as
// absolute paths: the same configuration used from another folder finds the same database,
// vault and sources.
TEST_F(TrustRun, RelativePathsAreStoredAbsolute) {
    const fs::path here = root_ / "here";
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_text(here / "in" / "note.md", "# note\n");

    working_folder_ = here;
    auto queued = run("pelmarin", {"--app-data-dir", "mydata", "import", "in/./note.md"});
    ASSERT_EQ(queued.exit_code, 0) << queued.err;
    const std::string batch_id = queued.out.substr(queued.out.find(": ") + 2, 36);
    EXPECT_NE(read_text(here / "mydata" / "config.toml").find("app_data_dir = \"" + (here / "mydata").string() + "\""),
              std::string::npos);

    struct Case {
        std::vector<std::string> args;
        std::string stored;  // the folder written into config.toml
    };
    const std::vector<Case> cases = {
        {{"targets", "add", "second", "vaults//second/"}, (here / "vaults" / "second").string()},
        {{"config", "set-target", "./vaults/first"}, (here / "vaults" / "first").string()},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--app-data-dir", "mydata"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto changed = run("pelmarin", args);
        ASSERT_EQ(changed.exit_code, 0) << changed.err;
        EXPECT_NE(changed.out.find("Path: " + c.stored + "\n"), std::string::npos) << changed.out;
        EXPECT_NE(read_text(here / "mydata" / "config.toml").find("root_path = \"" + c.stored + "\""),
                  std::string::npos)
            << c.stored;
    }

    // Process the queued item from another folder: it goes to the default target's new folder.
    working_folder_ = elsewhere;
    const std::string app = (here / "mydata").string();
    auto processed = run("pelmarin", {"--app-data-dir", app, "agent"});
    EXPECT_EQ(processed.exit_code, 0) << processed.err;
    const auto shown = json_of(run("pelmarin", {"--app-data-dir", app, "jobs", "show", batch_id, "--json"}));
    ASSERT_EQ(shown["items"].size(), 1u) << shown.dump();
    EXPECT_EQ(shown["items"][0]["source_path"], (here / "in" / "note.md").string());
    EXPECT_EQ(shown["items"][0]["status"], "success") << shown.dump();
    EXPECT_TRUE(fs::exists(here / "vaults" / "first" / "notes" / "note.md"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Every one of twenty `targets add` run at once reaches the file.
TEST_F(TrustRun, ParallelTargetsAddAllLand) {
    ASSERT_EQ(pelmarin({"targets", "list"}).exit_code, 0);
    constexpr int kRuns = 20;
    std::vector<platform::ProcessOutput> outputs(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.emplace_back([&, i] {
            const std::string name = "t" + std::to_string(i);
            outputs[i] = pelmarin({"targets", "add", name, (root_ / "vaults" / name).string()});
        });
    }
    for (auto& r : runs) r.join();
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(outputs[i].exit_code, 0) << outputs[i].err;

    const std::string listed = pelmarin({"targets", "list"}).out;
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_NE(listed.find("  t" + std::to_string(i) + "  "), std::string::npos) << i << "\n" << listed;
    }
}

// A file name with an ANSI escape and a tab reaches the terminal escaped in the dry-run table, the
// jobs table, the summary lines and the error line.
TEST_F(TrustRun, ControlCharactersInNamesArePrintedEscaped) {
    const std::string hostile = "red\x1b[31m\ttab.md";
    write_text(root_ / "in" / hostile, "# hostile\n");
    const std::string escaped = "red\\u{1b}[31m\\ttab.md";

    auto dry = pelmarin({"import", "--dry-run", (root_ / "in").string()});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.out.find(escaped), std::string::npos) << dry.out;

    auto queued = pelmarin({"import", "--process", (root_ / "in").string()});
    ASSERT_EQ(queued.exit_code, 0) << queued.err;
    const std::string batch_id = queued.out.substr(queued.out.find(": ") + 2, 36);
    auto shown = pelmarin({"jobs", "show", batch_id});
    EXPECT_NE(shown.out.find("red\\u001b[31m\\ttab.md"), std::string::npos) << shown.out;  // in the events

    auto missing = pelmarin({"import", (root_ / ("gone\x1b]0;title\x07")).string()});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("gone\\u{1b}]0;title\\u{7}"), std::string::npos) << missing.err;

    for (const auto* out : {&dry.out, &queued.out, &shown.out, &missing.err}) {
        EXPECT_EQ(out->find('\x1b'), std::string::npos) << *out;
        EXPECT_EQ(out->find('\t' + std::string("tab")), std::string::npos) << *out;
    }
}

// A right-to-left override in a file name would show "a\u202Edm.exe" as "aexe.md": the jobs
// view, the log lines and an error line print it escaped, while --json keeps the name as it is.
TEST_F(TrustRun, FormatCharactersInNamesArePrintedEscaped) {
    const std::string hostile = "a\xe2\x80\xae" "dm.exe";
    const std::string escaped = "a\\u{202e}dm.exe";
    write_text(root_ / "in" / hostile, "bytes\n");

    const std::vector<platform::EnvChange> info = {{"PELMARIN_LOG", "info"}};
    auto imported = pelmarin({"import", "--process", (root_ / "in").string()}, info);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    // Log lines go to standard output too, the first of them before the batch's own line.
    const std::string batch_id = imported.out.substr(imported.out.find("Queued batch: ") + 14, 36);
    auto shown = pelmarin({"jobs", "show", batch_id});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    auto missing = pelmarin({"import", (root_ / ("gone-" + hostile)).string()});
    EXPECT_EQ(missing.exit_code, 2);

    struct Case {
        const char* view;
        const std::string& text;
    };
    for (const Case& c : {Case{"log lines", imported.out}, Case{"jobs show", shown.out}, Case{"error", missing.err}}) {
        EXPECT_NE(c.text.find(escaped), std::string::npos) << c.view << ": " << c.text;
        EXPECT_EQ(c.text.find("\xe2\x80\xae"), std::string::npos) << c.view << ": " << c.text;
    }

    auto as_json = json_of(pelmarin({"jobs", "show", batch_id, "--json"}));
    EXPECT_NE(as_json.dump().find(hostile), std::string::npos) << as_json.dump();
}

// The URI opener gets none of the program's streams: one that inherited standard output would hold
// a pipe (`obsidian open ... | cat`) open for as long as it runs.
TEST_F(TrustRun, TheUriOpenerRunsOnTheNullDevice) {
    const fs::path bin = root_ / "bin";
    const fs::path received = root_ / "streams";
    write_text(bin / "xdg-open", "#!/bin/sh\nfds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                 "printf '%s\\n' \"$fds\" > '" + received.string() + ".tmp'\nmv '" +
                                     received.string() + ".tmp' '" + received.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    auto opened = pelmarin({"obsidian", "open", "--vault", "V", "a.md"},
                           {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    for (int i = 0; i < 1000 && !fs::exists(received); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text(received), "/dev/null\n/dev/null\n/dev/null\n");
}

}  // namespace
}  // namespace pelmarin
