/*
 * Chooses the target and template for a file from its path and size, without reading the disk.
 * resolve_route matches the conditional rules once, then settles the target: the caller's choice,
 * else the rule's target, else the extension lists, and last the default target. The template is
 * the caller's or else the rule's. select_template runs the same match for items that carry no
 * template. Rules are tried in configuration order and the first match ends the search.
 */
#include "config/routing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode_text.hpp"
#include "config/targets.hpp"
#include "config/wildcard.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// The path's last component as text. Trailing separators and "." components are passed
// over, so "notes/a.md/" names "a.md"; a path ending in ".." or a bare root has none.
std::string file_name_text(const fs::path& path) {
    fs::path last;
    for (const fs::path& part : path.relative_path()) {
        // A trailing separator shows up as an empty component when a path is iterated.
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (last == "..") return {};
    return platform::path_to_text(last);
}

// The text after the last dot of the name, when something precedes that dot: ".bashrc"
// has none, "draft." has an empty one.
std::optional<std::string> extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Patterns are written with "/" in the configuration whatever the platform; the paths they
// are matched against use the platform's own separator.
std::string source_folder_pattern(const std::string& value) {
    std::string pattern = ascii_lowercase(value);
    std::replace(pattern.begin(), pattern.end(), '/', platform::native_separator());
    return pattern;
}

// The conditions are joined by "and", and an absent one passes, so a rule with no conditions
// matches every file and hides the rules after it.
bool rule_matches(const RoutingRuleV2& rule, const std::string& name, const std::string& extension,
                  const std::string& whole_path, uint64_t kib) {
    // A file without an extension arrives here as an empty text. Entries are compared as written,
    // so ".md" does not match "md", unlike in route_target_by_extension.
    if (rule.extension && !string_list_matches(*rule.extension, extension)) return false;
    if (rule.source_folder &&
        !wildcard_match(source_folder_pattern(*rule.source_folder), ascii_lowercase(whole_path)))
        return false;
    if (rule.file_name_contains &&
        ascii_lowercase(name).find(ascii_lowercase(*rule.file_name_contains)) == std::string::npos)
        return false;
    // Both bounds are strict: gt 100 with lt 200 accepts 101 to 199 KiB. Because sizes round up,
    // 102401 bytes count as 101 and pass the lower bound, while 102400 bytes do not.
    if (rule.file_size_kb_gt && !(kib > *rule.file_size_kb_gt)) return false;
    if (rule.file_size_kb_lt && !(kib < *rule.file_size_kb_lt)) return false;
    return true;
}

}  // namespace

// Testing the remainder, rather than adding 1023 before the division, avoids overflow near the top
// of uint64_t. 0 gives 0, 1 and 1024 give 1, and 1025 gives 2.
uint64_t size_in_kib(uint64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

bool string_list_matches(const StringList& list, std::string_view text) {
    const std::vector<std::string> entries = list.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return ascii_iequals(entry, text); });
}

std::optional<RoutingRuleV2> match_routing_rule(const std::vector<RoutingRuleV2>& rules, const fs::path& path,
                                                uint64_t size_bytes) {
    const uint64_t kib = size_in_kib(size_bytes);
    const std::string name = file_name_text(path);
    const std::string extension = extension_of(name).value_or("");
    const std::string whole_path = platform::path_to_text(path);
    for (const RoutingRuleV2& rule : rules)
        if (rule_matches(rule, name, extension, whole_path, kib)) return rule;
    return std::nullopt;
}

std::optional<TemplateConfig> select_template(const AppConfig& config, const fs::path& path, uint64_t size_bytes) {
    if (auto rule = match_routing_rule(config.routing_rules, path, size_bytes)) {
        for (const TemplateConfig& t : config.templates)
            if (t.name == rule->template_name) return t;
        return std::nullopt;
    }
    if (config.templates.empty()) return std::nullopt;
    return config.templates.front();
}

Result<Target> route_target_by_extension(const AppConfig& config, const fs::path& path) {
    const std::optional<std::string> extension = extension_of(file_name_text(path));
    if (!extension) return default_target(config);
    const std::string key = "." + ascii_lowercase(*extension);
    for (const RoutingRule& rule : config.routing) {
        for (const std::string& entry : rule.extensions) {
            // Both sides are brought to a lowercase form with a leading dot: " MD" and ".md" both
            // become ".md". An empty entry becomes ".", which matches a name ending in a dot, such
            // as "draft.".
            std::string normalized = ascii_lowercase(trim_white_space(entry));
            if (normalized.empty() || normalized.front() != '.') normalized.insert(normalized.begin(), '.');
            // A listed target that is missing or archived comes back as an error; the search does
            // not go on.
            if (normalized == key) return active_target(config, rule.target);
        }
    }
    return default_target(config);
}

Result<RouteChoice> resolve_route(const AppConfig& config, const fs::path& path, uint64_t size_bytes,
                                  const std::optional<std::string>& target,
                                  const std::optional<std::string>& template_name) {
    const std::optional<RoutingRuleV2> rule = match_routing_rule(config.routing_rules, path, size_bytes);
    RouteChoice choice;
    // A failed lookup fails the route: another rule or the default target would silently
    // send the file somewhere the user did not ask for.
    if (target) {
        PEL_TRY(choice.target, active_target(config, *target));
    } else {
        // Reached only without a caller's target: a caller who picks the target also leaves the
        // rule's template aside.
        if (rule) choice.rule_template = rule->template_name;
        if (rule && rule->target) {
            PEL_TRY(choice.target, active_target(config, *rule->target));
        } else {
            PEL_TRY(choice.target, route_target_by_extension(config, path));
        }
    }
    if (template_name) {
        const bool known = std::any_of(config.templates.begin(), config.templates.end(),
                                       [&](const TemplateConfig& t) { return t.name == *template_name; });
        if (!known) return ErrorChain::message(fmt::format("template not found: {}", *template_name));
        choice.template_name = *template_name;
    } else {
        choice.template_name = choice.rule_template;
    }
    return choice;
}

}  // namespace pelmarin
