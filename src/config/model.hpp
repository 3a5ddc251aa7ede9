#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/toml_value.hpp"

namespace pelmarin {

// A value that is either one text or a list of texts.
struct StringList {
    struct One { std::string text; bool operator==(const One&) const = default; };
    struct Many { std::vector<std::string> texts; bool operator==(const Many&) const = default; };
    std::variant<One, Many> value;

    // The entries: One's text alone, or Many's texts in order.
    std::vector<std::string> entries() const;
    // Diagnostic form: One("md") or Many(["md", "txt"]).
    std::string debug_text() const;

    bool operator==(const StringList&) const = default;
};

// Diagnostic form of an optional StringList: None or Some(...).
std::string debug_text(const std::optional<StringList>& list);

// Fields of every record are in declaration order: the order of missing-key reports,
// of the positional form and of writing.

struct Target {
    std::string target_id;
    std::string name;
    std::filesystem::path root_path;
    std::optional<std::string> default_subfolder;
    std::optional<std::string> obsidian_vault;
    std::string status = "active";

    bool is_active() const { return status == "active"; }
    bool operator==(const Target&) const = default;
};

struct ImportConfig {
    uint64_t max_file_size_mb = 0;
    bool inject_frontmatter = true;
    std::optional<std::string> language;
    bool auto_open_obsidian = false;
    bool operator==(const ImportConfig&) const = default;
};

struct AgentConfig {
    uint64_t poll_interval_secs = 5;
    bool watch_in_service = false;
    bool operator==(const AgentConfig&) const = default;
};

// The older routing rule, by extension list.
struct RoutingRule {
    std::vector<std::string> extensions;
    std::string target;
    bool operator==(const RoutingRule&) const = default;
};

struct TemplateConfig {
    std::string name;
    std::optional<std::string> base_template;
    std::optional<std::string> subfolder;
    std::vector<std::string> tags;
    TomlTable frontmatter;
    bool operator==(const TemplateConfig&) const = default;
};

// The routing rule by conditions.
struct RoutingRuleV2 {
    std::optional<StringList> extension;
    std::optional<std::string> source_folder;
    std::optional<std::string> file_name_contains;
    std::optional<uint64_t> file_size_kb_gt;
    std::optional<uint64_t> file_size_kb_lt;
    std::string template_name;  // the key "template"
    std::optional<std::string> target;
    bool operator==(const RoutingRuleV2&) const = default;
};

struct WatchConfig {
    std::filesystem::path path;
    std::optional<std::string> target;
    uint64_t debounce_secs = 2;
    std::optional<StringList> extensions;
    std::optional<std::string> template_name;  // the key "template"
    bool operator==(const WatchConfig&) const = default;
};

struct AppConfig {
    std::filesystem::path app_data_dir;
    std::vector<Target> targets;
    ImportConfig import;
    // A document without an [agent] table reads as 0 and false.
    AgentConfig agent{0, false};
    std::vector<RoutingRule> routing;
    std::vector<TemplateConfig> templates;
    std::vector<RoutingRuleV2> routing_rules;
    std::vector<WatchConfig> watch;
    bool operator==(const AppConfig&) const = default;
};

}  // namespace pelmarin
