#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"
#include "platform/file_lock.hpp"

namespace pelmarin {

// Writes the whole configuration to "config.toml" in its own app_data_dir, replacing the file
// atomically. Changes of a loaded file go through ConfigEdit.
Status save_config(const AppConfig& config);

// What a save of the settings screen came to.
enum class ScreenSaveOutcome {
    saved,
    locked,   // another program held the lock for the whole wait; nothing was written
    changed,  // the file is not what the screen last read or wrote there; nothing was written
};

// The settings screen's saves: each replaces "config.toml" with the screen's whole working copy,
// under the same lock as a ConfigEdit. The screen keeps its copy for minutes, so a save must
// neither wait for ever behind a lock nor silently drop what another program saved meanwhile.
// Whether the file changed is decided by its bytes, not its time stamps.
class ScreenConfigSaver {
public:
    // Takes note of the bytes that the configuration's "config.toml" holds now. When they do not
    // read as `loaded` (another program saved after it was loaded) or cannot be read, the first
    // save counts the file as changed.
    ScreenConfigSaver(const AppConfig& loaded, std::chrono::milliseconds lock_wait);

    // Waits at most the lock wait for the lock, then writes the configuration (save_config)
    // unless the file's bytes are not those last read or written here: `changed` then, and the
    // bytes found become the ones known, so the next save overwrites them unless they change
    // again. A failure to lock, read or write is an error, like save_config's.
    Result<ScreenSaveOutcome> save(const AppConfig& config);

private:
    bool known_ = false;
    std::optional<std::string> bytes_;  // last read or written; nothing: there was no file
    std::chrono::milliseconds lock_wait_;
};

// Reads "config.toml" from the folder, or creates it there with the default configuration
// when nothing at all is at its path. The result is exactly what the file holds. Anything but
// a regular file or a link to one (a dangling link, a FIFO, a device) is "failed to read {}".
Result<AppConfig> load_or_create_config(const std::filesystem::path& folder);

// One change of "config.toml": from the read to the save it holds the exclusive lock on
// "config.toml.lock" beside the file, so edits made at the same time by other processes land
// one after the other instead of overwriting each other. Readers take no lock: saves replace
// the file whole, so they see the old text or the new one.
class ConfigEdit {
public:
    // Waits for the lock, then reads the folder's "config.toml" (creating it with the defaults
    // when nothing is there).
    static Result<ConfigEdit> begin(const std::filesystem::path& folder);

    AppConfig& config() { return config_; }

    // save_config of the changed configuration; the lock is released when the edit is dropped.
    Status save() const { return save_config(config_); }

private:
    ConfigEdit(platform::FileLock lock, AppConfig config) : lock_(std::move(lock)), config_(std::move(config)) {}
    platform::FileLock lock_;
    AppConfig config_;
};

// The written TOML form of the configuration.
Result<std::string> serialize_app_config(const AppConfig& config);

// A frontmatter map of string values; a later pair replaces an earlier one with the same key.
TomlTable frontmatter_table(const std::vector<std::pair<std::string, std::string>>& pairs);

// The configuration written when "config.toml" does not exist yet.
AppConfig default_app_config(const std::filesystem::path& app_data_dir);

}  // namespace pelmarin
