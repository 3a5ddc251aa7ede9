// The windowless program's Explorer import launcher, its toasts read from the toast log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/background_process.hpp"
#include "support/program_run.hpp"
#include "support/toast_log.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// Starts the windowless program the way an Explorer click does. Since that program has no console
// for the user, the toasts are the result to check, and they collect in one log per test.
class LauncherRun : public testing::ProgramRunFixture {
protected:
    platform::ProcessOutput launch(std::vector<std::string> args) {
        // The fixed part goes in front, so a test passes only options and paths that belong to
        // run-import.
        args.insert(args.begin(), {"--app-data-dir", app_data_.string(), "explorer", "run-import"});
        return run("pelmarinw", args, {{"PELMARIN_TOAST_LOG", (root_ / "toasts.jsonl").string()}});
    }
    nlohmann::json last_toast() {
        const auto toasts = testing::ToastLogFile::read_toasts(root_ / "toasts.jsonl");
        // With no toast logged this gives a JSON null, so comparing a field fails the check
        // instead of reading past an empty list.
        return toasts.empty() ? nlohmann::json() : toasts.back();
    }
};

TEST_F(LauncherRun, QueueOnlyThenImportThenDuplicate) {
    // The default configuration routes notes and text files with the template "notes".
    const fs::path note = root_ / "inbox" / "note.md";
    write_text(note, "# Clicked in Explorer\n");

    auto queued = launch({"--queue-only", note.string()});
    EXPECT_EQ(queued.exit_code, 0) << queued.err;
    auto toast = last_toast();
    EXPECT_EQ(toast["title"], "Pelmarin");
    EXPECT_EQ(toast["body"], "Queued 1 item(s) for default using rule notes.");
    // Only the prefix is compared, because the rest identifies the batch.
    EXPECT_EQ(toast["detail"].get<std::string>().rfind("Batch ", 0), 0u) << toast;

    // Processing drains the whole queue, the earlier batch included.
    const fs::path other = root_ / "inbox" / "other.txt";
    write_text(other, "another file\n");
    // This run also stores note.md from the earlier batch, yet its toast says 1: a launcher counts
    // its own files only.
    auto imported = launch({other.string()});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    toast = last_toast();
    EXPECT_EQ(toast["body"], "Imported 1 file(s) into default using rule notes.");
    EXPECT_EQ(toast["detail"], "No duplicates skipped.");

    // Reported as a duplicate even though no launch imported it directly, which shows that the
    // previous run stored it.
    auto again = launch({note.string()});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    toast = last_toast();
    EXPECT_EQ(toast["body"], "Imported 0 file(s) into default using rule notes.");
    EXPECT_EQ(toast["detail"], "1 duplicate skipped.");
}

TEST_F(LauncherRun, FiveLaunchersStartedTogetherEachCountTheirOwnFile) {
    // The user selects five files and picks Import: Explorer starts five launchers at once, and
    // each drains the one queue, so one may store another's file.
    constexpr int kLaunchers = 5;
    // One program runs alone to its end first, so whatever a first run sets up is not part of the
    // race.
    ASSERT_EQ(pelmarin({"jobs", "list"}).exit_code, 0);
    // Toasts checked so far. The log grows across rounds, to 5, 10, 15 and 20 entries, and each
    // round looks only at its new ones.
    size_t shown = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<platform::BackgroundProcess> launchers;
        for (int i = 0; i < kLaunchers; ++i) {
            const fs::path file = root_ / "picked" / ("r" + std::to_string(round) + "-" + std::to_string(i) + ".md");
            // Round and index make every content different, so no file can be skipped as a
            // duplicate.
            write_text(file, "file " + std::to_string(i) + " of round " + std::to_string(round) + "\n");
            auto started = platform::BackgroundProcess::start(
                program_argv("pelmarinw", {"--app-data-dir", app_data_.string(), "explorer", "run-import", file.string()}),
                program_env({{"PELMARIN_TOAST_LOG", (root_ / "toasts.jsonl").string()}}), root_ / "launchers.log");
            ASSERT_TRUE(started.ok()) << started.error().full_message();
            launchers.push_back(std::move(started).value());
        }
        // Waiting starts only after all five are running; waiting inside the start loop would run
        // them one after another.
        for (auto& launcher : launchers) EXPECT_EQ(launcher.wait(), 0) << read_text(root_ / "launchers.log");
        const auto toasts = testing::ToastLogFile::read_toasts(root_ / "toasts.jsonl");
        ASSERT_EQ(toasts.size(), shown + kLaunchers);
        // Launchers may finish in any order, which does not matter because each must show the same
        // text.
        for (; shown < toasts.size(); ++shown) {
            EXPECT_EQ(toasts[shown]["body"], "Imported 1 file(s) into default using rule notes.");
            EXPECT_EQ(toasts[shown]["detail"], "No duplicates skipped.");
        }
    }
}

TEST_F(LauncherRun, FailuresBeforeProcessingShowTheFailureToastAndEndWith1) {
    // An option without a path counts as no input, just like an empty command line.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no input paths provided"},
        {{"--queue-only"}, "no input paths provided"},
    };
    for (const auto& [args, detail] : cases) {
        auto r = launch(args);
        EXPECT_EQ(r.exit_code, 1);
        // The same detail reaches both standard error and the toast.
        EXPECT_EQ(r.err, "ERROR [1]: " + detail + "\n");
        const auto toast = last_toast();
        EXPECT_EQ(toast["title"], "Pelmarin");
        EXPECT_EQ(toast["body"], "Import failed before processing finished.");
        EXPECT_EQ(toast["detail"], detail);
    }
    auto missing = launch({(root_ / "nowhere.md").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(last_toast()["body"], "Import failed before processing finished.");
    // Compared as a prefix, since standard error may go on with deeper causes that the toast
    // leaves out.
    EXPECT_EQ(missing.err.rfind("ERROR [1]: " + last_toast()["detail"].get<std::string>(), 0), 0u) << missing.err;
}

TEST_F(LauncherRun, AContextThatCannotLoadStillShowsTheFailureToast) {
    // The table header is never closed, so the config cannot be parsed and the failure comes
    // before any import work.
    write_text(app_data_ / "config.toml", "[import\n");
    auto r = launch({(root_ / "x.md").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(last_toast()["detail"], "failed to load or initialize config in " + app_data_.string());
}

}  // namespace
}  // namespace pelmarin
