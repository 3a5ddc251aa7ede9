#include "agent/worker/stored_file.hpp"

#include "agent/worker/destination.hpp"
#include "config/targets.hpp"
#include "platform/paths.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"

namespace pelmarin {

Result<std::optional<StoredFileRef>> locate_stored_file(const AppConfig& config, std::string_view target_id,
                                                        const std::filesystem::path& stored) {
    const std::string text = platform::path_to_text(stored);
    const auto normal = stored.lexically_normal();
    std::filesystem::path start = normal.root_path();
    if (auto target = find_target(config, target_id); target.ok() && path_is_within(normal, target->root_path))
        start = target->root_path.lexically_normal();
    const auto below = normal.parent_path().lexically_relative(start.empty() ? "." : start);

    auto folder = platform::SafeFolder::open(start, below, false);
    if (!folder) {
        const auto* os = folder.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return std::optional<StoredFileRef>();
        if (os && platform::is_link_in_the_way_error(os->code))
            return ErrorChain::message("stored path leads through a link: " + text);
        return std::move(folder).error();
    }
    const auto name = normal.filename();
    auto info = folder->entry_info(name);
    if (!info) {
        const auto* os = info.error().find_cause(ErrorKind::Os);
        if (os && platform::is_not_found_error(os->code)) return std::optional<StoredFileRef>();
        return std::move(info).error();
    }
    if (info->kind == platform::FileKind::Symlink)
        return ErrorChain::message("stored path leads through a link: " + text);
    if (info->kind != platform::FileKind::Regular) return ErrorChain::message("stored path is not a file: " + text);
    return std::optional<StoredFileRef>(StoredFileRef{std::move(folder).value(), name});
}

Result<bool> holds_imported_content(const std::filesystem::path& file, const std::string& source_sha256,
                                    bool stamped_note) {
    if (stamped_note) return note_hash_without_frontmatter(file, source_sha256);
    PEL_TRY(const std::string actual, sha256_file(file));
    return actual == source_sha256;
}

}  // namespace pelmarin
