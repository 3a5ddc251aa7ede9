/*
 * Splits separated lists and turns an input path into the regular files it stands for. The visitor
 * does the work one file at a time, and expand_input_path is the same walk with a visitor that
 * collects into a vector.
 */
#include "cli/input_paths.hpp"

#include "common/unicode_text.hpp"
#include "platform/dir_walk.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/real_path.hpp"

namespace pelmarin {

std::vector<std::string> split_comma_list(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // The text after the last separator is a piece too, and an end at npos takes all that
        // remains. "a, ,b," gives a and b, since the blank and the final empty piece are dropped.
        const auto piece = trim_white_space(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

Status visit_input_files(const std::filesystem::path& path,
                         const std::function<Status(std::filesystem::path)>& visit) {
    // This lookup sees through a link, which is why a link to a file arrives as Regular and needs
    // the second lookup below.
    auto info = platform::file_info(path);
    if (!info) return ErrorChain::message("input path does not exist: " + platform::path_to_text(path));
    if (info->kind == platform::FileKind::Regular) {
        // The pipeline opens a source without following a link in its place, so a link named
        // here is queued as the file it names.
        if (auto entry = platform::link_info(path); entry && entry->kind == platform::FileKind::Symlink) {
            PEL_TRY(std::filesystem::path file, platform::real_path(path));
            return visit(std::move(file));
        }
        return visit(path);
    }
    if (info->kind != platform::FileKind::Directory)
        return ErrorChain::message("input path is neither file nor directory: " + platform::path_to_text(path));

    platform::DirWalk walk(path);
    for (;;) {
        PEL_TRY(auto entry, walk.next());
        if (!entry) break;
        // Entries of other kinds are passed over without an error, so a folder with no regular
        // files succeeds with no visits.
        if (entry->kind == platform::FileKind::Regular) PEL_TRY_STATUS(visit(std::move(entry->path)));
    }
    return {};
}

Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files;
    PEL_TRY_STATUS(visit_input_files(path, [&](std::filesystem::path file) -> Status {
        files.push_back(std::move(file));
        return {};
    }));
    return files;
}

}  // namespace pelmarin
