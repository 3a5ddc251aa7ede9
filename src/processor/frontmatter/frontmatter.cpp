#include "processor/frontmatter/frontmatter.hpp"

#include <set>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/regular_file.hpp"
#include "processor/frontmatter/yaml_emitter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kPelmarinKeys[] = {"pelmarin_source", "pelmarin_imported_at", "pelmarin_sha256",
                                              "pelmarin_target"};

bool is_pelmarin_key(std::string_view key) {
    for (auto k : kPelmarinKeys) {
        if (key == k) return true;
    }
    return false;
}

// The lines of text, each with its own line end (the last may have none).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct KeyLine {
    std::string key;
    size_t colon = 0;  // where the ":" after the key stands
};

// The key of a top-level mapping line ("key: value", "key:", a quoted key), or nothing for
// indented lines, comments, sequence entries and anything else.
std::optional<KeyLine> key_line(std::string_view line) {
    line = without_line_end(line);
    if (line.empty()) return std::nullopt;
    const char first = line[0];
    if (first == ' ' || first == '\t' || first == '#') return std::nullopt;
    // A sequence entry or an explicit key; "-a" is a plain key like any other.
    if ((first == '-' || first == '?') && (line.size() == 1 || line[1] == ' ' || line[1] == '\t')) return std::nullopt;

    std::string key;
    size_t after = 0;
    if (first == '"' || first == '\'') {
        size_t i = 1;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i];
            if (first == '\'' && c == '\'') {
                if (i + 1 < line.size() && line[i + 1] == '\'') { key += '\''; i += 2; continue; }
                closed = true; ++i; break;
            }
            if (first == '"' && c == '"') { closed = true; ++i; break; }
            if (first == '"' && c == '\\' && i + 1 < line.size()) {
                const char e = line[i + 1];
                size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
                if (digits) {
                    char32_t cp = 0;
                    bool ok = i + 2 + digits <= line.size();
                    for (size_t k = 0; ok && k < digits; ++k) {
                        const int h = hex_value(line[i + 2 + k]);
                        ok = h >= 0;
                        cp = cp * 16 + static_cast<char32_t>(h);
                    }
                    if (!ok) return std::nullopt;
                    append_utf8(key, cp);
                    i += 2 + digits;
                    continue;
                }
                switch (e) {
                    case 'n': key += '\n'; break;
                    case 'r': key += '\r'; break;
                    case 't': key += '\t'; break;
                    case '0': key += '\0'; break;
                    default: key += e; break;
                }
                i += 2;
                continue;
            }
            key += c;
            ++i;
        }
        if (!closed) return std::nullopt;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != ':') return std::nullopt;
        return KeyLine{std::move(key), i};
    }

    // A plain key ends at the first ":" followed by white space or the end of the line.
    for (after = 0; after < line.size(); ++after) {
        if (line[after] == ':' && (after + 1 == line.size() || line[after + 1] == ' ' || line[after + 1] == '\t')) {
            std::string_view plain = line.substr(0, after);
            while (!plain.empty() && (plain.back() == ' ' || plain.back() == '\t')) plain.remove_suffix(1);
            return KeyLine{std::string(plain), after};
        }
    }
    return std::nullopt;
}

std::optional<std::string> top_level_key(std::string_view line) {
    auto found = key_line(line);
    if (!found) return std::nullopt;
    return std::move(found->key);
}

// Whether a plain (unquoted) YAML scalar may begin with the text: not with an indicator, but
// for "-", "?" and ":" followed by something other than white space.
bool starts_plain_scalar(std::string_view text) {
    if (text.empty()) return false;
    constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
    if (kIndicators.find(text[0]) == std::string_view::npos) return text[0] != ' ' && text[0] != '\t';
    if (text[0] != '-' && text[0] != '?' && text[0] != ':') return false;
    return text.size() > 1 && text[1] != ' ' && text[1] != '\t';
}

// Whether the line opens a block mapping: a key at its very start, plain or quoted, then ":"
// and a space or the line's end. A flow collection, a sequence entry, a document marker, an
// indented key or a plain scalar with no such ":" does not; lines added after it would not
// belong to the same YAML node.
bool opens_block_mapping(std::string_view line) {
    line = without_line_end(line);
    if ((line.starts_with("---") || line.starts_with("...")) &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '\t'))
        return false;
    const bool quoted = !line.empty() && (line[0] == '"' || line[0] == '\'');
    if (!quoted && !starts_plain_scalar(line)) return false;
    const auto found = key_line(line);
    if (!found) return false;
    const size_t after = found->colon + 1;
    if (after < line.size() && line[after] != ' ') return false;
    if (quoted) return true;
    // In a plain key, " #" would start a comment: what stands before the ":" is then no key.
    const std::string_view plain = line.substr(0, found->colon);
    return plain.find(" #") == std::string_view::npos && plain.find("\t#") == std::string_view::npos;
}

// Whether the note's own block is a mapping that keys can be added to: its first line that is
// neither blank nor a comment opens one. A block with no such line is empty, and so is a
// mapping with no keys yet.
bool interior_takes_keys(std::string_view interior) {
    for (std::string_view line : split_lines(interior)) {
        const std::string_view content = without_line_end(line);
        const size_t first = content.find_first_not_of(" \t");
        if (first == std::string_view::npos || content[first] == '#') continue;
        return opens_block_mapping(content);
    }
    return true;
}

// The block's lines split into those an import replaces (earlier pelmarin_* lines with their
// indented continuation lines) and those it keeps.
struct BlockLines {
    std::vector<std::string_view> kept;
    std::vector<std::string_view> replaced;
};

BlockLines block_lines(std::string_view interior) {
    BlockLines lines;
    bool dropping = false;
    for (std::string_view line : split_lines(interior)) {
        if (dropping && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            lines.replaced.push_back(line);
            continue;
        }
        const auto key = top_level_key(line);
        dropping = key && is_pelmarin_key(*key);
        (dropping ? lines.replaced : lines.kept).push_back(line);
    }
    return lines;
}

// YAML ends an anchor or alias name at white space or a flow indicator.
bool ends_anchor_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}

// The names after every "&" of the line. Taken wherever an "&" stands, in quoted or plain text as
// well: a name too many only costs a merge, while a missed anchor would leave an alias undefined.
void collect_anchor_names(std::string_view line, std::set<std::string>& names) {
    for (size_t at = line.find('&'); at != std::string_view::npos; at = line.find('&', at + 1)) {
        size_t end = at + 1;
        while (end < line.size() && !ends_anchor_name(line[end])) ++end;
        if (end > at + 1) names.emplace(line.substr(at + 1, end - at - 1));
    }
}

bool uses_alias(std::string_view line, std::string_view name) {
    for (size_t at = line.find('*'); at != std::string_view::npos; at = line.find('*', at + 1)) {
        const size_t end = at + 1 + name.size();
        if (line.substr(at + 1, name.size()) == name && (end == line.size() || ends_anchor_name(line[end])))
            return true;
    }
    return false;
}

// Whether a line the import replaces defines an anchor that a kept line uses: replacing it would
// leave that alias undefined and the block no longer YAML.
bool replaced_lines_hold_used_anchor(std::string_view interior) {
    const BlockLines lines = block_lines(interior);
    std::set<std::string> anchors;
    for (std::string_view line : lines.replaced) collect_anchor_names(line, anchors);
    for (const std::string& name : anchors) {
        for (std::string_view line : lines.kept)
            if (uses_alias(line, name)) return true;
    }
    return false;
}

// The note's own block when keys can be merged into it; any other block is left to the body,
// as text the note holds. So is a block whose earlier provenance lines anchor values that other
// lines use: it is the note's text, still valid YAML, and no line of it is taken away.
FrontmatterSplit mergeable_block(std::string_view text) {
    const FrontmatterSplit split = split_frontmatter(text);
    if (!split.found) return {};
    const std::string_view interior = text.substr(4, split.offset - 4);
    if (!interior_takes_keys(interior) || replaced_lines_hold_used_anchor(interior)) return {};
    return split;
}

std::string pelmarin_lines(const FrontmatterMeta& meta) {
    std::string out;
    out += "pelmarin_source: " + yaml_quoted(meta.source_path) + "\n";
    out += "pelmarin_imported_at: \"" + format_rfc3339(meta.imported_at) + "\"\n";
    out += "pelmarin_sha256: " + yaml_quoted(meta.sha256) + "\n";
    out += "pelmarin_target: " + yaml_quoted(meta.target_name) + "\n";
    return out;
}

// The template fields that may be written: none of the keys the block already has, and none of
// the pelmarin_* keys, which the provenance lines below always hold.
TomlTable kept_fields(const TomlTable& fields, const std::set<std::string>& existing_keys) {
    TomlTable kept;
    for (const auto& [key, value] : fields) {
        if (!existing_keys.contains(key) && !is_pelmarin_key(key)) kept.emplace(key, value);
    }
    return kept;
}

std::string field_lines(const TomlTable* fields, const std::set<std::string>& existing_keys) {
    if (!fields) return std::string();
    return emit_yaml_map(kept_fields(*fields, existing_keys), 0);
}

}  // namespace

FrontmatterSplit split_frontmatter(std::string_view text) {
    if (!text.starts_with("---\n")) return {};
    size_t offset = 4;
    while (offset < text.size()) {
        const size_t lf = text.find('\n', offset);
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        if (without_line_end(text.substr(offset, end - offset)) == "---") return {true, offset};
        offset = end;
    }
    return {};
}

std::string build_frontmatter(std::string_view text, const FrontmatterMeta& meta, const TomlTable* fields) {
    const FrontmatterSplit split = mergeable_block(text);
    if (!split.found) {
        std::string out = "---\n";
        out += field_lines(fields, {});
        out += pelmarin_lines(meta);
        out += "---\n";
        out.append(text);
        return out;
    }

    // Keep the note's own lines but those of an earlier provenance, with their indented
    // continuation lines; remember every key the block still holds.
    std::string out(text.substr(0, 4));
    std::set<std::string> existing_keys;
    for (std::string_view line : block_lines(text.substr(4, split.offset - 4)).kept) {
        if (auto key = top_level_key(line)) existing_keys.insert(std::move(*key));
        out.append(line);
    }
    if (out.back() != '\n') out += '\n';
    out += field_lines(fields, existing_keys);
    out += pelmarin_lines(meta);
    out.append(text.substr(split.offset));
    return out;
}

TomlTable frontmatter_fields_written(std::string_view text, const TomlTable& fields) {
    std::set<std::string> existing_keys;
    const FrontmatterSplit split = mergeable_block(text);
    if (split.found) {
        for (std::string_view line : split_lines(text.substr(4, split.offset - 4))) {
            if (auto key = top_level_key(line); key && !is_pelmarin_key(*key)) existing_keys.insert(std::move(*key));
        }
    }
    return kept_fields(fields, existing_keys);
}

std::vector<std::string> fields_the_note_holds(std::string_view text, const TomlTable& fields) {
    const TomlTable written = frontmatter_fields_written(text, fields);
    std::vector<std::string> held;
    for (const auto& [key, value] : fields)
        if (!written.contains(key) && !is_pelmarin_key(key)) held.push_back(key);
    return held;
}

Result<std::string> stamp_note_text(std::string text, const FrontmatterMeta& meta, const TomlTable* fields) {
    if (!is_valid_utf8(text)) return ErrorChain::message("stream did not contain valid UTF-8");
    std::string stamped = build_frontmatter(text, meta, fields);
    return stamped;
}

Status write_frontmatter(const std::filesystem::path& path, const FrontmatterMeta& meta, const TomlTable* fields) {
    std::string text;
    if (int err = platform::read_regular_file(path, text)) return platform::os_error(err);
    PEL_TRY(const std::string stamped, stamp_note_text(std::move(text), meta, fields));
    if (int err = platform::replace_file_content(path, stamped)) return platform::os_error(err);
    return {};
}

bool is_markdown_ext(std::optional<std::string_view> extension) {
    if (!extension || extension->size() != 2) return false;
    const char m = (*extension)[0];
    const char d = (*extension)[1];
    return (m == 'm' || m == 'M') && (d == 'd' || d == 'D');
}

std::string note_content_without_injected_lines(std::string_view text) {
    const FrontmatterSplit split = split_frontmatter(text);
    if (!split.found) return std::string(text);

    std::string kept;
    for (std::string_view line : split_lines(text.substr(4, split.offset - 4))) {
        if (!line.starts_with("pelmarin_")) kept.append(line);
    }
    const std::string_view rest = text.substr(split.offset);
    if (!trim_white_space(kept).empty()) return "---\n" + kept + std::string(rest);
    if (rest.starts_with("---\r\n")) return std::string(rest.substr(5));
    if (rest.starts_with("---\n")) return std::string(rest.substr(4));
    return std::string(rest);
}

Result<bool> note_hash_without_frontmatter(const std::filesystem::path& path, std::string_view expected) {
    std::string text;
    if (int err = platform::read_regular_file(path, text)) return platform::os_error(err);
    if (!is_valid_utf8(text)) return ErrorChain::message("stream did not contain valid UTF-8");
    return sha256_hex(note_content_without_injected_lines(text)) == expected;
}

}  // namespace pelmarin
