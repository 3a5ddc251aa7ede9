#include "cli/input_paths.hpp"

#include <cstdint>
#include <utility>

#include "platform/dir_walk.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {


// The code point of the UTF-8 sequence starting at s[i] and its length; length 0 when invalid.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else return {0, 0};
    if (i + len > s.size()) return {0, 0};
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// Start offset of the UTF-8 sequence that ends just before `end`, or end-1 when there is none.
size_t sequence_start_before(std::string_view s, size_t end) {
    size_t i = end - 1;
    for (size_t back = 0; back < 3 && i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++back) --i;
    return i;
}


bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, len] = decode_at(text, begin);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        const size_t start = sequence_start_before(text, end);
        if (start < begin) break;
        auto [cp, len] = decode_at(text, start);
        if (len == 0 || start + len != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace


std::vector<std::string> split_comma_list(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        const auto piece = trim_space(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path) {
    auto info = platform::file_info(path);
    if (!info) return ErrorChain::message("input path does not exist: " + platform::path_to_text(path));
    if (info->kind == platform::FileKind::Regular) return std::vector<std::filesystem::path>{path};
    if (info->kind != platform::FileKind::Directory)
        return ErrorChain::message("input path is neither file nor directory: " + platform::path_to_text(path));

    std::vector<std::filesystem::path> files;
    platform::DirWalk walk(path);
    for (;;) {
        PEL_TRY(auto entry, walk.next());
        if (!entry) break;
        if (entry->kind == platform::FileKind::Regular) files.push_back(std::move(entry->path));
    }
    return files;
}

}  // namespace pelmarin
