#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace pelmarin {

// The per-user Run key that starts the tray at log-on. It is only ever opened: a system
// without it is left without it.
inline constexpr const char* kAutostartKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kAutostartValue = "Pelmarin";

// The Run entry for the program: the quoted path followed by " tray".
std::string autostart_command(const std::filesystem::path& program_path);

// Writes the Run value "Pelmarin" for the program.
Status enable_autostart(const std::filesystem::path& program_path);

// Deletes the Run value; a value that is not there is success.
Status disable_autostart();

// Whether the Run value exists as a string value (whatever program it names). Fails only
// when the Run key cannot be opened.
Result<bool> autostart_enabled();

}  // namespace pelmarin
