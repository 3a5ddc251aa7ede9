/*
 * Turns the paths named as input into the regular files to queue, and judges beforehand whether an
 * input may be used at all. The work runs through visit_input_files, which settles a directly
 * named file at once and otherwise pulls entries from a directory walk, handing each accepted file
 * to the caller's visitor. expand_input_path is the same walk with a visitor that collects. An
 * entry passed over gives a warning or nothing, while a read that fails or a visitor that fails
 * ends the walk.
 */
#include "queue/enqueue/input_paths.hpp"

#include <fmt/format.h>

#include "platform/lexical_path.hpp"
#include "common/unicode_text.hpp"
#include "config/excluded_folders.hpp"
#include "logging/logging.hpp"
#include "platform/dir_walk.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "platform/real_path.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::cli";

}  // namespace

std::vector<std::string> split_comma_list(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        // "a, ,b" gives "a" and "b": the middle piece trims to nothing and is dropped, and the
        // last find returns npos, which ends the loop after "b" is taken.
        const size_t end = text.find(separator, start);
        const auto piece = trim_white_space(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        // After a trailing separator start equals text.size(), where substr still yields an empty
        // view, so the next round adds nothing and stops.
        start = end + 1;
    }
    return pieces;
}

bool is_text_path(const std::filesystem::path& path) { return platform::path_to_utf8(path).has_value(); }

void warn_name_not_text(std::string_view log_target, const std::filesystem::path& path) {
    log_warn(log_target, "file name is not valid UTF-8: " + platform::path_to_text(path));
}

void warn_name_unusable(std::string_view log_target, const std::filesystem::path& path) {
    log_warn(log_target, "file name cannot be used on this system: " + platform::path_to_text(path));
}

// The absolute form is tested but the input is reported as it was given, so a plain relative name
// can fail because of the folder it is resolved against.
Status check_input_name(const std::filesystem::path& input) {
    if (is_text_path(platform::absolute_lexically(input))) return {};
    return ErrorChain::message("file name is not valid UTF-8: " + platform::path_to_text(input));
}

// A path that is missing or is no folder passes here; visit_input_files gives the verdict on
// those.
Status check_input_folder(const AppConfig& config, const std::filesystem::path& input) {
    const auto info = platform::file_info(input);
    if (!info || info->kind != platform::FileKind::Directory) return {};
    const auto target = target_holding(config, input);
    if (!target) return {};
    return ErrorChain::message(fmt::format("{} lies inside target '{}' ({}); files in a vault are not imported",
                                           platform::path_to_text(input), target->name,
                                           platform::path_to_text(target->root_path)));
}

Status visit_input_files(const std::filesystem::path& path,
                         const std::function<Status(std::filesystem::path)>& visit, const InputWalkSkips& skips) {
    auto info = platform::file_info(path);
    // A name that cannot be one component here ("x:y.md" on Windows names a stream, or a file
    // relative to drive X) is refused as the walk refuses it, whatever the system made of it.
    if (!platform::usable_listed_name(path.filename()) && (!info || info->kind != platform::FileKind::Directory)) {
        if (skips.warn_names) warn_name_unusable(kLogTarget, path);
        return {};
    }
    if (!info) return ErrorChain::message("input path does not exist: " + platform::path_to_text(path));
    // A file named directly is imported wherever it lies.
    if (info->kind == platform::FileKind::Regular) {
        // The pipeline opens a source without following a link in its place, so a link named
        // here is queued as the file it names.
        if (auto entry = platform::link_info(path); entry && entry->kind == platform::FileKind::Symlink) {
            // A link that cannot be resolved fails the whole call instead of being passed over.
            PEL_TRY(std::filesystem::path file, platform::real_path(path));
            return visit(std::move(file));
        }
        return visit(path);
    }
    if (info->kind != platform::FileKind::Directory)
        return ErrorChain::message("input path is neither file nor directory: " + platform::path_to_text(path));
    // The loop below tests only entries the walk yields, so the starting folder is tested here. An
    // excluded one counts as success with no files.
    if (platform::really_inside_any(skips.folders, path)) return {};

    // Returns true when the entry must be left out, and logs it on the way, so call it once per
    // entry or the warning repeats.
    auto passed_over_name = [&](const std::filesystem::path& entry) {
        if (is_text_path(entry.filename())) return false;
        if (skips.warn_names) warn_name_not_text(kLogTarget, entry);
        return true;
    };
    platform::DirWalk walk(path);
    for (;;) {
        PEL_TRY(auto entry, walk.next());
        if (!entry) break;
        if (entry->unusable_name) {
            if (skips.warn_names) warn_name_unusable(kLogTarget, entry->path);
        } else if (entry->kind == platform::FileKind::Directory) {
            // skip_folder acts on the entry just returned, so it must come before the next call of
            // next(). Without it the walk would go on into the folder and offer its files.
            if (passed_over_name(entry->path) || platform::really_inside_any(skips.folders, entry->path)) walk.skip_folder();
        } else if (entry->kind == platform::FileKind::Regular && !passed_over_name(entry->path)) {
            // Links and other kinds match no branch and drop out without a warning. The path is
            // moved because the entry is not used again.
            PEL_TRY_STATUS(visit(std::move(entry->path)));
        }
    }
    return {};
}

Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path,
                                                              const InputWalkSkips& skips) {
    std::vector<std::filesystem::path> files;
    // The list grows with the number of files, and a failure part way returns the failure alone,
    // without the files gathered so far.
    PEL_TRY_STATUS(visit_input_files(
        path,
        [&](std::filesystem::path file) -> Status {
            files.push_back(std::move(file));
            return {};
        },
        skips));
    return files;
}

}  // namespace pelmarin
