/*
 * Checks a configuration without changing it and gathers the findings as messages instead of
 * stopping at the first. validate_config runs the passes in a fixed order over one shared report;
 * the template names that one pass collects are what the inheritance and routing passes look
 * references up in. The path predicates below judge a subfolder, and the target lookup serves both
 * the warnings and the errors about rules.
 */
#include "config/validation.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "common/unicode_text.hpp"
#include "config/targets.hpp"
#include "platform/nul_path.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

// Shared by missing_rule_targets and check_routing_rules, so the warning and the error for the
// same rule read alike.
std::string missing_target_text(std::string_view target) {
    return fmt::format("routing rule references missing target '{}'", target);
}

bool has_match_condition(const RoutingRuleV2& rule) {
    return rule.extension || rule.source_folder || rule.file_name_contains || rule.file_size_kb_gt ||
           rule.file_size_kb_lt;
}

// Both slashes count on every platform, so a Windows path is recognised elsewhere too.
bool is_separator(char ch) { return ch == '\\' || ch == '/'; }

// An exact comparison, case included; callers trim the name first where blanks should not matter.
bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void check_targets(const AppConfig& config, ValidationReport& report) {
    if (config.targets.empty()) report.errors.push_back("no targets configured");
    for (const Target& t : config.targets) {
        // The three root checks are independent of each other, so one target can add several
        // errors for its root.
        if (Status root = check_target_root(t); !root) report.errors.push_back(root.error().outermost_message());
        // The system would take the path only up to the NUL, and store the copies elsewhere.
        if (platform::holds_nul(t.root_path))
            report.errors.push_back(fmt::format("target '{}' root_path holds a NUL character", t.target_id));
        if (Status names = check_root_names(t); !names) report.errors.push_back(names.error().outermost_message());
        if (!t.default_subfolder) continue;
        const std::string& sub = *t.default_subfolder;
        // The first test that matches decides, so a subfolder adds at most one error. The absolute
        // test stands before the escape test because an absolute path also counts as escaping:
        // "C:\x" is reported as "must be relative", "../x" as "escapes target root".
        if (trim_white_space(sub).empty())
            report.errors.push_back(fmt::format("target '{}' has an empty default_subfolder", t.target_id));
        else if (platform::text_holds_nul(sub))
            report.errors.push_back(fmt::format("target '{}' default_subfolder holds a NUL character", t.target_id));
        else if (is_absolute_subfolder(sub))
            report.errors.push_back(fmt::format("target '{}' default_subfolder must be relative", t.target_id));
        else if (subfolder_escapes_root(sub))
            report.errors.push_back(fmt::format("target '{}' default_subfolder escapes target root", t.target_id));
        else if (const auto changed = component_paths_change(platform::path_from_utf8(sub)))
            report.errors.push_back(fmt::format("target '{}' default_subfolder holds a name that Windows paths change: {}",
                                                t.target_id, *changed));
    }
}

void check_template_subfolders(const AppConfig& config, ValidationReport& report) {
    for (const TemplateConfig& t : config.templates) {
        if (!t.subfolder) continue;
        // The NUL test comes first, so only text without a NUL is turned into a path.
        if (platform::text_holds_nul(*t.subfolder))
            report.errors.push_back(fmt::format("template '{}' subfolder holds a NUL character", t.name));
        else if (const auto changed = component_paths_change(platform::path_from_utf8(*t.subfolder)))
            report.errors.push_back(
                fmt::format("template '{}' subfolder holds a name that Windows paths change: {}", t.name, *changed));
    }
}

// Returns the known template names: trimmed, non-empty, each once.
std::vector<std::string> check_template_names(const AppConfig& config, ValidationReport& report) {
    std::vector<std::string> known;
    for (const TemplateConfig& t : config.templates) {
        // Names are compared trimmed, so "invoice" and " invoice" are duplicates. The first one
        // stays in the list and each later one adds an error.
        const std::string name(trim_white_space(t.name));
        if (name.empty())
            report.errors.push_back("template name cannot be empty");
        else if (contains(known, name))
            report.errors.push_back(fmt::format("duplicate template name '{}'", name));
        else
            known.push_back(name);
    }
    return known;
}

void check_inheritance(const AppConfig& config, const std::vector<std::string>& known, ValidationReport& report) {
    for (const TemplateConfig& t : config.templates) {
        if (!t.base_template) continue;
        const std::string& base = *t.base_template;
        // Tested first, since a template that names itself has a base and could otherwise be
        // reported as nested inheritance.
        if (base == t.name) {
            report.errors.push_back(fmt::format("template '{}' cannot inherit from itself", t.name));
        } else if (!contains(known, base)) {
            report.errors.push_back(fmt::format("template '{}' references missing base_template '{}'", t.name, base));
        } else {
            // Inheritance may be one level deep. With A based on B and B based on C, the error is
            // for A, because its parent has a base too; two templates based on each other are both
            // reported, so no cycle passes.
            auto parent = std::find_if(config.templates.begin(), config.templates.end(),
                                       [&](const TemplateConfig& c) { return c.name == base; });
            // The known names are trimmed while the search above compares names as written, so a
            // known base may still find no template; the end check keeps that case from being
            // dereferenced.
            if (parent != config.templates.end() && parent->base_template)
                report.errors.push_back(
                    fmt::format("template '{}' uses nested inheritance through '{}'", t.name, base));
        }
    }
}

void check_routing_rules(const AppConfig& config, const std::vector<std::string>& known,
                         ValidationReport& report) {
    for (const RoutingRuleV2& rule : config.routing_rules) {
        // The rule's name is trimmed to match the trimmed list, but the message shows it as
        // written.
        if (!contains(known, trim_white_space(rule.template_name)))
            report.errors.push_back(fmt::format("routing rule references missing template '{}'", rule.template_name));
        if (rule.extension) {
            // Each blank entry adds an error of its own.
            for (const std::string& entry : rule.extension->entries())
                if (trim_white_space(entry).empty())
                    report.errors.push_back(
                        fmt::format("routing rule for template '{}' has an empty extension", rule.template_name));
        }
        // missing_rule_targets has already made this a warning; for these rules it is also an
        // error and makes the configuration invalid, while for entries of config.routing it stays
        // a warning.
        if (rule.target && rule_target_missing(config, *rule.target))
            report.errors.push_back(missing_target_text(*rule.target));
        if (!has_match_condition(rule))
            report.warnings.push_back(fmt::format(
                "routing rule for template '{}' has no match conditions and will match broadly", rule.template_name));
    }
}

}  // namespace

bool is_absolute_subfolder(std::string_view text) {
    // "C:\x" and "c:/x" match; "C:x" does not, for lack of the separator. The length test comes
    // first because the others index up to text[2].
    const bool drive = text.size() >= 3 && text[1] == ':' && is_separator(text[2]) &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    const bool unc_or_verbatim = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    // The last test adds what the running platform itself calls absolute, such as "/srv" on POSIX
    // systems.
    return drive || unc_or_verbatim || std::filesystem::path(std::string(text)).is_absolute();
}

bool subfolder_escapes_root(std::string_view subfolder) {
    if (platform::has_root_or_drive(subfolder)) return true;
    // Whole components are compared, so "a..b" passes. The path is not resolved first: "a/../b"
    // counts as escaping although it would end up inside the root.
    for (const auto& part : platform::path_from_utf8(subfolder))
        if (part == "..") return true;
    return false;
}

std::optional<std::string> component_paths_change(const std::filesystem::path& path) {
    // Stops at the first such component, so a caller reports one name for each path even when
    // several would qualify.
    for (const auto& part : platform::split_root(path).relative) {
        std::string text = platform::path_to_text(part);
        if (platform::ordinary_paths_change_component(text)) return text;
    }
    return std::nullopt;
}

bool rule_target_missing(const AppConfig& config, std::string_view target) {
    // With an empty target list this is true for every text.
    return std::none_of(config.targets.begin(), config.targets.end(),
                        [&](const Target& t) { return t.target_id == target || t.name == target; });
}

std::vector<std::string> missing_rule_targets(const AppConfig& config) {
    // Nothing is merged: two rules that name the same missing target give two messages. A
    // routing_rules entry without a target is skipped.
    std::vector<std::string> out;
    for (const RoutingRule& rule : config.routing)
        if (rule_target_missing(config, rule.target)) out.push_back(missing_target_text(rule.target));
    for (const RoutingRuleV2& rule : config.routing_rules)
        if (rule.target && rule_target_missing(config, *rule.target)) out.push_back(missing_target_text(*rule.target));
    return out;
}

ValidationReport validate_config(const AppConfig& config) {
    ValidationReport report;
    // This assignment replaces the whole list, so it has to come before check_routing_rules, which
    // appends its own warnings.
    report.warnings = missing_rule_targets(config);
    check_targets(config, report);
    // Has to run before the inheritance and routing passes, which take its result.
    const std::vector<std::string> known = check_template_names(config, report);
    check_template_subfolders(config, report);
    check_inheritance(config, known, report);
    check_routing_rules(config, known, report);
    return report;
}

}  // namespace pelmarin
