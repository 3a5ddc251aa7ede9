#include "agent/scheduler/drain.hpp"

#include <gtest/gtest.h>

#include "support/import_fixture.hpp"
#include "support/log_capture.hpp"

namespace pelmarin {
namespace {

using testing::capture_logs;
using testing::ImportFixture;
using testing::write_file;

class QueueDrain : public ImportFixture {};

TEST_F(QueueDrain, EmptyQueueProcessesNothing) {
    auto next = process_next_item(context());
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(*next);
    std::string printed;
    const auto logs = capture_logs([&] { printed = drain(); });
    EXPECT_EQ(printed, "Processed items: 0\n");
    EXPECT_NE(logs.find(" INFO pelmarin::agent::scheduler: agent queue drain completed processed=0\n"),
              std::string::npos)
        << logs;
}

TEST_F(QueueDrain, ItemFailuresDoNotStopTheDrain) {
    write_file(dir / "in/a.pdf", "a");
    write_file(dir / "in/c.pdf", "c");
    const auto ok_batch = enqueue({dir / "in/a.pdf", dir / "in/missing.pdf", dir / "in/c.pdf"});
    const auto other_batch = enqueue({dir / "in/a.pdf"});
    std::string printed;
    const auto logs = capture_logs([&] { printed = drain(); });
    EXPECT_EQ(printed, "Processed items: 4\n");
    EXPECT_EQ(batch(ok_batch).status, "failed");
    EXPECT_EQ(batch(other_batch).status, "duplicate");

    std::map<std::string, std::string> status_by_name;
    std::string failed_id, imported_id, duplicate_id;
    for (const auto& item : items(ok_batch)) {
        status_by_name[item.source_name] = item.status;
        if (item.status == "failed") failed_id = item.item_id;
        if (item.source_name == "a.pdf") imported_id = item.item_id;
    }
    EXPECT_EQ(status_by_name, (std::map<std::string, std::string>{
                                  {"a.pdf", "success"}, {"missing.pdf", "failed"}, {"c.pdf", "success"}}));
    const auto dup = only_item(other_batch);
    const auto record = query_text("SELECT record_id FROM manifest_records WHERE item_id = '" + imported_id + "'");

    EXPECT_NE(logs.find("ERROR pelmarin::agent::worker: validation failed item_id=" + failed_id +
                        " error=source file does not exist: " + (dir / "in/missing.pdf").string() + "\n"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find(" WARN pelmarin::agent::worker: duplicate skipped item_id=" + dup.item_id +
                        " duplicate_of=" + record.value_or("?") + "\n"),
              std::string::npos);
    EXPECT_NE(logs.find(" INFO pelmarin::agent::worker: item imported item_id=" + imported_id + " stored_path=" +
                        (dir / "vault/a.pdf").string() + "\n"),
              std::string::npos);
    EXPECT_NE(logs.find("agent queue drain completed processed=4\n"), std::string::npos);
}

TEST_F(QueueDrain, ItemsAreTakenOldestFirstAndOnlyOnce) {
    write_file(dir / "in/first.pdf", "same");
    write_file(dir / "in/second.pdf", "same");
    const auto first = enqueue({dir / "in/first.pdf"});
    const auto second = enqueue({dir / "in/second.pdf"});
    auto took = process_next_item(context());
    ASSERT_TRUE(took.ok() && *took);
    EXPECT_EQ(only_item(first).status, "success");
    EXPECT_EQ(only_item(second).status, "queued");
    EXPECT_EQ(batch(second).status, "queued");
    took = process_next_item(context());
    ASSERT_TRUE(took.ok() && *took);
    EXPECT_EQ(only_item(second).status, "duplicate");
    took = process_next_item(context());
    ASSERT_TRUE(took.ok());
    EXPECT_FALSE(*took);
}

TEST_F(QueueDrain, TargetLookupFailureIsLoggedWithTheTargetId) {
    write_file(dir / "in/a.pdf", "a");
    const auto batch_id = enqueue({dir / "in/a.pdf"}, {.target_id = "gone"});
    const auto logs = capture_logs([&] { drain(); });
    const auto item = only_item(batch_id);
    EXPECT_NE(logs.find("ERROR pelmarin::agent::worker: target lookup failed item_id=" + item.item_id +
                        " target_id=gone error=target not configured: gone\n"),
              std::string::npos)
        << logs;
}

}  // namespace
}  // namespace pelmarin
