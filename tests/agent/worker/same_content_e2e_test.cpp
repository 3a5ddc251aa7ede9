// Two processors importing the same content at once, run by the built program: one is held
// between writing its manifest record and giving its copy a name, while the other meets that
// record.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "platform/background_process.hpp"
#include "support/eventually.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// What the test does to the first processor while the second one waits on its record.
enum class FirstEnds {
    Stored,     // it goes on and stores its copy
    CopyFails,  // its temporary copy is taken away, so that giving it its name fails
    Killed,     // it is killed, and recovered only once the second has given up
};

void PrintTo(FirstEnds ends, std::ostream* out) {
    switch (ends) {
        case FirstEnds::Stored: *out << "Stored"; return;
        case FirstEnds::CopyFails: *out << "CopyFails"; return;
        case FirstEnds::Killed: *out << "Killed"; return;
    }
}

class SameContent : public testing::ProgramRunFixture, public ::testing::WithParamInterface<FirstEnds> {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        write_text(root_ / "first" / "f.txt", "the same text\n");
        write_text(root_ / "second" / "f.txt", "the same text\n");
        pelmarin({"jobs", "list"});
    }

    platform::BackgroundProcess start_import(const std::string& folder, std::vector<platform::EnvChange> env) {
        auto process = platform::BackgroundProcess::start(
            program_argv("pelmarin", {"--app-data-dir", app_data_.string(), "import", "--process",
                                      (root_ / folder / "f.txt").string()}),
            program_env(std::move(env)), root_ / (folder + ".log"));
        EXPECT_TRUE(process.ok()) << process.error().full_message();
        return std::move(process).value();
    }

    std::string item_of(const std::string& folder) {
        const Rows found = rows("SELECT item_id FROM items WHERE source_path = '" +
                                (root_ / folder / "f.txt").string() + "'");
        return found.size() == 1 ? found[0][0] : std::string();
    }
};

TEST_P(SameContent, TheSecondIsADuplicateOnlyOfACopyThatIsThere) {
    const fs::path pause = root_ / "paused";
    auto first = start_import("first", {{"PELMARIN_TEST_PAUSE_AFTER_MANIFEST", pause.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(pause) && fs::file_size(pause) > 0; }));
    const std::string first_item = read_text(pause);
    ASSERT_EQ(rows("SELECT item_id FROM manifest_records"), (Rows{{first_item}}));

    // The second meets the first one's record before the copy has its name, and waits.
    auto second = start_import("second", {{"PELMARIN_LOG", "pelmarin::agent::worker=info"}});
    ASSERT_TRUE(eventually([&] {
        return second.finished() ||
               read_text(root_ / "second.log").find("waiting for another import of the same content") !=
                   std::string::npos;
    }));

    const fs::path notes = app_data_ / "vault" / "notes";
    if (GetParam() == FirstEnds::CopyFails) fs::remove(notes / (".pelmarin-" + first_item + ".tmp"));
    if (GetParam() == FirstEnds::Killed) {
        first.kill();
    } else {
        fs::remove(pause);
        first.wait();
    }
    second.wait();
    const std::string second_item = item_of("second");

    switch (GetParam()) {
        case FirstEnds::Stored:
            EXPECT_EQ(rows("SELECT status FROM items WHERE item_id = '" + first_item + "'"), (Rows{{"success"}}));
            EXPECT_EQ(rows("SELECT i.status FROM items AS i JOIN manifest_records AS m ON m.record_id = i.duplicate_of "
                           "WHERE i.item_id = '" + second_item + "' AND m.item_id = '" + first_item + "'"),
                      (Rows{{"duplicate"}}));
            break;
        case FirstEnds::CopyFails:
            EXPECT_EQ(rows("SELECT status, error_code FROM items WHERE item_id = '" + first_item + "'"),
                      (Rows{{"failed", "E_COPY_FAILED"}}));
            EXPECT_EQ(rows("SELECT status FROM items WHERE item_id = '" + second_item + "'"), (Rows{{"success"}}));
            EXPECT_EQ(rows("SELECT item_id FROM manifest_records"), (Rows{{second_item}}));
            break;
        case FirstEnds::Killed: {
            // The second gave up waiting; the first is recovered by the next lone processor, and
            // a retry stores the content once.
            EXPECT_EQ(rows("SELECT status, error_code, error_message FROM items WHERE item_id = '" + second_item + "'"),
                      (Rows{{"failed", "E_MANIFEST_FAILED",
                             "another import of the same content did not finish: " + (notes / "f.txt").string()}}));
            EXPECT_EQ(pelmarin({"agent"}).exit_code, 0);
            EXPECT_EQ(rows("SELECT status FROM items WHERE item_id = '" + first_item + "'"), (Rows{{"failed"}}));
            const std::string batch = rows("SELECT batch_id FROM items WHERE item_id = '" + second_item + "'")[0][0];
            EXPECT_EQ(pelmarin({"jobs", "retry", batch}).exit_code, 0);
            EXPECT_EQ(pelmarin({"agent"}).exit_code, 0);
            EXPECT_EQ(rows("SELECT status FROM items WHERE item_id = '" + second_item + "'"), (Rows{{"success"}}));
            EXPECT_EQ(rows("SELECT item_id FROM manifest_records"), (Rows{{second_item}}));
            break;
        }
    }
    // Whatever became of the first, the content is stored once, under a real name, and its
    // record names it.
    EXPECT_EQ(tree(app_data_ / "vault"), (std::vector<std::string>{"notes", "notes/f.txt"}));
    EXPECT_EQ(read_text(notes / "f.txt"), "the same text\n");
    EXPECT_EQ(rows("SELECT stored_path FROM manifest_records"), (Rows{{(notes / "f.txt").string()}}));
}

INSTANTIATE_TEST_SUITE_P(FirstProcessor, SameContent,
                         ::testing::Values(FirstEnds::Stored, FirstEnds::CopyFails, FirstEnds::Killed),
                         [](const ::testing::TestParamInfo<FirstEnds>& info) {
                             return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace pelmarin
