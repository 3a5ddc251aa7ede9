#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::testing {

// Puts a stand-in URI opener first on PATH while it lives. The stand-in writes the number of its
// arguments and its first argument, "N|arg", to `received`. Without `received`, PATH holds only
// an empty folder, so no opener can be started.
class FakeUriOpener {
public:
    FakeUriOpener(const std::filesystem::path& bin, std::optional<std::filesystem::path> received)
        : old_path_(platform::get_env("PATH")), received_(std::move(received)) {
        std::filesystem::create_directories(bin);
        std::string path = bin.string();
        if (received_) {
            const std::string out = received_->string();
            write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out + ".tmp'\nmv '" + out +
                                             ".tmp' '" + out + "'\n");
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
            path += ":" + old_path_.value_or("");
        }
        platform::set_env_var("PATH", path);
    }
    ~FakeUriOpener() { platform::set_env_var("PATH", old_path_); }
    FakeUriOpener(const FakeUriOpener&) = delete;
    FakeUriOpener& operator=(const FakeUriOpener&) = delete;

    // What the stand-in received; it runs detached, so this waits for it a while.
    std::string received() const {
        for (int i = 0; i < 1000 && !std::filesystem::exists(*received_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(*received_);
    }

private:
    std::optional<std::string> old_path_;
    std::optional<std::filesystem::path> received_;
};

}  // namespace pelmarin::testing
