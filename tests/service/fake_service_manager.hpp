/*
 * Stands in for the service manager, so tests can check the order of requests, the rights asked
 * for and the release of handles without a real one. Apart from closing a handle, requests pass
 * through one private helper before they change other state, so a refused request is on record but
 * has no further effect. Tests set the public fields before running a command and read them
 * afterwards. Handles are made with a pointer to the fake, so it has to outlive them.
 */
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_manager.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::testing {

// A service manager in memory: records each call with the access it asked for, refuses the
// call named in `fail_call` with `fail_code`, and answers status queries from `states` (the last
// one repeats).
class FakeServiceManager final : public platform::ServiceManagerApi {
public:
    std::vector<std::string> calls;  // "open_manager 0x3", "open_service Pelmarin 0x14", "start", ...
    // The bare method name, such as "open_service", without the arguments logged in `calls`. It
    // refuses each call of that name, not just the first.
    std::string fail_call;
    unsigned long fail_code = 5;
    // Only open_service looks at this; creating or deleting a service leaves it as it was.
    bool installed = true;
    // Must hold at least one state, because query_status reads the front without a check.
    std::deque<platform::ServiceState> states{platform::ServiceState::Stopped};
    std::optional<platform::ServiceRegistration> created;
    std::string description;
    int open_handles = 0;

    Result<platform::ScHandle> open_manager(unsigned long access) override {
        PEL_TRY_STATUS(call("open_manager " + hex(access), "open_manager"));
        return handle();
    }
    Result<platform::ScHandle> create_service(const platform::ScHandle&, const platform::ServiceRegistration& r,
                                              unsigned long access) override {
        PEL_TRY_STATUS(call("create_service " + r.name + " " + hex(access), "create_service"));
        created = r;
        return handle();
    }
    Status set_description(const platform::ScHandle&, std::string_view text) override {
        PEL_TRY_STATUS(call("set_description", "set_description"));
        description = std::string(text);
        return {};
    }
    Result<platform::ScHandle> open_service(const platform::ScHandle&, std::string_view name,
                                            unsigned long access) override {
        PEL_TRY_STATUS(call("open_service " + std::string(name) + " " + hex(access), "open_service"));
        // The request is already recorded here, so a lookup of a missing service still shows up in
        // `calls`.
        if (!installed) return winapi(1060);
        return handle();
    }
    Status start_service(const platform::ScHandle&) override { return call("start_service", "start_service"); }
    Status stop_service(const platform::ScHandle&) override { return call("stop_service", "stop_service"); }
    Result<platform::ServiceStatus> query_status(const platform::ScHandle&) override {
        PEL_TRY_STATUS(call("query_status", "query_status"));
        platform::ServiceStatus status;
        status.state = states.front();
        // Keeping the last entry leaves front() valid however often a caller polls: {StartPending,
        // Running} answers StartPending once, then Running.
        if (states.size() > 1) states.pop_front();
        return status;
    }
    Status delete_service(const platform::ScHandle&) override { return call("delete_service", "delete_service"); }
    // Ignores which handle is closed; the count goes below zero if there are more closes than
    // opens.
    void close_handle(std::uintptr_t) override { --open_handles; }

private:
    static ErrorChain winapi(unsigned long code) { return platform::win32_error(code).context("IO error in winapi call"); }
    static std::string hex(unsigned long value) {
        char buf[32];
        // No padding, so tests expect "0x3" and "0x10024" as they stand.
        std::snprintf(buf, sizeof buf, "0x%lx", value);
        return buf;
    }
    Status call(std::string record, const std::string& name) {
        // Recorded before the refusal is decided, so a failed call is the last entry when the
        // command gives up.
        calls.push_back(std::move(record));
        if (name == fail_call) return winapi(fail_code);
        return {};
    }
    platform::ScHandle handle() {
        ++open_handles;
        // The value is the number of handles now open, starting at 1. It is not a unique id: open,
        // close, open gives 1 twice.
        return platform::ScHandle(this, static_cast<std::uintptr_t>(open_handles));
    }
};

}  // namespace pelmarin::testing
