#include "agent/worker/stored_file.hpp"

#include "config/targets.hpp"
#include "platform/os_error.hpp"
#include "platform/path_contains.hpp"
#include "platform/lexical_path.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "processor/destination/destination.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"

namespace pelmarin {

Result<StoredFileLookup> look_up_stored_file(const AppConfig& config, std::string_view target_id,
                                             const std::filesystem::path& stored) {
    auto target = find_target(config, target_id);
    return look_up_stored_file_from(target.ok() ? target->root_path : std::filesystem::path(), stored);
}

Result<StoredFileLookup> look_up_stored_file_from(const std::filesystem::path& root,
                                                  const std::filesystem::path& stored) {
    const std::string text = platform::path_to_text(stored);
    // The path is walked as spelled: from the root as the system resolves it (a ".." after a
    // link there leads where the import's own walk led), and below it component by component.
    // Editing ".." out of the text could name another folder than the one the copy went to.
    const auto spelled = platform::without_dot_components(stored);
    auto [start, below] = platform::split_root(spelled);
    below = below.parent_path();
    if (!root.empty()) {
        if (auto inside = platform::below_as_spelled(root, spelled); inside && !inside->empty()) {
            start = platform::without_dot_components(root);
            below = inside->parent_path();
        }
    }

    StoredFileLookup lookup;
    auto folder = platform::SafeFolder::open(start, below, false);
    if (!folder) {
        const auto* os = folder.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return lookup;
        lookup.through_link = os && platform::is_link_in_the_way_error(os->code);
        if (lookup.through_link) return lookup;
        return std::move(folder).error();
    }
    const auto name = spelled.filename();
    auto info = folder->entry_info(name);
    if (!info) {
        const auto* os = info.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return lookup;
        return std::move(info).error();
    }
    lookup.through_link = info->kind == platform::FileKind::Symlink;
    if (lookup.through_link) return lookup;
    lookup.not_a_file = info->kind != platform::FileKind::Regular;
    if (lookup.not_a_file) return lookup;
    lookup.file = StoredFileRef{std::move(folder).value(), name, *info};
    return lookup;
}

Result<std::optional<StoredFileRef>> locate_stored_file(const AppConfig& config, std::string_view target_id,
                                                        const std::filesystem::path& stored) {
    PEL_TRY(StoredFileLookup lookup, look_up_stored_file(config, target_id, stored));
    if (lookup.through_link)
        return ErrorChain::message("stored path leads through a link: " + platform::path_to_text(stored));
    if (lookup.not_a_file) return ErrorChain::message("stored path is not a file: " + platform::path_to_text(stored));
    return std::move(lookup.file);
}

Result<bool> holds_imported_content(const std::filesystem::path& file, const std::string& source_sha256,
                                    bool stamped_note) {
    if (stamped_note) {
        // Template fields stay in a stamped note, so its text without the injected lines need
        // not be the source's; the provenance line names the content it was imported from.
        std::string text;
        if (int err = platform::read_regular_file(file, text)) return platform::os_error(err);
        const FrontmatterSplit split = split_frontmatter(text);
        if (!split.found) return false;
        const std::string line = "\npelmarin_sha256: \"" + source_sha256 + "\"";
        return std::string_view(text).substr(0, split.offset + 1).find(line) != std::string_view::npos;
    }
    PEL_TRY(const std::string actual, sha256_file(file));
    return actual == source_sha256;
}

}  // namespace pelmarin
