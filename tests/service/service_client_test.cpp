/*
 * Runs the service commands against the in-memory service manager and checks three things: the
 * calls they make, the text they print and the errors they return. Most tests loop over a table of
 * cases and look the command up by name, which gives commands with different signatures one common
 * shape. Each case builds its own fake and output stream, since a run uses up queued states and
 * adds to the recorded calls.
 */
#include "service/service_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "common/windows_command_line.hpp"
#include "platform/current_program.hpp"
#include "service/fake_service_manager.hpp"

namespace pelmarin::service {
namespace {

using platform::ServiceState;
using testing::FakeServiceManager;

using Command = std::function<Status(std::ostream&, platform::ServiceManagerApi&)>;

// The table is built on the first call and shared by the tests, so its entries must keep no state
// between runs.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"install", [](std::ostream& out, auto& scm) { return install_service("/srv/pelmarin data", out, scm); }},
        {"start", [](std::ostream& out, auto& scm) { return start_service(out, scm); }},
        {"stop", [](std::ostream& out, auto& scm) { return stop_service(out, scm); }},
        {"uninstall", [](std::ostream& out, auto& scm) { return uninstall_service(out, scm); }},
        {"status", [](std::ostream&, auto& scm) -> Status {
             // The status query returns its text instead of printing it. Only success or failure
             // matters to the shared tests, so the text is dropped here and checked in a test of
             // its own.
             PEL_TRY(std::string text, query_service_status(scm));
             (void)text;
             return {};
         }},
    };
    return table;
}

TEST(ServiceClient, EachCommandAsksForItsAccessRightsAndClosesEveryHandle) {
    struct Case {
        std::string command;
        std::deque<ServiceState> states;
        std::vector<std::string> calls;
    };
    // The masks add up Windows access rights: 0x14 is start (0x10) plus query status (0x4), 0x24
    // is stop (0x20) plus query status, and 0x10024 adds delete (0x10000). Stop asks for the state
    // first and sends no stop request to a stopped service. Uninstall deletes before it queries
    // and stops, and start keeps querying until it sees Running.
    const std::vector<Case> cases = {
        {"install", {ServiceState::Stopped}, {"open_manager 0x3", "create_service Pelmarin 0x6", "set_description"}},
        {"start",
         {ServiceState::StartPending, ServiceState::Running},
         {"open_manager 0x1", "open_service Pelmarin 0x14", "start_service", "query_status", "query_status"}},
        {"stop", {ServiceState::Stopped}, {"open_manager 0x1", "open_service Pelmarin 0x24", "query_status"}},
        {"stop",
         {ServiceState::Running, ServiceState::Stopped},
         {"open_manager 0x1", "open_service Pelmarin 0x24", "query_status", "stop_service", "query_status"}},
        {"uninstall",
         {ServiceState::Stopped},
         {"open_manager 0x1", "open_service Pelmarin 0x10024", "delete_service", "query_status"}},
        {"uninstall",
         {ServiceState::Running, ServiceState::Stopped},
         {"open_manager 0x1", "open_service Pelmarin 0x10024", "delete_service", "query_status", "stop_service",
          "query_status"}},
        {"status", {ServiceState::Paused}, {"open_manager 0x1", "open_service Pelmarin 0x4", "query_status"}},
    };
    for (const Case& c : cases) {
        FakeServiceManager scm;
        scm.states = c.states;
        std::ostringstream out;
        const Status done = commands().at(c.command)(out, scm);
        EXPECT_TRUE(done.ok()) << c.command << ": " << (done ? "" : done.error().full_message());
        // The whole list is compared, so an extra query or a changed order fails as well as a
        // missing call.
        EXPECT_EQ(scm.calls, c.calls) << c.command;
        // The fake is still alive here, so this counts handles the command failed to release
        // before it returned.
        EXPECT_EQ(scm.open_handles, 0) << c.command;
    }
}

TEST(ServiceClient, PrintsOneLinePerCommand) {
    struct Case {
        std::string command;
        std::deque<ServiceState> states;
        std::string printed;
    };
    // The first state decides the wording of stop: Stopped gives "already stopped", while Running
    // followed by Stopped gives "stopped". Uninstall prints the same line either way.
    const std::vector<Case> cases = {
        {"install", {ServiceState::Stopped}, "Installed service 'Pelmarin' for app data /srv/pelmarin data\n"},
        {"start", {ServiceState::Running}, "Service 'Pelmarin' started.\n"},
        {"stop", {ServiceState::Stopped}, "Service 'Pelmarin' is already stopped.\n"},
        {"stop", {ServiceState::Running, ServiceState::Stopped}, "Service 'Pelmarin' stopped.\n"},
        {"uninstall", {ServiceState::Running, ServiceState::Stopped}, "Service 'Pelmarin' removed.\n"},
        {"uninstall", {ServiceState::Stopped}, "Service 'Pelmarin' removed.\n"},
    };
    for (const Case& c : cases) {
        FakeServiceManager scm;
        scm.states = c.states;
        std::ostringstream out;
        ASSERT_TRUE(commands().at(c.command)(out, scm).ok()) << c.command;
        EXPECT_EQ(out.str(), c.printed) << c.command;
    }
}

TEST(ServiceClient, InstallRegistersThisProgramToRunTheServiceForTheDirectory) {
    FakeServiceManager scm;
    std::ostringstream out;
    ASSERT_TRUE(install_service("/srv/pelmarin data", out, scm).ok());
    ASSERT_TRUE(scm.created.has_value());
    EXPECT_EQ(scm.created->name, "Pelmarin");
    EXPECT_EQ(scm.created->display_name, "Pelmarin");
    EXPECT_EQ(scm.description, "Background Pelmarin queue worker that processes queued imports continuously.");
    const auto program = platform::current_program_path();
    ASSERT_TRUE(program.ok());
    // The directory contains a space, so the command line is split again and compared as
    // arguments: the path has to come back as one of five, which a plain search of the text would
    // not prove.
    EXPECT_EQ(split_windows_command_line(scm.created->command_line),
              (std::vector<std::string>{program->string(), "--app-data-dir", "/srv/pelmarin data", "service", "run"}));
}

TEST(ServiceClient, AccessDeniedNamesTheStepsActionOrPassesUp) {
    const std::string advice = ": access denied. Re-run the command from an elevated Administrator shell.";
    const std::string connect = "failed to connect to the Windows Service Control Manager" + advice;
    // The message for steps that add no advice of their own: the manager's error reaches the
    // caller with its system text and code.
    const std::string passed_up = "IO error in winapi call: Access is denied. (os error 5)";
    struct Case {
        std::string command;
        std::string failing_call;
        std::deque<ServiceState> states;
        std::string message;
    };
    // Stop and uninstall only send a stop request to a service that is not stopped. With Stopped
    // as the state, the "stop_service" cases would never reach the call that is meant to fail.
    const std::deque<ServiceState> running{ServiceState::Running};
    const std::deque<ServiceState> stopped{ServiceState::Stopped};
    // The wording depends on both command and step. A refused open_manager names the installation
    // for install but the connection for start, stop and uninstall; a refused stop during
    // uninstall speaks of stopping, not removing. Status adds no advice at any step.
    const std::vector<Case> cases = {
        {"install", "open_manager", stopped, "failed to install the Windows service" + advice},
        {"install", "create_service", stopped, "failed to create the Windows service" + advice},
        {"install", "set_description", stopped, passed_up},
        {"start", "open_manager", stopped, connect},
        {"start", "open_service", stopped, "failed to start the Windows service" + advice},
        {"start", "start_service", stopped, "failed to start the Windows service" + advice},
        {"start", "query_status", stopped, passed_up},
        {"stop", "open_manager", running, connect},
        {"stop", "open_service", running, "failed to stop the Windows service" + advice},
        {"stop", "query_status", running, passed_up},
        {"stop", "stop_service", running, "failed to stop the Windows service" + advice},
        {"uninstall", "open_manager", running, connect},
        {"uninstall", "open_service", running, "failed to remove the Windows service" + advice},
        {"uninstall", "delete_service", running, "failed to remove the Windows service" + advice},
        {"uninstall", "query_status", running, passed_up},
        {"uninstall", "stop_service", running, "failed to stop the Windows service" + advice},
        {"status", "open_manager", running, passed_up},
        {"status", "open_service", running, passed_up},
        {"status", "query_status", running, passed_up},
    };
    for (const Case& c : cases) {
        FakeServiceManager scm;
        scm.fail_call = c.failing_call;
        scm.states = c.states;
        std::ostringstream out;
        const Status done = commands().at(c.command)(out, scm);
        ASSERT_FALSE(done.ok()) << c.command << " " << c.failing_call;
        EXPECT_EQ(done.error().full_message(), c.message) << c.command << " " << c.failing_call;
        // Nothing may be printed before the last step has succeeded; install, for example, stays
        // silent when only the description is refused.
        EXPECT_EQ(out.str(), "") << c.command << " " << c.failing_call;
        // Covers the early returns: a refusal after one or two handles were opened must still
        // release them.
        EXPECT_EQ(scm.open_handles, 0) << c.command;
    }
}

TEST(ServiceClient, OtherFailuresOfTheServiceManagerPassUnchanged) {
    FakeServiceManager scm;
    scm.fail_call = "create_service";
    // create_service does add advice when access is denied, so another code at the same step shows
    // that the advice depends on the code and not on the step.
    scm.fail_code = 1073;
    std::ostringstream out;
    const Status done = install_service("/srv/data", out, scm);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().full_message(), "IO error in winapi call: The specified service already exists. (os error 1073)");
}

TEST(ServiceClient, StatusNamesEveryStateAndAMissingService) {
    const std::vector<std::pair<ServiceState, std::string>> cases = {
        {ServiceState::Stopped, "stopped"},
        {ServiceState::StartPending, "start_pending"},
        {ServiceState::StopPending, "stop_pending"},
        {ServiceState::Running, "running"},
        {ServiceState::ContinuePending, "continue_pending"},
        {ServiceState::PausePending, "pause_pending"},
        {ServiceState::Paused, "paused"},
    };
    for (const auto& [state, text] : cases) {
        FakeServiceManager scm;
        scm.states = {state};
        auto status = query_service_status(scm);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(*status, text);
    }
    FakeServiceManager missing;
    // Opening the service now fails with 1060, which the status query turns into a successful
    // answer, not an error.
    missing.installed = false;
    auto status = query_service_status(missing);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, "not installed");
}

TEST(ServiceClient, WaitGivesUpWhenTheLimitHasPassed) {
    FakeServiceManager scm;
    // A single state repeats for ever, so Running is never reached and only the time limit can end
    // the wait.
    scm.states = {ServiceState::StartPending};
    // The fake ignores which handle it is given, so a manager handle can serve as the service
    // handle. It is declared after the fake and therefore released before it.
    auto manager = scm.open_manager(0);
    ASSERT_TRUE(manager.ok());
    // A limit of zero makes the wait give up without slowing the test.
    const Status waited = wait_for_service_state(scm, *manager, ServiceState::Running, std::chrono::seconds(0));
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().full_message(), "service 'Pelmarin' did not reach state Running within 0s");
    // The state was queried even with no time allowed; without a query the last call would be
    // "open_manager 0x0".
    EXPECT_EQ(scm.calls.back(), "query_status");
}

}  // namespace
}  // namespace pelmarin::service
