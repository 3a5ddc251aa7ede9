#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"

namespace pelmarin {

// The findings of a configuration check, each list in the order the checks run.
// Only errors make a configuration invalid.
struct ValidationReport {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool is_valid() const { return errors.empty(); }
};

ValidationReport validate_config(const AppConfig& config);

// "routing rule references missing target '{}'" for every [[routing]] entry, then every
// [[routing_rules]] entry, whose target names no target.
std::vector<std::string> missing_rule_targets(const AppConfig& config);

// True when no target, whatever its status, has the text as target_id or name.
bool rule_target_missing(const AppConfig& config, std::string_view target);

// Absolute as a Windows path (a drive with a separator, a UNC share, a verbatim prefix) or as
// a path of this platform. A single leading backslash or a drive without a separator counts as
// relative here; the copy step still refuses those when an item would use them.
bool is_absolute_subfolder(std::string_view text);

// Whether a subfolder would lead out of its target's root: it is absolute, carries a root or a
// drive, or has a ".." component. The copy step refuses such a subfolder with "subfolder escapes
// target root: {}".
bool subfolder_escapes_root(std::string_view subfolder);

// The first component of the path that ordinary paths of this platform change (on Windows one
// that ends in a dot or a space, or a device name; never here), so that the folder a program
// opens by this path is not the one it spells; nothing when there is none. The root (a drive or
// share) is left out.
std::optional<std::string> component_paths_change(const std::filesystem::path& path);

}  // namespace pelmarin
