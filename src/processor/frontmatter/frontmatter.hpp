#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/time.hpp"
#include "config/toml_value.hpp"

namespace pelmarin {

// The provenance stamped into every imported note.
struct FrontmatterMeta {
    std::string source_path;
    std::string sha256;  // of the source file
    std::string target_name;
    UtcTime imported_at{};
};

struct FrontmatterSplit {
    bool found = false;
    size_t offset = 0;  // where the closing "---" line starts
    bool operator==(const FrontmatterSplit&) const = default;
};

// A block opens with exactly "---\n" and closes at the first later line that reads "---" once
// its trailing CR and LF characters are removed.
FrontmatterSplit split_frontmatter(std::string_view text);

// The note with the template fields (when given) and the pelmarin_* keys added: at the end of
// the note's own block when that block is a YAML mapping (or empty), else in a new block in
// front of the whole text. The block stays valid YAML with each key once: a key the note
// already holds keeps the note's value, and pelmarin_* lines from an earlier import give way to
// the new ones.
std::string build_frontmatter(std::string_view text, const FrontmatterMeta& meta, const TomlTable* fields);

// The template fields that build_frontmatter writes into the note with this text: those its own
// block does not hold already, and none named like a pelmarin_* key.
TomlTable frontmatter_fields_written(std::string_view text, const TomlTable& fields);

// The template fields that build_frontmatter leaves out of the note with this text because its
// own block holds them already (the note's values stay).
std::vector<std::string> fields_the_note_holds(std::string_view text, const TomlTable& fields);

// The note's text stamped as build_frontmatter does, or the failure for a text that is not UTF-8.
Result<std::string> stamp_note_text(std::string text, const FrontmatterMeta& meta, const TomlTable* fields);

// Stamps the note at path in place. Failures are the file system's (or the UTF-8 check's);
// nothing is written when reading fails.
Status write_frontmatter(const std::filesystem::path& path, const FrontmatterMeta& meta, const TomlTable* fields);

// True only for "md" in any ASCII letter case.
bool is_markdown_ext(std::optional<std::string_view> extension);

// The note's text without the frontmatter lines that begin with "pelmarin_", and without the
// block itself when nothing but white space is left in it.
std::string note_content_without_injected_lines(std::string_view text);

// Whether the note, without its injected lines, has the SHA-256 expected (exact text compare).
Result<bool> note_hash_without_frontmatter(const std::filesystem::path& path, std::string_view expected);

}  // namespace pelmarin
