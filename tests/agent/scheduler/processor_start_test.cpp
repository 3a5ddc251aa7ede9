// Every processor settles, when it starts and finds no other processor alive, what a killed one
// left running: not only `agent`, but the service loop and each host of the watcher, which may be
// the only processors a user ever runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "agent/scheduler/drain.hpp"
#include "agent/watcher/watcher.hpp"
#include "agent/worker/stored_copy.hpp"
#include "config/config_file.hpp"
#include "service/service_process.hpp"
#include "service/service_watcher.hpp"
#include "support/import_fixture.hpp"
#include "tray/tray_services.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono_literals;
using testing::write_file;
namespace fs = std::filesystem;

StopFlag stopped_flag() {
    StopFlag flag = make_stop_flag();
    flag->store(true);
    return flag;
}

class ProcessorStart : public testing::ImportFixture {
protected:
    ProcessorStart() {
        WatchConfig entry;
        entry.path = dir / "in";
        entry.debounce_secs = 0;
        config.watch.push_back(entry);
    }

    struct Stranded {
        std::string batch_id;
        std::string item_id;
        fs::path temporary;
    };

    // As a processor killed while it copied leaves it: the item and its batch "running" and the
    // copy's temporary file in the destination folder.
    Stranded strand(const std::string& name) {
        write_file(dir / "src" / (name + ".pdf"), name);
        const std::string batch_id = enqueue({dir / "src" / (name + ".pdf")});
        const std::string item_id = only_item(batch_id).item_id;
        auto conn = connect();
        EXPECT_TRUE(conn.execute("UPDATE items SET status = 'running', stage = 'copying' WHERE item_id = '" +
                                 item_id + "'")
                        .ok());
        EXPECT_TRUE(conn.execute("UPDATE batches SET status = 'running' WHERE batch_id = '" + batch_id + "'").ok());
        const fs::path temporary = dir / "vault" / temporary_copy_name(item_id);
        write_file(temporary, name);
        return {batch_id, item_id, temporary};
    }

    // The hosts that load their own context read it from config.toml.
    void save() {
        fs::create_directories(config.app_data_dir);
        const Status saved = save_config(config);
        ASSERT_TRUE(saved.ok()) << saved.error().full_message();
    }

    static bool eventually(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
        return condition();
    }
};

TEST_F(ProcessorStart, EachProcessorThatStartsAloneSettlesWhatAKilledOneLeftRunning) {
    struct Case {
        std::string name;
        std::function<void(const Stranded&)> start;
    };
    const std::vector<Case> cases = {
        {"agent", [this](const Stranded&) { EXPECT_EQ(drain(), "Processed items: 0\n"); }},
        {"service loop",
         [this](const Stranded&) {
             const std::atomic<bool> stop{true};
             const Status ran = service::run_service_loop(context(), stop, 1s, [](std::chrono::milliseconds) {});
             EXPECT_TRUE(ran.ok()) << ran.error().full_message();
         }},
        {"watch",
         [this](const Stranded&) {
             const Status ran = run_watcher(context(), std::vector<fs::path>{dir / "in"}, stopped_flag());
             EXPECT_TRUE(ran.ok()) << ran.error().full_message();
         }},
        {"service's watcher",
         [this](const Stranded&) {
             save();
             auto thread = service::start_service_watcher(config.app_data_dir, stopped_flag());
             ASSERT_TRUE(thread.ok());
             thread->join();
         }},
        {"tray's watcher",
         [this](const Stranded& stranded) {
             save();
             // The tray never joins its watcher: it is done once the item is settled and the
             // watcher's pid file is gone again.
             tray::start_tray_watcher(config.app_data_dir, stopped_flag(),
                                     std::make_shared<tray::WatcherEndNotice>([] {}));
             // The item is marked before its batch is refreshed: wait for both.
             EXPECT_TRUE(eventually([&] {
                 return only_item(stranded.batch_id).status == "failed" &&
                        batch(stranded.batch_id).status == "failed" && !fs::exists(stranded.temporary) &&
                        !fs::exists(config.app_data_dir / "pelmarin-watch.pid");
             }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stranded stranded = strand(c.name);
        c.start(stranded);
        const QueueItem item = only_item(stranded.batch_id);
        EXPECT_EQ(item.status, "failed");
        EXPECT_EQ(item.error_code, "E_INTERRUPTED");
        EXPECT_EQ(batch(stranded.batch_id).status, "failed");
        EXPECT_FALSE(fs::exists(stranded.temporary));
    }
}

TEST_F(ProcessorStart, WhileAnotherProcessorIsAliveNothingOfItsWorkIsTouched) {
    const Stranded stranded = strand("busy");
    auto other = ProcessorSession::begin(context(), false);
    ASSERT_TRUE(other.ok());
    const std::atomic<bool> stop{true};
    ASSERT_TRUE(service::run_service_loop(context(), stop, 1s, [](std::chrono::milliseconds) {}).ok());
    ASSERT_TRUE(run_watcher(context(), std::vector<fs::path>{dir / "in"}, stopped_flag()).ok());
    EXPECT_EQ(only_item(stranded.batch_id).status, "running");
    EXPECT_EQ(batch(stranded.batch_id).status, "running");
    EXPECT_TRUE(fs::exists(stranded.temporary));
}

}  // namespace
}  // namespace pelmarin
