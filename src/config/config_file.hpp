#pragma once

#include <filesystem>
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

// save_config of a whole configuration that replaces what the file holds (the settings screen's
// save), under the same lock as a ConfigEdit: it waits for an edit in progress to end, so the
// two never interleave.
Status save_config_locked(const AppConfig& config);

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
