/*
 * Looks up, checks and edits the target list of a configuration held in memory, and probes target
 * folders for write access. The order of the list carries meaning: the first entry is the default
 * target. Lookups by text go through find_index, and those that need a usable target add the
 * active check on top. Each editing function finishes its checks before it changes the list, so an
 * error leaves the configuration as it was; saving the result is up to the caller.
 */
#include "config/targets.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/unicode_text.hpp"
#include "config/validation.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/file_info.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "platform/safe_folder.hpp"
#include "platform/os_error.hpp"
#include "platform/uuid.hpp"

namespace pelmarin {
namespace {

// Spelled out as ASCII ranges because std::isalnum depends on the locale and is undefined for
// negative char values; the bytes of non-ASCII letters fail here.
bool is_name_char(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '_';
}

// A fresh name each time, so that a probe never meets a file of its own name.
std::filesystem::path probe_name() { return ".pelmarin-write-test-" + platform::new_uuid_v4(); }

bool names(const Target& t, std::string_view text) { return t.target_id == text || t.name == text; }

// The first entry named by the text, or "target not configured: {}".
Result<size_t> find_index(const AppConfig& config, std::string_view text) {
    for (size_t i = 0; i < config.targets.size(); ++i)
        if (names(config.targets[i], text)) return i;
    return ErrorChain::message(fmt::format("target not configured: {}", text));
}

ErrorChain archived_error(const Target& t) {
    return ErrorChain::message(fmt::format("Target '{}' is archived and cannot be used.", t.name));
}

// The first entry named by the text, when it is active.
Result<size_t> find_active_index(const AppConfig& config, std::string_view text) {
    PEL_TRY(size_t i, find_index(config, text));
    if (!config.targets[i].is_active()) return archived_error(config.targets[i]);
    return i;
}

ErrorChain already_configured(std::string_view name) {
    return ErrorChain::message(fmt::format("target already configured: {}", name));
}

}  // namespace

Result<std::string> validate_target_name(std::string name) {
    std::string trimmed(trim_white_space(name));
    // This needs its own test, as all_of is true for an empty range. " work " is accepted as
    // "work", while "my work" fails the character test below.
    if (trimmed.empty()) return ErrorChain::message("target name cannot be empty");
    if (!std::all_of(trimmed.begin(), trimmed.end(), is_name_char))
        return ErrorChain::message("target name may only contain letters, numbers, '-' and '_'");
    return trimmed;
}

// Checks by doing: the folder is created if missing, then a small file is written and deleted. A
// folder created here stays behind even when a later step fails.
Status ensure_target_writable(const std::filesystem::path& folder) {
    // Through the platform layer, whose calls reach a folder deeper than MAX_PATH on Windows.
    const auto existing = platform::file_info(folder);
    if (existing && existing->kind != platform::FileKind::Directory)
        return ErrorChain::message(
            fmt::format("target path exists but is not a directory: {}", platform::path_to_text(folder)));

    // An empty path is the current folder, which exists; the library would refuse it.
    if (int code = folder.empty() ? 0 : platform::create_folders(folder); code != 0)
        return platform::os_error(code).context(
            fmt::format("failed to create target directory {}", platform::path_to_text(folder)));

    const std::filesystem::path probe = folder / probe_name();
    // A real write is tried because permission bits do not reveal a read-only mount or a full
    // disk.
    if (int code = platform::write_new_file(probe, "ok"); code != 0)
        return platform::os_error(code).context(
            fmt::format("failed to write target probe {}", platform::path_to_text(probe)));

    if (int code = platform::delete_file(probe); code != 0)
        return platform::os_error(code).context(
            fmt::format("failed to remove target probe {}", platform::path_to_text(probe)));
    return {};
}

// The same probe for a folder the caller already holds, so nothing is created. The SafeFolder gets
// the bare file name; the joined path serves only the error messages.
Status ensure_folder_writable(const platform::SafeFolder& folder) {
    const std::filesystem::path name = probe_name();
    const std::filesystem::path probe = folder.path() / name;
    PEL_TRY_STATUS(folder.write_new_file(name, "ok").context(
        [&] { return fmt::format("failed to write target probe {}", platform::path_to_text(probe)); }));
    return folder.remove_file(name).context(
        [&] { return fmt::format("failed to remove target probe {}", platform::path_to_text(probe)); });
}

Target new_target(std::string name, std::filesystem::path root_path) {
    Target t;
    // The id is copied before name is moved from; swapping these two lines would give the id a
    // moved-from text.
    t.target_id = name;
    t.name = std::move(name);
    t.root_path = std::move(root_path);
    t.status = "active";
    return t;
}

// The new name must equal neither the id nor the name of an active target. The folder is neither
// created nor probed here.
Result<Target> add_target(AppConfig& config, std::string name, std::filesystem::path root_path) {
    PEL_TRY(std::string valid, validate_target_name(std::move(name)));
    // Archived entries are left out on purpose: a name may be reused once its target is archived.
    for (const Target& t : config.targets)
        if (t.is_active() && names(t, valid)) return already_configured(valid);
    Target added = new_target(std::move(valid), std::move(root_path));
    PEL_TRY_STATUS(check_root_names(added));
    config.targets.push_back(std::move(added));
    return config.targets.back();
}

Result<Target> active_target(const AppConfig& config, std::string_view text) {
    PEL_TRY(size_t i, find_active_index(config, text));
    return config.targets[i];
}

// Accepts archived entries too, unlike active_target.
Result<Target> find_target(const AppConfig& config, std::string_view text) {
    PEL_TRY(size_t i, find_index(config, text));
    return config.targets[i];
}

bool has_absolute_root(const Target& target) { return platform::is_absolute_path(target.root_path); }

Status check_root_names(const Target& target) {
    const auto changed = component_paths_change(target.root_path);
    if (!changed) return {};
    return ErrorChain::message(
        fmt::format("target '{}' root_path holds a name that Windows paths change: {}", target.name, *changed));
}

Status check_target_root(const Target& target) {
    if (has_absolute_root(target)) return {};
    return ErrorChain::message(fmt::format("target '{}' root_path must be an absolute path", target.name));
}

// A relative root would depend on the process's current directory, so a target meant to receive
// files has to pass this extra check.
Result<Target> storing_target(const AppConfig& config, std::string_view text) {
    PEL_TRY(Target target, active_target(config, text));
    PEL_TRY_STATUS(check_target_root(target));
    return target;
}

Result<Target> default_target(const AppConfig& config) {
    if (config.targets.empty()) return ErrorChain::message("no import target configured");
    const Target& first = config.targets.front();
    // An archived first entry is an error, with no step to the next active one, so files do not
    // quietly land in another target.
    if (!first.is_active()) return archived_error(first);
    return first;
}

// The entry keeps its place in the list, so archiving the first one makes default_target fail
// until another entry comes first.
Result<Target> archive_target(AppConfig& config, std::string_view text) {
    PEL_TRY(size_t i, find_active_index(config, text));
    config.targets[i].status = "archived";
    return config.targets[i];
}

Result<Target> rename_target(AppConfig& config, std::string_view text, std::string new_name) {
    PEL_TRY(std::string valid, validate_target_name(std::move(new_name)));
    // The conflict check comes before the lookup, and skips the entry being renamed so
    // that renaming a target to its own name succeeds.
    for (const Target& t : config.targets)
        if (t.is_active() && names(t, valid) && !names(t, text)) return already_configured(valid);
    PEL_TRY(size_t i, find_active_index(config, text));
    Target& t = config.targets[i];
    t.target_id = valid;
    t.name = std::move(valid);
    return t;
}

Result<Target> set_default_target(AppConfig& config, std::string_view text) {
    PEL_TRY(size_t i, find_active_index(config, text));
    auto it = config.targets.begin() + static_cast<std::ptrdiff_t>(i);
    // Rotating keeps the order of the others: [a, b, c] with c chosen becomes [c, a, b], where a
    // swap would give [c, b, a]. For the first entry nothing moves.
    std::rotate(config.targets.begin(), it, it + 1);
    return config.targets.front();
}

Result<Target> replace_default_target(AppConfig& config, std::string name, std::filesystem::path root_path) {
    PEL_TRY(std::string valid, validate_target_name(std::move(name)));
    // The new entry takes over nothing from the old one: default_subfolder and obsidian_vault
    // become absent and the status is active.
    Target t = new_target(std::move(valid), std::move(root_path));
    PEL_TRY_STATUS(check_root_names(t));
    if (config.targets.empty())
        config.targets.push_back(std::move(t));
    else
        config.targets.front() = std::move(t);
    return config.targets.front();
}

}  // namespace pelmarin
