#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin::platform {
class SafeFolder;
}

namespace pelmarin {

// Operations on the `targets` list of a configuration the caller owns. The first entry is
// the default target; a target is named by its target_id or its name, and the first entry
// whose id or name equals the text decides. Lookups return copies; edits change the entry
// in place and return a copy. A failed operation leaves the configuration unchanged.

// The name trimmed of white space; it must be non-empty ASCII letters, digits, '-' and '_'.
Result<std::string> validate_target_name(std::string name);

// Creates the folder if needed and proves that a file can be written in it.
Status ensure_target_writable(const std::filesystem::path& folder);

// The same proof in a folder reached already: the probe file is written and removed in that
// very folder, wherever its path may lead by now.
Status ensure_folder_writable(const platform::SafeFolder& folder);

// An active target whose target_id and name are both `name`.
Target new_target(std::string name, std::filesystem::path root_path);

// Appends a new target; of the path only its names are checked (check_root_names), the folder
// itself is not (callers run ensure_target_writable).
Result<Target> add_target(AppConfig& config, std::string name, std::filesystem::path root_path);

// The target named by the text, when it is active.
Result<Target> active_target(const AppConfig& config, std::string_view text);

// The target named by the text, whatever its status.
Result<Target> find_target(const AppConfig& config, std::string_view text);

// Whether the target's root_path is absolute (and so not empty).
bool has_absolute_root(const Target& target);

// Fails with "target '{}' root_path must be an absolute path" (the target's name) unless the
// root is absolute: a relative root would be taken against whatever folder a command runs in,
// and copies stored, audited or undone there.
Status check_target_root(const Target& target);

// Fails with "target '{}' root_path holds a name that Windows paths change: {}" (the target's
// name, the component) when a folder of the root below its drive or share is one that ordinary
// paths change (on Windows a trailing dot or space, a device name; never here): Pelmarin would
// store into "Vault." while every other program opens "Vault".
Status check_root_names(const Target& target);

// The active target named by the text whose root a copy may be stored under.
Result<Target> storing_target(const AppConfig& config, std::string_view text);

// The first target, when it is active.
Result<Target> default_target(const AppConfig& config);

Result<Target> archive_target(AppConfig& config, std::string_view text);

// Gives the target both a new target_id and a new name.
Result<Target> rename_target(AppConfig& config, std::string_view text, std::string new_name);

// Moves the target to the front; the others keep their order.
Result<Target> set_default_target(AppConfig& config, std::string_view text);

// Overwrites the first entry (or appends to an empty list) with a new target; its root's names
// are checked as add_target checks them.
Result<Target> replace_default_target(AppConfig& config, std::string name, std::filesystem::path root_path);

}  // namespace pelmarin
