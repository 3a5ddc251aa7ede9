#include "config/config_file.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/lexical_path.hpp"
#include "config/config_reader.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_info.hpp"
#include "platform/file_lock.hpp"
#include "platform/regular_file.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

constexpr const char* kConfigFileName = "config.toml";

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        size_t len;
        uint32_t cp;
        if (b0 < 0x80) { ++i; continue; }
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

constexpr const char* kLockFileName = "config.toml.lock";

std::string path_message(const char* what, const std::filesystem::path& path) {
    return std::string(what) + platform::path_to_text(path);
}

// Only a regular file (or a link to one) is read: a FIFO would block the read for ever and a
// device such as /dev/zero would never end, so both fail like any other unreadable entry.
Result<std::string> read_config_text(const std::filesystem::path& path) {
    std::string bytes;
    if (int code = platform::read_regular_file(path, bytes)) return platform::os_error(code);
    if (!is_valid_utf8(bytes)) return ErrorChain::message("stream did not contain valid UTF-8");
    return bytes;
}

Status create_folder(const std::filesystem::path& folder) {
    // An empty folder is the current one: it exists, and the library refuses to "create" it.
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return platform::os_error(platform::os_error_code(ec));
    return {};
}

// The configuration in the file, or nothing when there is no entry at all at its path. Any
// entry counts, a dangling link included: replacing it with the defaults would cut the link
// (to a drive that is not mounted, say) for good.
Result<std::optional<AppConfig>> read_existing_config(const std::filesystem::path& path) {
    auto entry = platform::link_info(path);
    if (!entry) {
        const auto* os = entry.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return std::optional<AppConfig>();
        return std::move(entry).error().context(path_message("failed to read ", path));
    }
    PEL_TRY(std::string text, read_config_text(path).context([&] { return path_message("failed to read ", path); }));
    PEL_TRY(AppConfig config, parse_app_config(text).context([&] { return path_message("failed to parse ", path); }));
    return std::optional<AppConfig>(std::move(config));
}

// The bytes of the file at `path` as they are, or nothing when no entry at all is there. Like
// any read of the configuration, only a regular file or a link to one is read.
Result<std::optional<std::string>> read_config_bytes(const std::filesystem::path& path) {
    auto entry = platform::link_info(path);
    if (!entry) {
        const auto* os = entry.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return std::optional<std::string>();
        return std::move(entry).error().context(path_message("failed to read ", path));
    }
    std::string bytes;
    if (int code = platform::read_regular_file(path, bytes)) {
        return platform::os_error(code).context(path_message("failed to read ", path));
    }
    return std::optional<std::string>(std::move(bytes));
}

Status write_config_text(const std::filesystem::path& path, const std::string& text) {
    return platform::write_file_atomically(path, text).context([&] {
        return "failed to write " + platform::path_to_text(path);
    });
}

Result<platform::FileLock> lock_config_folder(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kLockFileName;
    auto failed = [&] { return path_message("failed to lock ", path); };
    PEL_TRY(platform::FileLock lock, platform::FileLock::open(path).context(failed));
    PEL_TRY_STATUS(lock.exclusive().context(failed));
    return lock;
}

// An editor that saves by renaming its new text into place can make the file appear, and
// vanish again for an instant on its next save, between any look and the creation.
constexpr int kCreateAttempts = 100;

// The caller holds the folder's lock, which keeps out the other processes of this program; an
// editor takes no part in it. So the defaults are created by a move that never replaces: a
// file that appeared after the look is read instead, and the edit in it is kept.
Result<AppConfig> read_or_create_locked(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kConfigFileName;
    AppConfig config = default_app_config(platform::absolute_lexically(folder));
    PEL_TRY(const std::string text, serialize_app_config(config));
    const std::filesystem::path created = config.app_data_dir / kConfigFileName;
    for (int attempt = 0;; ++attempt) {
        PEL_TRY(std::optional<AppConfig> existing, read_existing_config(path));
        if (existing) return std::move(*existing);
        Status made = platform::create_file_atomically(created, text);
        if (made) return config;
        const auto* os = made.error().find_cause(ErrorKind::Os);
        if (!os || !platform::is_already_exists_error(os->code) || attempt + 1 >= kCreateAttempts)
            return std::move(made).error().context("failed to write " + platform::path_to_text(created));
    }
}

}  // namespace

Result<AppConfig> load_or_create_config(const std::filesystem::path& folder) {
    PEL_TRY(std::optional<AppConfig> existing, read_existing_config(folder / kConfigFileName));
    if (existing) return std::move(*existing);
    PEL_TRY_STATUS(create_folder(folder));
    PEL_TRY(platform::FileLock lock, lock_config_folder(folder));
    return read_or_create_locked(folder);
}

Result<ConfigEdit> ConfigEdit::begin(const std::filesystem::path& folder) {
    PEL_TRY_STATUS(create_folder(folder));
    PEL_TRY(platform::FileLock lock, lock_config_folder(folder));
    PEL_TRY(AppConfig config, read_or_create_locked(folder));
    return ConfigEdit(std::move(lock), std::move(config));
}

Status save_config(const AppConfig& config) {
    PEL_TRY_STATUS(create_folder(config.app_data_dir));
    PEL_TRY(std::string text, serialize_app_config(config));
    return write_config_text(config.app_data_dir / kConfigFileName, text);
}

ScreenConfigSaver::ScreenConfigSaver(const AppConfig& loaded, std::chrono::milliseconds lock_wait)
    : lock_wait_(lock_wait) {
    Result<std::optional<std::string>> bytes = read_config_bytes(loaded.app_data_dir / kConfigFileName);
    if (!bytes || !*bytes) return;
    Result<AppConfig> parsed = parse_app_config(**bytes);
    if (!parsed || *parsed != loaded) return;
    known_ = true;
    bytes_ = std::move(*bytes);
}

Result<ScreenSaveOutcome> ScreenConfigSaver::save(const AppConfig& config) {
    const std::filesystem::path folder = config.app_data_dir;
    const std::filesystem::path path = folder / kConfigFileName;
    PEL_TRY_STATUS(create_folder(folder));
    const std::filesystem::path lock_path = folder / kLockFileName;
    auto lock_failed = [&] { return path_message("failed to lock ", lock_path); };
    PEL_TRY(platform::FileLock lock, platform::FileLock::open(lock_path).context(lock_failed));
    PEL_TRY(const bool locked, lock.exclusive_within(lock_wait_).context(lock_failed));
    if (!locked) return ScreenSaveOutcome::locked;

    PEL_TRY(std::optional<std::string> found, read_config_bytes(path));
    if (!known_ || found != bytes_) {
        known_ = true;
        bytes_ = std::move(found);
        return ScreenSaveOutcome::changed;
    }
    PEL_TRY(std::string text, serialize_app_config(config));
    PEL_TRY_STATUS(write_config_text(path, text));
    bytes_ = std::move(text);
    return ScreenSaveOutcome::saved;
}

}  // namespace pelmarin
