#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::testing {

// Points the registry of this process at a file in a scratch folder (a fresh user profile
// until something is written) and sets the refused-key hook, both undone at the end.
class RegistryFile {
public:
    explicit RegistryFile(std::optional<std::string> denied_key = std::nullopt)
        : old_file_(platform::get_env("PELMARIN_REGISTRY_FILE")), old_deny_(platform::get_env("PELMARIN_REGISTRY_DENY")) {
        platform::set_env_var("PELMARIN_REGISTRY_FILE", file().string());
        deny(std::move(denied_key));
    }
    ~RegistryFile() {
        platform::set_env_var("PELMARIN_REGISTRY_FILE", old_file_);
        platform::set_env_var("PELMARIN_REGISTRY_DENY", old_deny_);
    }
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;

    void deny(std::optional<std::string> key) { platform::set_env_var("PELMARIN_REGISTRY_DENY", key); }

    std::filesystem::path file() const { return dir_ / "registry.reg"; }
    std::string text() const { return std::filesystem::exists(file()) ? read_file(file()) : std::string(); }
    void write(const std::string& text) const { write_file(file(), text); }
    const ScratchDir& dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::optional<std::string> old_file_;
    std::optional<std::string> old_deny_;
};

// The header and the keys every fresh profile holds, as the registry file writes them.
inline const std::string kFreshProfileText =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Classes]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n";

}  // namespace pelmarin::testing
