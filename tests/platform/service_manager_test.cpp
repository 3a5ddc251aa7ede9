// The emulated service manager with a stand-in service program that never connects.
#include "platform/service_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/windows_command_line.hpp"
#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "platform/process.hpp"
#include "platform/process_liveness.hpp"
#include "support/scratch_dir.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;

// The rights the tests normally ask for. A call whose right the handle lacks is refused with code
// 5, so a test that wants this refusal opens a narrower handle.
constexpr unsigned long kAll = service_access::kQueryStatus | service_access::kStart | service_access::kStop |
                               service_access::kDelete | service_access::kChangeConfig;

// Fixture that points the service manager at a folder below its own scratch directory through
// PELMARIN_SCM_DIR. A test registers "Demo" with create or installed, may run it with start, and
// then reads its state with status; started_ collects the pids that TearDown has to kill.
class EmulatedServiceManager : public ::testing::Test {
protected:
    // The variables are saved and set before open_manager, so that the handle already belongs to
    // the scratch folder. PELMARIN_SCM_DENY is cleared because an inherited "1" would have the
    // calls refused with code 5.
    void SetUp() override {
        saved_dir_ = get_env("PELMARIN_SCM_DIR");
        saved_deny_ = get_env("PELMARIN_SCM_DENY");
        set_env_var("PELMARIN_SCM_DIR", (dir_.path() / "scm").string());
        set_env_var("PELMARIN_SCM_DENY", std::nullopt);
        // Stands in for a service program: it runs, but never reports to the manager.
        program_ = dir_.path() / "stand in" / "service";
        // exec lets sleep take over the shell's process, so the pid the manager knows is the one
        // that kill reaches. Thirty seconds outlast the roughly five that wait_until_stopped
        // polls, and the process still ends by itself if nobody kills it.
        testing::write_file(program_, "#!/bin/sh\nexec sleep 30\n");
        fs::permissions(program_, fs::perms::owner_all);
        auto opened = scm_.open_manager(scm_access::kConnect | scm_access::kCreateService);
        ASSERT_TRUE(opened.ok());
        manager_ = std::move(opened).value();
    }
    // The result of kill is ignored, because a test may have ended the process itself. The manager
    // handle is dropped while the variables still name the scratch folder, and only then do they
    // get their earlier values back.
    void TearDown() override {
        for (std::uint32_t pid : started_) run_process_capture({"/bin/kill", "-KILL", std::to_string(pid)});
        manager_ = ScHandle();
        set_env_var("PELMARIN_SCM_DIR", saved_dir_);
        set_env_var("PELMARIN_SCM_DENY", saved_deny_);
    }

    // The name is fixed, so a second call in the same test collides with the first registration.
    // The result is handed back unchecked to let tests look at the refusal code.
    Result<ScHandle> create(const std::string& command_line) {
        return scm_.create_service(manager_, {"Demo", "Demo service", command_line}, kAll);
    }
    ScHandle installed() {
        // The program's folder has a space in its name, so the path must be quoted to stay one
        // argument when the command line is split again.
        auto service = create(join_windows_command_line({program_.string(), "service", "run"}));
        EXPECT_TRUE(service.ok()) << service.error().full_message();
        return std::move(service).value();
    }
    ServiceStatus status(const ScHandle& service) {
        auto s = scm_.query_status(service);
        EXPECT_TRUE(s.ok()) << s.error().full_message();
        return s.ok() ? *s : ServiceStatus{};
    }
    // start_service tells only whether it succeeded, so the pid is read back through status. It is
    // recorded here, which leaves the killing to TearDown even if the test stops early.
    std::uint32_t start(const ScHandle& service) {
        const Status started = scm_.start_service(service);
        EXPECT_TRUE(started.ok()) << started.error().full_message();
        const std::uint32_t pid = status(service).process_id;
        started_.push_back(pid);
        return pid;
    }
    // Gives -1 when the error has no Win32 cause, so that an error of another kind cannot pass for
    // an expected code.
    static int code_of(const ErrorChain& error) {
        const ErrorRoot* root = error.find_cause(ErrorKind::Win32);
        return root == nullptr ? -1 : root->code;
    }
    // Success becomes 0, so one EXPECT_EQ covers both the outcome and the code.
    template <class T>
    static int code_of(const Result<T>& outcome) {
        return outcome.ok() ? 0 : code_of(outcome.error());
    }
    // Polls up to 100 times, 50 ms apart, which is about five seconds, because a process may still
    // be there for a moment after the kill command has returned. A query that fails counts as not
    // stopped yet.
    static bool wait_until_stopped(ServiceManagerApi& scm, const ScHandle& service) {
        for (int i = 0; i < 100; ++i) {
            auto s = scm.query_status(service);
            if (s && s->state == ServiceState::Stopped) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    testing::ScratchDir dir_;
    fs::path program_;
    ServiceManagerApi& scm_ = system_service_manager();
    ScHandle manager_;
    std::vector<std::uint32_t> started_;
    std::optional<std::string> saved_dir_, saved_deny_;
};

TEST_F(EmulatedServiceManager, RegistrationIsFoundByNameWithoutCase) {
    ScHandle service = installed();
    EXPECT_EQ(status(service).state, ServiceState::Stopped);
    EXPECT_TRUE(scm_.set_description(service, "line one\nline two").ok());
    // Registered as "Demo": another spelling of the name must reach the same service.
    auto reopened = scm_.open_service(manager_, "DEMO", service_access::kQueryStatus);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(status(*reopened).state, ServiceState::Stopped);
}

// 1060 means no such service, 1073 that it already exists, 1062 that it is not started, and 5
// access denied.
TEST_F(EmulatedServiceManager, RefusesWithTheWindowsCodes) {
    // This has to come before installed(), while the name is still unknown.
    EXPECT_EQ(code_of(scm_.open_service(manager_, "Demo", kAll)), 1060);
    ScHandle service = installed();
    EXPECT_EQ(code_of(create("other")), 1073);
    EXPECT_EQ(code_of(scm_.stop_service(service)), 1062);

    // A handle opened without a right cannot use it.
    auto query_only = scm_.open_service(manager_, "Demo", service_access::kQueryStatus);
    ASSERT_TRUE(query_only.ok());
    EXPECT_EQ(code_of(scm_.start_service(*query_only)), 5);
    EXPECT_EQ(code_of(scm_.delete_service(*query_only)), 5);

    // The variable works on calls made after it is set, also through a handle that was opened
    // earlier with the query right.
    set_env_var("PELMARIN_SCM_DENY", "1");
    EXPECT_EQ(code_of(scm_.open_manager(scm_access::kConnect)), 5);
    EXPECT_EQ(code_of(scm_.query_status(service)), 5);
}

TEST_F(EmulatedServiceManager, StartRunsTheRegisteredCommandLineAndADeadProcessIsStopped) {
    ScHandle service = installed();
    const std::uint32_t pid = start(service);
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(status(service).state, ServiceState::StartPending);
    EXPECT_EQ(code_of(scm_.start_service(service)), 1056);
    // It never reported Running, so it cannot take Stop yet.
    EXPECT_EQ(code_of(scm_.stop_service(service)), 1061);

    // Nobody reports this death to the manager; it has to show up through queries. Afterwards the
    // pid reads 0 and the exit code is 1067, process terminated unexpectedly.
    run_process_capture({"/bin/kill", "-KILL", std::to_string(pid)});
    ASSERT_TRUE(wait_until_stopped(scm_, service));
    const ServiceStatus after = status(service);
    EXPECT_EQ(after.process_id, 0u);
    EXPECT_EQ(after.win32_exit_code, 1067u);
}

// Registration accepts a command line whose program does not exist. Only the start fails, with 2
// for file not found, and it must leave the service Stopped rather than StartPending.
TEST_F(EmulatedServiceManager, AProgramThatCannotStartIsFileNotFound) {
    auto service = create(join_windows_command_line({(dir_.path() / "missing").string(), "run"}));
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(code_of(scm_.start_service(*service)), 2);
    EXPECT_EQ(status(*service).state, ServiceState::Stopped);
}

TEST_F(EmulatedServiceManager, DeletionWaitsUntilTheServiceHasStopped) {
    ScHandle service = installed();
    const std::uint32_t pid = start(service);
    ASSERT_TRUE(scm_.delete_service(service).ok());

    // Marked, still there while its process runs.
    EXPECT_TRUE(scm_.open_service(manager_, "Demo", service_access::kQueryStatus).ok());
    // The name is still taken, but the answer is 1072, marked for deletion, and not 1073, already
    // exists. A second delete gets the same code.
    EXPECT_EQ(code_of(create("other")), 1072);
    EXPECT_EQ(code_of(scm_.delete_service(service)), 1072);

    run_process_capture({"/bin/kill", "-KILL", std::to_string(pid)});
    ASSERT_TRUE(wait_until_stopped(scm_, service));
    // No second delete call is needed: once the service has stopped, its name is unknown again and
    // free for a new registration.
    EXPECT_EQ(code_of(scm_.open_service(manager_, "Demo", service_access::kQueryStatus)), 1060);
    EXPECT_TRUE(create("again").ok());
}

TEST_F(EmulatedServiceManager, AStoppedServiceIsDeletedAtOnce) {
    ScHandle service = installed();
    ASSERT_TRUE(scm_.delete_service(service).ok());
    // A handle opened before the deletion can still be queried, although the name is no longer
    // found.
    EXPECT_EQ(status(service).state, ServiceState::Stopped);
    EXPECT_EQ(code_of(scm_.open_service(manager_, "Demo", service_access::kQueryStatus)), 1060);
}

// A status written by hand or by an older build may name a pid without the start time of the
// process it meant; by now that pid may be anyone's, and Stop must not reach it.
TEST_F(EmulatedServiceManager, AProcessWhoseStartTimeDoesNotMatchIsNotTheService) {
    ScHandle service = installed();
    // A live process that the manager did not start. Its pid is put into the service's status file
    // below.
    auto bystander = spawn_detached({"/bin/sleep", "30"});
    ASSERT_TRUE(bystander.ok()) << bystander.error().full_message();
    started_.push_back(*bystander);
    struct Case {
        std::string name;
        std::string start_line;
    };
    // Three start times that must not match the bystander: none at all, zero, and a wrong number.
    for (const Case& c : {Case{"missing", ""}, Case{"zero", "start_ticks=0\n"}, Case{"another", "start_ticks=1\n"}}) {
        SCOPED_TRACE(c.name);
        // State 4 is Running in the Windows numbering and the pid is alive, so the file alone
        // describes a working service; only the start time speaks against it. The service's folder
        // carries its name in lower case.
        testing::write_file(dir_.path() / "scm" / "demo" / "status",
                            "state=4\nwin32_exit_code=0\nservice_specific_exit_code=0\npid=" +
                                std::to_string(*bystander) + "\n" + c.start_line);
        const ServiceStatus read = status(service);
        EXPECT_EQ(read.state, ServiceState::Stopped);
        EXPECT_EQ(read.process_id, 0u);
        EXPECT_EQ(code_of(scm_.stop_service(service)), 1062);
        // Gives a signal sent by mistake time to take effect before the bystander is looked at.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(process_is_running(*bystander));
    }
}

// Refused by the file system for real (as root the test runs again as "nobody"): the manager's
// folder or a service's folder that the user may not enter is "access denied", as
// PELMARIN_SCM_DENY makes it, not an OS error of its own.
TEST_F(EmulatedServiceManager, AFolderTheFileSystemRefusesIsAccessDenied) {
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir_.path()));
    ScHandle service = installed();
    const fs::path manager_folder = dir_.path() / "scm";
    const std::string denied = "IO error in winapi call: Access is denied. (os error 5)";

    // Without rights on the service's folder its files cannot be reached, neither by a new open
    // nor through the handle already held.
    fs::permissions(manager_folder / "demo", fs::perms::none);
    auto opened = scm_.open_service(manager_, "Demo", kAll);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().full_message(), denied);
    auto queried = scm_.query_status(service);
    ASSERT_FALSE(queried.ok());
    EXPECT_EQ(queried.error().full_message(), denied);
    EXPECT_EQ(code_of(scm_.start_service(service)), 5);
    // Restored so that the next step meets a refusal from the manager's folder alone.
    fs::permissions(manager_folder / "demo", fs::perms::owner_all);

    // Reading and entering are allowed but writing is not, so a folder for a new service cannot be
    // made.
    fs::permissions(manager_folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto created = scm_.create_service(manager_, {"Other", "Other service", "other"}, kAll);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().full_message(), denied);
    // The scratch directory needs these rights back to be removed.
    fs::permissions(manager_folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace pelmarin::platform
