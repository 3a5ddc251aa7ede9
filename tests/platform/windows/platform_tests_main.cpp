// The Win32 platform tests. Started with "--child", the program plays the child of the process
// tests instead: it prints its arguments, one a line, as the platform layer reads them. Started
// with "--child-pid", it prints its own process id and ends. With "--registry-read-only KEY" it
// makes that key below HKEY_CURRENT_USER read-only for the end-to-end tests of refused access.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/process_liveness.hpp"
#include "platform/registry.hpp"

namespace {

int run_child(int argc, char** argv) {
    pelmarin::platform::prepare_console_output();
    const auto args = pelmarin::platform::command_line_arguments(argc, argv);
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) out += "[" + args[i] + "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    const auto value = pelmarin::platform::get_env("PELMARIN_CHILD_VARIABLE");
    const std::string err = value ? "variable=" + *value + "\n" : "no variable\n";
    std::fwrite(err.data(), 1, err.size(), stderr);
    return 7;
}

int restrict_key(const std::string& key) {
    const pelmarin::Status done =
        pelmarin::platform::registry_restrict_to_reading(pelmarin::platform::RegistryHive::CurrentUser, key);
    if (done.ok()) return 0;
    const std::string err = done.error().full_message() + "\n";
    std::fwrite(err.data(), 1, err.size(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return run_child(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--child-pid") == 0) {
        std::printf("%u", static_cast<unsigned>(pelmarin::platform::current_process_id()));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--registry-read-only") == 0) {
        return restrict_key(pelmarin::platform::command_line_arguments(argc, argv)[1]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
