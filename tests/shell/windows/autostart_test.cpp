// The autostart entry in the real Run key of the test prefix, with reg.exe as the witness of
// what was written.
#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace pelmarin {
namespace {

const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What "reg query" prints for the value "Pelmarin" of the Run key, or its exit code when it
// finds none.
std::string reg_query_run_value() {
    const std::string reg = platform::get_env("SystemRoot").value_or("C:\\windows") + "\\system32\\reg.exe";
    auto done = platform::run_process_capture({reg, "query", kRunKey, "/v", "Pelmarin"});
    if (!done.ok()) return "<reg.exe failed: " + done.error().full_message() + ">";
    if (done->exit_code != 0) return "<exit " + std::to_string(done->exit_code) + ">";
    // The value's line, without the key's heading and the blank lines around it.
    const std::string& out = done->out;
    const size_t at = out.find("    Pelmarin");
    if (at == std::string::npos) return "<no value line in " + out + ">";
    const size_t end = out.find_first_of("\r\n", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

Status reg_add(const std::vector<std::string>& args) {
    const std::string reg = platform::get_env("SystemRoot").value_or("C:\\windows") + "\\system32\\reg.exe";
    std::vector<std::string> argv = {reg, "add", kRunKey, "/f"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto done = platform::run_process_capture(argv);
    if (!done.ok()) return done.error();
    if (done->exit_code != 0) return ErrorChain::message("reg add exited " + std::to_string(done->exit_code));
    return {};
}

class Win32Autostart : public ::testing::Test {
protected:
    void TearDown() override { (void)disable_autostart(); }
};

TEST_F(Win32Autostart, TheToggleWritesAndRemovesOneRunValue) {
    ASSERT_TRUE(disable_autostart().ok());
    EXPECT_EQ(reg_query_run_value(), "<exit 1>");
    EXPECT_FALSE(*autostart_enabled());

    ASSERT_TRUE(enable_autostart("C:\\old copy\\pelmarinw.exe").ok());
    const Status enabled = enable_autostart("C:\\Program Files\\Pelmarin Apps\\pelmarinw.exe");
    ASSERT_TRUE(enabled.ok()) << enabled.error().full_message();
    EXPECT_EQ(reg_query_run_value(), "    Pelmarin    REG_SZ    \"C:\\Program Files\\Pelmarin Apps\\pelmarinw.exe\" tray");
    EXPECT_TRUE(*autostart_enabled());

    ASSERT_TRUE(disable_autostart().ok());
    EXPECT_EQ(reg_query_run_value(), "<exit 1>");
    EXPECT_FALSE(*autostart_enabled());
    // Removing a value that is not there is success.
    EXPECT_TRUE(disable_autostart().ok());
}

TEST_F(Win32Autostart, OnlyAStringValueCountsAsEnabled) {
    struct Case {
        std::vector<std::string> value;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {{"/v", "Pelmarin", "/t", "REG_DWORD", "/d", "1"}, false},
        {{"/v", "pelmarin", "/t", "REG_SZ", "/d", "\"D:\\elsewhere\\pelmarinw.exe\" tray"}, true},
        {{"/v", "Pelmarin", "/t", "REG_EXPAND_SZ", "/d", "%LOCALAPPDATA%\\pelmarinw.exe tray"}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(reg_add(c.value).ok()) << c.value[1];
        auto read = autostart_enabled();
        ASSERT_TRUE(read.ok()) << read.error().full_message();
        EXPECT_EQ(*read, c.enabled) << c.value[3];
        ASSERT_TRUE(disable_autostart().ok());
    }
}

}  // namespace
}  // namespace pelmarin
