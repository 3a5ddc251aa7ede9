#include "config/config_file.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "config/config_reader.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_contents.hpp"
#include "platform/paths.hpp"
#include "platform/os_error.hpp"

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

Result<std::string> read_config_text(const std::filesystem::path& path) {
    PEL_TRY(std::string bytes, platform::read_file_contents(path));
    if (!is_valid_utf8(bytes)) return ErrorChain::message("stream did not contain valid UTF-8");
    return bytes;
}

Status create_folder(const std::filesystem::path& folder) {
    // An empty folder is the current one: it exists, and the library refuses to "create" it.
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ErrorChain::os(platform::os_error_code(ec));
    return {};
}

}  // namespace

Result<AppConfig> load_or_create_config(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kConfigFileName;
    auto path_message = [&](const char* what) { return std::string(what) + platform::path_to_text(path); };

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool missing = status.type() == std::filesystem::file_type::not_found;
    // Only a file that is really not there gets the defaults; a file that exists but
    // cannot be looked at must not be replaced.
    if (ec && !missing) return ErrorChain::os(platform::os_error_code(ec)).context(path_message("failed to read "));

    if (!missing) {
        PEL_TRY(std::string text, read_config_text(path).context([&] { return path_message("failed to read "); }));
        return parse_app_config(text).context([&] { return path_message("failed to parse "); });
    }

    PEL_TRY_STATUS(create_folder(folder));
    AppConfig config = default_app_config(folder);
    PEL_TRY_STATUS(save_config(config));
    return config;
}

Status save_config(const AppConfig& config) {
    PEL_TRY_STATUS(create_folder(config.app_data_dir));
    PEL_TRY(std::string text, serialize_app_config(config));
    const std::filesystem::path path = config.app_data_dir / kConfigFileName;
    return platform::write_file_atomically(path, text).context([&] {
        return "failed to write " + platform::path_to_text(path);
    });
}

}  // namespace pelmarin
