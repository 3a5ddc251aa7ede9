/*
 * Turns start at log-on on and off by writing or deleting one value under the current user's Run
 * key, so no machine-wide key is touched. Each operation opens the key anew with just the access
 * it needs.
 */
#include "shell/autostart.hpp"

#include "platform/paths.hpp"
#include "platform/registry.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin {

using platform::RegistryAccess;
using platform::RegistryHive;

std::string autostart_command(const std::filesystem::path& program_path) {
    // The quotes keep a path with spaces together, as in "C:\My Apps\pelmarin.exe" tray.
    return "\"" + platform::path_to_text(program_path) + "\" tray";
}

Status enable_autostart(const std::filesystem::path& program_path) {
    PEL_TRY(platform::RegistryKey key,
            platform::registry_open_key(RegistryHive::CurrentUser, kAutostartKey, RegistryAccess::SetValue)
                .context_text(std::string("failed to open HKCU\\") + kAutostartKey + " for writing"));
    return key.set_string(kAutostartValue, autostart_command(program_path)).context_text("failed to set autostart value");
}

Status disable_autostart() {
    PEL_TRY(platform::RegistryKey key,
            platform::registry_open_key(RegistryHive::CurrentUser, kAutostartKey, RegistryAccess::SetValue)
                .context_text(std::string("failed to open HKCU\\") + kAutostartKey + " for writing"));
    Status deleted = key.delete_value(kAutostartValue);
    // An absent value already is the wanted result, so just other failures are passed on.
    if (!deleted && !platform::is_win32_not_found(deleted.error()))
        return std::move(deleted).context_text("failed to remove autostart value");
    return {};
}

Result<bool> autostart_enabled() {
    PEL_TRY(platform::RegistryKey key,
            platform::registry_open_key(RegistryHive::CurrentUser, kAutostartKey, RegistryAccess::Read)
                .context_text(std::string("failed to open HKCU\\") + kAutostartKey));
    // Any failed read counts as not enabled, including a value of another type.
    return key.query_text(kAutostartValue).ok();
}

}  // namespace pelmarin
