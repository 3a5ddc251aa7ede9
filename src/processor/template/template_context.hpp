#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/time.hpp"

namespace pelmarin {

// The facts about one file that placeholders and conditions read.
struct TemplateContext {
    std::string source_path;
    std::string source_name;  // final component of the source path, extension included
    std::string sha256;
    std::string target_name;
    std::string batch_id;
    std::optional<std::string> file_ext;  // without the dot, in its own letter case
    uint64_t file_size = 0;               // bytes
    UtcTime imported_at{};
};

// The template variables in the order their placeholders are replaced.
inline constexpr std::string_view kTemplateVariables[] = {
    "file_name", "file_ext", "file_size_kb", "imported_at", "imported_at_date",
    "source_path", "sha256", "target_name", "batch_id",
};

// The stem of a file name: up to its last "." unless that dot begins the name
// (archive.tar.gz -> archive.tar, notes. -> notes, .bashrc -> .bashrc). A name with no final
// component (empty, or ending in "..") is its own stem.
std::string file_stem(std::string_view source_name);

// file_size in KiB, rounded up.
uint64_t file_size_kb(uint64_t file_size);

// The text of a template variable, or nothing when name is not one.
std::optional<std::string> template_variable_text(const TemplateContext& context, std::string_view name);

}  // namespace pelmarin
