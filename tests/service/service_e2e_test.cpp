// The service commands of the built program against the emulated service manager: the service
// process is the real `pelmarin service run`, started detached by `service start`.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "logging/log_format.hpp"
#include "platform/background_process.hpp"
#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "platform/process_liveness.hpp"
#include "platform/service_manager.hpp"
#include "support/eventually.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using platform::ServiceState;

class ServiceRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        scm_ = root_ / "scm";
        saved_scm_dir_ = platform::get_env("PELMARIN_SCM_DIR");
        platform::set_env_var("PELMARIN_SCM_DIR", scm_.string());
        // The first run writes the default configuration; the service polls every second.
        pelmarin({"jobs", "list"});
        change_config("poll_interval_secs = 5", "poll_interval_secs = 1");
    }

    void TearDown() override {
        // A service a failed test left running must not outlive it.
        if (const std::uint32_t pid = service_pid(); pid != 0)
            (void)platform::run_process_capture({"/bin/kill", "-KILL", std::to_string(pid)});
        platform::set_env_var("PELMARIN_SCM_DIR", saved_scm_dir_);
        ProgramRunFixture::TearDown();
    }

    platform::ProcessOutput service(const std::string& subcommand, std::vector<platform::EnvChange> env = {}) {
        env.push_back({"PELMARIN_SCM_DIR", scm_.string()});
        env.push_back({"PELMARIN_LOG", "info"});
        return pelmarin({"service", subcommand}, env);
    }

    std::string status_line() { return service("status").out; }

    // The service's process id as the manager reports it; 0 when it has none or cannot say.
    static std::uint32_t service_pid() {
        auto& scm = platform::system_service_manager();
        auto manager = scm.open_manager(platform::scm_access::kConnect);
        if (!manager.ok()) return 0;
        auto handle = scm.open_service(*manager, "Pelmarin", platform::service_access::kQueryStatus);
        if (!handle.ok()) return 0;
        auto status = scm.query_status(*handle);
        return status.ok() ? status->process_id : 0;
    }

    void change_config(const std::string& from, const std::string& to) {
        std::string config = read_text(app_data_ / "config.toml");
        const auto at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
        write_text(app_data_ / "config.toml", config);
    }

    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto ctx = load_app_context_in(app_data_);
        EXPECT_TRUE(ctx.ok());
        auto conn = open_queue_db(*ctx);
        EXPECT_TRUE(conn.ok());
        return testing::query_rows(*conn, sql);
    }

    // Polls until the condition holds or about ten seconds have passed.
    static bool eventually(const std::function<bool()>& condition) {
        return testing::eventually(condition, std::chrono::seconds(10), std::chrono::milliseconds(50));
    }

    std::string service_log() {
        std::string all;
        if (!fs::exists(app_data_ / "logs")) return all;
        for (const auto& entry : fs::directory_iterator(app_data_ / "logs")) all += read_text(entry.path());
        return all;
    }

    fs::path scm_;
    std::optional<std::string> saved_scm_dir_;
};

TEST_F(ServiceRun, InstallStartFeedStopAndRemove) {
    EXPECT_EQ(status_line(), "Service status: not installed\n");

    auto installed = service("install");
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(installed.out, "Installed service 'Pelmarin' for app data " + app_data_.string() + "\n");
    auto twice = service("install");
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.err, "ERROR [1]: IO error in winapi call: The specified service already exists. (os error 1073)\n");
    EXPECT_EQ(status_line(), "Service status: stopped\n");
    EXPECT_EQ(service("stop").out, "Service 'Pelmarin' is already stopped.\n");

    auto started = service("start");
    ASSERT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(started.out, "Service 'Pelmarin' started.\n");
    EXPECT_EQ(status_line(), "Service status: running\n");
    auto again = service("start");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "ERROR [1]: IO error in winapi call: An instance of the service is already running. (os error 1056)\n");

    // A file queued by another process is taken by the running service.
    write_text(root_ / "inbox" / "note.md", "# Queued for the service\n");
    auto queued = pelmarin({"import", (root_ / "inbox" / "note.md").string()});
    ASSERT_EQ(queued.exit_code, 0) << queued.err;
    EXPECT_TRUE(eventually([&] { return rows("SELECT status FROM items") == decltype(rows("")){{"success"}}; }));
    const auto stored = rows("SELECT stored_path FROM items");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(stored[0][0])) << stored[0][0];

    auto stopped = service("stop");
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "Service 'Pelmarin' stopped.\n");
    EXPECT_EQ(status_line(), "Service status: stopped\n");
    EXPECT_EQ(service("stop").out, "Service 'Pelmarin' is already stopped.\n");

    // The service wrote its own log file in the app-data directory it was installed for.
    const std::string log = service_log();
    EXPECT_NE(log.find("pelmarin::agent::worker: item imported"), std::string::npos) << log;
    EXPECT_EQ(log.find("service loop failed"), std::string::npos) << log;

    // Removing a running service stops it first.
    ASSERT_EQ(service("start").exit_code, 0);
    auto removed = service("uninstall");
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, "Service 'Pelmarin' removed.\n");
    EXPECT_EQ(status_line(), "Service status: not installed\n");
    auto gone = service("uninstall");
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.err,
              "ERROR [1]: IO error in winapi call: The specified service does not exist as an installed service. (os "
              "error 1060)\n");
}

TEST_F(ServiceRun, RefusedAccessNamesTheFirstStepOfEachCommand) {
    const std::string advice = ": access denied. Re-run the command from an elevated Administrator shell.\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"install", "ERROR [1]: failed to install the Windows service" + advice},
        {"start", "ERROR [1]: failed to connect to the Windows Service Control Manager" + advice},
        {"stop", "ERROR [1]: failed to connect to the Windows Service Control Manager" + advice},
        {"uninstall", "ERROR [1]: failed to connect to the Windows Service Control Manager" + advice},
        {"status", "ERROR [1]: IO error in winapi call: Access is denied. (os error 5)\n"},
    };
    for (const auto& [subcommand, error] : cases) {
        auto run = service(subcommand, {{"PELMARIN_SCM_DENY", "1"}});
        EXPECT_EQ(run.exit_code, 1) << subcommand;
        EXPECT_EQ(run.err, error) << subcommand;
        EXPECT_EQ(run.out, "") << subcommand;
    }
    EXPECT_FALSE(fs::exists(scm_ / "pelmarin"));
}

TEST_F(ServiceRun, RunStartedFromAShellCannotConnectToTheServiceManager) {
    for (const char* program : {"pelmarin", "pelmarinw"}) {
        auto run = this->run(program, {"--app-data-dir", app_data_.string(), "service", "run"},
                             {{"PELMARIN_SCM_DIR", scm_.string()}});
        EXPECT_EQ(run.exit_code, 1) << program;
        EXPECT_EQ(run.err,
                  "ERROR [1]: IO error in winapi call: The service process could not connect to the service "
                  "controller. (os error 1063)\n")
            << program;
    }
}

// Started as it comes, and also over a pid file left behind that names a live process of
// another program: only a live watcher's lock keeps the service's watcher out.
TEST_F(ServiceRun, TheWatcherRunsInsideTheServiceUntilItStops) {
    const fs::path watched = root_ / "watched";
    fs::create_directories(watched);
    change_config("watch_in_service = false", "watch_in_service = true");
    write_text(app_data_ / "config.toml", read_text(app_data_ / "config.toml") + "\n[[watch]]\npath = \"" +
                                              watched.string() + "\"\ndebounce_secs = 1\n");
    ASSERT_EQ(service("install").exit_code, 0);
    auto bystander = platform::BackgroundProcess::start({"/bin/sleep", "300"}, {}, root_ / "sleep.out");
    ASSERT_TRUE(bystander.ok());
    const fs::path pid_file = app_data_ / "pelmarin-watch.pid";
    struct Case {
        std::string what;
        std::function<void()> put;
    };
    const std::vector<Case> cases = {
        {"no pid file", [] {}},
        {"a pid file naming a live process", [&] { write_text(pid_file, std::to_string(bystander->id())); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].put();
        ASSERT_EQ(service("start").exit_code, 0);

        // The watcher holds the pid file for the service's process while it runs.
        const std::uint32_t pid = service_pid();
        EXPECT_TRUE(eventually([&] { return fs::exists(pid_file) && read_text(pid_file) == std::to_string(pid); }))
            << service_log();
        EXPECT_TRUE(eventually([&] {
            return service_log().find("watcher started with 1 path(s)") != std::string::npos;
        })) << service_log();

        // A file dropped into the watched folder is queued by the watcher and imported.
        const std::string name = "dropped-" + std::to_string(i) + ".md";
        write_text(watched / name, "# Dropped while the service ran, " + cases[i].what + "\n");
        EXPECT_TRUE(eventually([&] {
            return rows("SELECT status FROM items WHERE source_path = '" + (watched / name).string() + "'") ==
                   decltype(rows("")){{"success"}};
        })) << service_log();

        // By the time the service reads as stopped its watcher has ended and taken its pid file away.
        auto stopped = service("stop");
        EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
        EXPECT_FALSE(fs::exists(pid_file));
        const std::string log = service_log();
        EXPECT_NE(log.find("watcher received shutdown signal"), std::string::npos) << log;
        EXPECT_EQ(log.find("watcher thread exited with error"), std::string::npos) << log;
        EXPECT_EQ(log.find("service loop failed"), std::string::npos) << log;
    }
    bystander->kill();
}

// The running service's lock, not its status file, says that it runs: a status damaged or
// written by hand never lets a second instance start beside it.
TEST_F(ServiceRun, ADamagedStatusNeverLetsASecondInstanceStart) {
    ASSERT_EQ(service("install").exit_code, 0);
    ASSERT_EQ(service("start").exit_code, 0);
    const std::uint32_t pid = service_pid();
    ASSERT_NE(pid, 0u);
    const fs::path status = scm_ / "pelmarin" / "status";
    const std::string kept = read_text(status);
    for (const std::string damaged : {std::string(), std::string("state=1\n"), std::string("state=4\npid=1\n"),
                                      std::string("\x01not a status at all")}) {
        SCOPED_TRACE(damaged);
        write_text(status, damaged);
        auto again = service("start");
        EXPECT_EQ(again.exit_code, 1) << again.out;
        EXPECT_NE(again.err.find("(os error 1056)"), std::string::npos) << again.err;
        EXPECT_TRUE(platform::process_is_running(pid));
        // Nothing was started: no process reported a state into it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(read_text(status), damaged);
    }
    write_text(status, kept);
    EXPECT_EQ(service("stop").exit_code, 0);
    EXPECT_TRUE(eventually([&] { return !platform::process_is_running(pid); }));
}

// `service status` and `service stop` ask the running service's lock whether it runs: with its
// status file damaged, the service is still running to them, and still stopped by them.
TEST_F(ServiceRun, ADamagedStatusFileNeitherHidesNorKeepsARunningService) {
    ASSERT_EQ(service("install").exit_code, 0);
    const fs::path status = scm_ / "pelmarin" / "status";
    for (const std::string damaged : {std::string(), std::string("state=1\n"), std::string("state=1\npid=0\n"),
                                      std::string("\x01not a status at all")}) {
        SCOPED_TRACE(damaged);
        ASSERT_EQ(service("start").exit_code, 0);
        const std::uint32_t pid = service_pid();
        ASSERT_NE(pid, 0u);
        write_text(status, damaged);
        EXPECT_EQ(status_line(), "Service status: running\n");
        auto stopped = service("stop");
        EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
        EXPECT_EQ(stopped.out, "Service 'Pelmarin' stopped.\n");
        EXPECT_TRUE(eventually([&] { return !platform::process_is_running(pid); }));
        EXPECT_EQ(status_line(), "Service status: stopped\n");
    }
}

// A status file that cannot be read at all is an error that names it, never a "stopped".
TEST_F(ServiceRun, AnUnreadableStatusFileIsAnErrorNamingIt) {
    ASSERT_EQ(service("install").exit_code, 0);
    ASSERT_EQ(service("start").exit_code, 0);
    const std::uint32_t pid = service_pid();
    ASSERT_NE(pid, 0u);
    const fs::path status = scm_ / "pelmarin" / "status";
    const std::string kept = read_text(status);
    fs::remove(status);
    fs::create_directory(status);
    for (const std::string subcommand : {"status", "stop"}) {
        SCOPED_TRACE(subcommand);
        auto answered = service(subcommand);
        EXPECT_NE(answered.exit_code, 0) << answered.out;
        EXPECT_NE(answered.err.find("failed to read the service status file " + status.string() + ": "),
                  std::string::npos)
            << answered.err;
        EXPECT_TRUE(platform::process_is_running(pid));
    }
    fs::remove(status);
    write_text(status, kept);
    EXPECT_EQ(service("stop").exit_code, 0);
    EXPECT_TRUE(eventually([&] { return !platform::process_is_running(pid); }));
}

// Stop reaches the watcher in the middle of its start-up scan, which would take minutes here.
TEST_F(ServiceRun, AStopDuringTheWatchersStartUpScanStopsTheService) {
    const fs::path watched = root_ / "watched";
    // Each its own content, so each is queued and imported.
    for (int i = 0; i < 20000; ++i)
        write_text(watched / ("d" + std::to_string(i / 1000)) / ("f" + std::to_string(i) + ".md"),
                   "file " + std::to_string(i) + "\n");
    change_config("watch_in_service = false", "watch_in_service = true");
    write_text(app_data_ / "config.toml", read_text(app_data_ / "config.toml") + "\n[[watch]]\npath = \"" +
                                              watched.string() + "\"\n");
    ASSERT_EQ(service("install").exit_code, 0);
    ASSERT_EQ(service("start").exit_code, 0);
    const std::uint32_t pid = service_pid();
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(testing::eventually([&] { return service_log().find("startup scan imported: ") != std::string::npos; },
                                    std::chrono::seconds(120)))
        << service_log();

    auto stopped = service("stop");
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "Service 'Pelmarin' stopped.\n");
    EXPECT_TRUE(eventually([&] { return !platform::process_is_running(pid); }));
    EXPECT_FALSE(fs::exists(app_data_ / "pelmarin-watch.pid"));
    EXPECT_FALSE(fs::exists(app_data_ / "data" / "pelmarin.db-wal"));
    const std::string log = service_log();
    EXPECT_NE(log.find("watcher received shutdown signal"), std::string::npos) << log;
    EXPECT_EQ(log.find("startup scan complete"), std::string::npos) << log;
    EXPECT_EQ(log.find("service loop failed"), std::string::npos) << log;
}

TEST_F(ServiceRun, ABrokenConfigurationStopsTheServiceWithAServiceSpecificError) {
    ASSERT_EQ(service("install").exit_code, 0);
    write_text(app_data_ / "config.toml", "this is [not toml\n");

    platform::set_env_var("PELMARIN_LOG", "info");
    auto& scm = platform::system_service_manager();
    auto manager = scm.open_manager(platform::scm_access::kConnect);
    ASSERT_TRUE(manager.ok());
    auto handle = scm.open_service(*manager, "Pelmarin",
                                   platform::service_access::kStart | platform::service_access::kQueryStatus);
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(scm.start_service(*handle).ok());
    platform::set_env_var("PELMARIN_LOG", std::nullopt);

    platform::ServiceStatus last;
    EXPECT_TRUE(eventually([&] {
        auto status = scm.query_status(*handle);
        if (status) last = *status;
        return status && status->state == ServiceState::Stopped;
    }));
    EXPECT_EQ(last.win32_exit_code, 1066u);
    EXPECT_EQ(last.service_specific_exit_code, 1u);
    EXPECT_TRUE(eventually([&] { return service_log().find("service loop failed") != std::string::npos; }));
    EXPECT_NE(service_log().find("ERROR pelmarin::service::imp: service loop failed error=\"failed to load or "
                                 "initialize config in "),
              std::string::npos)
        << service_log();
}

// Killed while it copied an item, the service leaves the item and its batch "running" and the
// copy's temporary file behind; started again, it settles them itself, as `agent` would.
TEST_F(ServiceRun, AServiceKilledMidItemSettlesTheItemWhenItStartsAgain) {
    ASSERT_EQ(service("install").exit_code, 0);
    ASSERT_EQ(service("start").exit_code, 0);
    const std::uint32_t pid = service_pid();
    ASSERT_NE(pid, 0u);
    (void)platform::run_process_capture({"/bin/kill", "-KILL", std::to_string(pid)});
    ASSERT_TRUE(eventually([&] { return status_line() == "Service status: stopped\n"; }));

    // What the kill leaves when it comes while an item's copy is being written: made here by hand,
    // as no kill can be timed to land inside the copy every time.
    write_text(root_ / "inbox" / "note.md", "# Copied when the service died\n");
    ASSERT_EQ(pelmarin({"import", (root_ / "inbox" / "note.md").string()}).exit_code, 0);
    const auto ids = rows("SELECT item_id, batch_id FROM items");
    ASSERT_EQ(ids.size(), 1u);
    const std::string item_id = ids[0][0], batch_id = ids[0][1];
    {
        auto ctx = load_app_context_in(app_data_);
        ASSERT_TRUE(ctx.ok());
        auto conn = open_queue_db(*ctx);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn->execute("UPDATE items SET status = 'running', stage = 'copying'").ok());
        ASSERT_TRUE(conn->execute("UPDATE batches SET status = 'running'").ok());
    }
    const fs::path temporary = app_data_ / "vault" / "notes" / (".pelmarin-" + item_id + ".tmp");
    write_text(temporary, "# Copied when");
    // Left as a killed processor leaves it, for the service to settle when it starts.
    EXPECT_EQ(rows("SELECT status FROM batches"), decltype(rows("")){{"running"}});

    ASSERT_EQ(service("start").exit_code, 0);
    EXPECT_TRUE(eventually([&] { return rows("SELECT status FROM items") == decltype(rows("")){{"failed"}}; }))
        << service_log();
    const decltype(rows("")) interrupted = {{"E_INTERRUPTED", "processing was interrupted"}};
    EXPECT_EQ(rows("SELECT error_code, error_message FROM items"), interrupted);
    EXPECT_EQ(rows("SELECT status FROM batches"), decltype(rows("")){{"failed"}});
    EXPECT_FALSE(fs::exists(temporary));
    auto undone = pelmarin({"jobs", "undo", batch_id});
    EXPECT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(service("stop").exit_code, 0);
}

// A status that names a pid without the start time of the service's process (written by hand,
// or left by an older build) says nothing about whoever has that pid now: Stop signals nobody.
TEST_F(ServiceRun, StopNeverSignalsAProcessWhoseStartTimeItCannotMatch) {
    ASSERT_EQ(service("install").exit_code, 0);
    auto bystander = platform::spawn_detached({"/bin/sleep", "30"});
    ASSERT_TRUE(bystander.ok());
    write_text(scm_ / "pelmarin" / "status", "state=4\npid=" + std::to_string(*bystander) + "\n");
    auto stopped = service("stop");
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "Service 'Pelmarin' is already stopped.\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(platform::process_is_running(*bystander));
    (void)platform::run_process_capture({"/bin/kill", "-KILL", std::to_string(*bystander)});
}

}  // namespace
}  // namespace pelmarin
