/*
 * Decides which folders a watcher run covers and which of their files count. Folders named by the
 * caller replace the configured ones entirely; either way each must exist before the list is
 * accepted, and one bad folder fails the whole list. The two look-ups at the end work on the
 * finished list.
 */
#include "agent/watcher/watch_list.hpp"

#include <fmt/format.h>

#include "config/routing.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kNoWatchPaths =
    "no watch paths configured. Add [[watch]] sections to config.toml or use `pelmarin watch --path <dir>`";

// A path that cannot be examined is treated like one that is no folder.
bool names_folder(const std::filesystem::path& path) {
    auto info = platform::file_info(path);
    return info.ok() && info->kind == platform::FileKind::Directory;
}

}  // namespace

Result<std::vector<WatchConfig>> check_watch_roots(const std::vector<std::filesystem::path>& paths) {
    std::vector<WatchConfig> list;
    for (const auto& path : paths) {
        if (!names_folder(path)) {
            return ErrorChain::message(fmt::format("watch path is not a directory: {}", platform::path_to_text(path)));
        }
        WatchConfig entry;
        entry.path = path;
        entry.debounce_secs = 2;
        list.push_back(std::move(entry));
    }
    return list;
}

Result<std::vector<WatchConfig>> build_watch_list(const AppConfig& config,
                                                  const std::optional<std::vector<std::filesystem::path>>& paths) {
    std::vector<WatchConfig> list;
    if (paths) {
        PEL_TRY(list, check_watch_roots(*paths));
    } else {
        if (config.watch.empty()) return ErrorChain::message(std::string(kNoWatchPaths));
        for (const WatchConfig& entry : config.watch) {
            if (!names_folder(entry.path)) {
                return ErrorChain::message(
                    fmt::format("watch path does not exist: {}", platform::path_to_text(entry.path)));
            }
        }
        list = config.watch;
    }
    // Catches a path list that was given but is empty, and so passed the loop above. Later
    // look-ups rely on at least one entry.
    if (list.empty()) return ErrorChain::message(std::string(kNoWatchPaths));
    for (WatchConfig& entry : list) entry.path = platform::absolute_lexical(entry.path);
    return list;
}

bool passes_extension_filter(const WatchConfig& entry, const std::filesystem::path& file) {
    if (!entry.extensions) return true;
    const auto name = platform::path_to_utf8(file.filename());
    // With a list set, a name that has no UTF-8 form cannot be compared and is refused.
    if (!name) return false;
    const size_t dot = name->rfind('.');
    // A leading dot alone is no extension, so ".md" is refused, while "a.tar.gz" is judged by
    // ".gz".
    if (dot == std::string::npos || dot == 0) return false;
    return string_list_matches(*entry.extensions, name->substr(dot));
}

const WatchConfig& entry_for_file(const std::vector<WatchConfig>& list, const std::filesystem::path& file) {
    for (const WatchConfig& entry : list)
        if (platform::path_contains(entry.path, file)) return entry;
    // Needs a non-empty list. The reference points into the caller's list and lasts no longer than
    // it.
    return list.front();
}

}  // namespace pelmarin
