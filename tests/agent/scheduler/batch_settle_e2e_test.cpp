// A command that reports its batch after draining the queue, while another processor still holds
// one of the batch's items: held by the test between the item's manifest record and its copy's
// name, then let go or killed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "platform/background_process.hpp"
#include "support/eventually.hpp"
#include "support/program_run.hpp"
#include "support/toast_log.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// The program under test: Launcher runs "explorer run-import" of pelmarinw and is also checked for
// its toast, ImportProcess runs "import --process" of pelmarin.
enum class Command { Launcher, ImportProcess };
// What becomes of the other processor while it holds the second item: it is let go and stores it,
// or it is killed and the item is left unfinished.
enum class OtherEnds { Stores, IsKilled };

struct Case {
    Command command;
    OtherEnds other;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace; without
// it a failing case would print its parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.command == Command::Launcher ? "Launcher" : "ImportProcess") << "/"
         << (c.other == OtherEnds::Stores ? "Stores" : "IsKilled");
}

class HeldItem : public testing::ProgramRunFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        // Two files make two items, one for each process to hold.
        write_text(root_ / "pick" / "one.md", "the first of two\n");
        write_text(root_ / "pick" / "two.md", "the second of two\n");
        pelmarin({"jobs", "list"});
    }

    // Both processes get the same app-data folder, and so the same queue, and the same toast log.
    // The pause file and the output log are each process's own, which lets the test hold and
    // release them separately.
    platform::BackgroundProcess start(const std::string& program, const std::vector<std::string>& args,
                                      const fs::path& pause, const std::string& log) {
        std::vector<std::string> all = {"--app-data-dir", app_data_.string()};
        all.insert(all.end(), args.begin(), args.end());
        auto process = platform::BackgroundProcess::start(
            program_argv(program, all),
            program_env({{"PELMARIN_TEST_PAUSE_AFTER_MANIFEST", pause.string()},
                         {"PELMARIN_TOAST_LOG", (root_ / "toasts.jsonl").string()}}),
            root_ / log);
        // The error is read only when the check fails, because the macro evaluates its streamed
        // message only then.
        EXPECT_TRUE(process.ok()) << process.error().full_message();
        return std::move(process).value();
    }

    // The process has reached its pause once the file has content; existence alone could be seen
    // before anything is written to it. Removing the file lets the process go on.
    static bool holds_item(const fs::path& pause) { return fs::exists(pause) && fs::file_size(pause) > 0; }
};

TEST_P(HeldItem, TheBatchIsCountedOnlyOnceEveryItemHasItsFinalStatus) {
    const Case c = GetParam();
    const fs::path held_by_command = root_ / "held-by-command";
    const fs::path held_by_other = root_ / "held-by-other";
    const std::vector<std::string> files = {(root_ / "pick" / "one.md").string(), (root_ / "pick" / "two.md").string()};
    std::vector<std::string> args = {"import", "--process"};
    std::string program = "pelmarin";
    if (c.command == Command::Launcher) {
        args = {"explorer", "run-import"};
        program = "pelmarinw";
    }
    args.insert(args.end(), files.begin(), files.end());

    // The command takes the batch's first item and is held; another processor takes the second.
    auto command = start(program, args, held_by_command, "command.log");
    // Waiting here fixes who holds what: started any earlier, the agent could take the first item
    // itself.
    ASSERT_TRUE(eventually([&] { return holds_item(held_by_command); }));
    auto other = start("pelmarin", {"agent"}, held_by_other, "other.log");
    ASSERT_TRUE(eventually([&] { return holds_item(held_by_other); }));

    // The command stores its item and finds the queue empty, while the other's is still running.
    fs::remove(held_by_command);
    // Exactly one success means the command's own item is stored while the other one is still
    // open.
    ASSERT_TRUE(eventually([&] {
        return rows("SELECT COUNT(*) FROM items WHERE status = 'success'") == Rows{{"1"}};
    }));
    // A report made too early would show as the command's exit, so it is given time to end before
    // the check that it has not.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(command.finished()) << "reported while an item of its batch was still running";

    if (c.other == OtherEnds::Stores) {
        fs::remove(held_by_other);
        EXPECT_EQ(other.wait(), 0);
    } else {
        other.kill();
    }
    // Waited for only after the other's fate is decided, since the command is expected to stay as
    // long as that item is running.
    const int code = command.wait();
    const std::string batch_id = rows("SELECT batch_id FROM batches")[0][0];
    if (c.other == OtherEnds::Stores) {
        EXPECT_EQ(code, 0) << read_text(root_ / "command.log");
        // Which process stored which file does not matter here, so only the statuses are compared.
        EXPECT_EQ(rows("SELECT status FROM items ORDER BY status"), (Rows{{"success"}, {"success"}}));
    } else {
        // Nobody is left to store it: the command settles it as a lone drain would.
        EXPECT_EQ(code, 6) << read_text(root_ / "command.log");
        // Sorting by status puts "failed" before "success" whatever the order of the items, and
        // COALESCE turns the missing error code of the stored item into a comparable "-".
        EXPECT_EQ(rows("SELECT status, COALESCE(error_code, '-') FROM items ORDER BY status"),
                  (Rows{{"failed", "E_INTERRUPTED"}, {"success", "-"}}));
    }
    if (c.command == Command::Launcher) {
        const auto toasts = testing::ToastLogFile::read_toasts(root_ / "toasts.jsonl");
        // An assertion that stops the test, because the lines below index the first toast. Both
        // processes write to this log, so it also shows that the batch was announced once.
        ASSERT_EQ(toasts.size(), 1u);
        if (c.other == OtherEnds::Stores) {
            // The command stored just one of the two files itself; the count of 2 shows that it
            // reports the whole batch.
            EXPECT_EQ(toasts[0]["body"], "Imported 2 file(s) into default using rule notes.");
            EXPECT_EQ(toasts[0]["detail"], "No duplicates skipped.");
        } else {
            EXPECT_EQ(toasts[0]["body"], "Import finished with 1 failure(s) after rule notes.");
            // The hint must name this very batch, hence the id read from the database.
            EXPECT_EQ(toasts[0]["detail"], "Run: pelmarin jobs retry " + batch_id);
        }
    }
}

// Both commands are run against both endings, as each has its own way of reporting.
INSTANTIATE_TEST_SUITE_P(BothCommands, HeldItem,
                         ::testing::Values(Case{Command::Launcher, OtherEnds::Stores},
                                           Case{Command::Launcher, OtherEnds::IsKilled},
                                           Case{Command::ImportProcess, OtherEnds::Stores},
                                           Case{Command::ImportProcess, OtherEnds::IsKilled}));

}  // namespace
}  // namespace pelmarin
