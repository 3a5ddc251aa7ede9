#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::testing {

// Puts a folder holding one stand-in shell script as the only folder of PATH while it lives,
// so a program looked up on PATH is the stand-in or, without a script, not found at all.
class FakeProgramOnPath {
public:
    FakeProgramOnPath(const std::filesystem::path& bin, const std::string& name, std::optional<std::string> script)
        : old_path_(platform::get_env("PATH")) {
        std::filesystem::create_directories(bin);
        if (script) {
            write_file(bin / name, "#!/bin/sh\n" + *script);
            std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
        }
        platform::set_env_var("PATH", bin.string());
    }
    ~FakeProgramOnPath() { platform::set_env_var("PATH", old_path_); }
    FakeProgramOnPath(const FakeProgramOnPath&) = delete;
    FakeProgramOnPath& operator=(const FakeProgramOnPath&) = delete;

private:
    std::optional<std::string> old_path_;
};

}  // namespace pelmarin::testing
