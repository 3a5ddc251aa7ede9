/*
 * Checks turning autostart on and off against a registry kept as text, comparing the whole text so
 * that a stray key or value shows up as well as a missing one. Each test creates its own
 * RegistryFile before the first autostart call, because the autostart functions take no registry
 * argument and work on whatever is in place. The cases run from the normal round trip, through
 * values written by hand, to a Run key that is absent or refused.
 */
#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "support/registry_file.hpp"

namespace pelmarin {
namespace {

using testing::kFreshProfileText;
using testing::RegistryFile;

TEST(Autostart, EnableDisableAndReadBack) {
    RegistryFile registry;
    EXPECT_FALSE(*autostart_enabled());

    // The second call must replace the first value: the text expected below holds one Pelmarin
    // line, with the new path. That path contains a space, so it is stored in quotes ahead of the
    // tray argument.
    ASSERT_TRUE(enable_autostart("/opt/old copy/pelmarinw").ok());
    ASSERT_TRUE(enable_autostart("/opt/Pelmarin Apps/pelmarinw").ok());
    EXPECT_TRUE(*autostart_enabled());
    EXPECT_EQ(registry.text(), kFreshProfileText + "\"Pelmarin\"=\"\\\"/opt/Pelmarin Apps/pelmarinw\\\" tray\"\n");

    ASSERT_TRUE(disable_autostart().ok());
    EXPECT_FALSE(*autostart_enabled());
    EXPECT_EQ(registry.text(), kFreshProfileText);
    // Removing a value that is not there is success.
    EXPECT_TRUE(disable_autostart().ok());
}

TEST(Autostart, WhatCountsAsEnabled) {
    // The value's name matches in either case and may point to another program. A string or
    // expandable string, hex(2), counts as enabled, but a dword under the right name does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\"Pelmarin\"=dword:00000001\n", false},
        {"\"pelmarin\"=\"\\\"C:\\\\Other\\\\pelmarinw.exe\\\" tray\"\n", true},
        {"\"Pelmarin\"=hex(2):25,00,00,00\n", true},
        {"\"Other\"=\"x\"\n", false},
    };
    for (const auto& [value, enabled] : cases) {
        RegistryFile registry;
        registry.write(kFreshProfileText + value);
        auto read = autostart_enabled();
        ASSERT_TRUE(read.ok()) << value;
        EXPECT_EQ(*read, enabled) << value;
    }
}

TEST(Autostart, AMissingRunKeyIsNeverCreated) {
    RegistryFile registry;
    const std::string without_run = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n";
    registry.write(without_run);

    const std::string run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string not_found = "The system cannot find the file specified. (os error 2)";
    Status enabled = enable_autostart("/opt/pelmarinw");
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error().full_message(), "failed to open " + run_key + " for writing: " + not_found);
    Status disabled = disable_autostart();
    ASSERT_FALSE(disabled.ok());
    EXPECT_EQ(disabled.error().full_message(), "failed to open " + run_key + " for writing: " + not_found);
    auto read = autostart_enabled();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().full_message(), "failed to open " + run_key + ": " + not_found);
    // Unchanged text shows that the failed enable left no part of the missing path behind.
    EXPECT_EQ(registry.text(), without_run);
}

TEST(Autostart, RefusedAccessIsReportedWithItsStep) {
    RegistryFile registry("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    Status enabled = enable_autostart("/opt/pelmarinw");
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error().full_message(),
              "failed to open HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run for writing: Access is denied. "
              "(os error 5)");
    // Refused access is an error, not false, so callers can tell it from autostart being off.
    EXPECT_FALSE(autostart_enabled().ok());
}

}  // namespace
}  // namespace pelmarin
