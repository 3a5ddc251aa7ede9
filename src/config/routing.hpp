#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// The target and templates chosen for one file to be queued.
struct RouteChoice {
    Target target;
    // The template to record on the queued item: the caller's, else rule_template.
    std::optional<std::string> template_name;
    // The template of the matching [[routing_rules]] entry; absent whenever the caller gave a target.
    std::optional<std::string> rule_template;
    bool operator==(const RouteChoice&) const = default;
};

// A file's size as routing sees it: KiB, rounded up.
uint64_t size_in_kib(uint64_t bytes);

// Whether one entry of the list equals the text, ASCII letter case ignored.
bool string_list_matches(const StringList& list, std::string_view text);

// The first [[routing_rules]] entry whose conditions all hold for the file.
std::optional<RoutingRuleV2> match_routing_rule(const std::vector<RoutingRuleV2>& rules,
                                                const std::filesystem::path& path, uint64_t size_bytes);

// The template for an item queued without one: the matching rule's template (nothing when
// it does not exist), else the first template when no rule matches.
std::optional<TemplateConfig> select_template(const AppConfig& config, const std::filesystem::path& path,
                                              uint64_t size_bytes);

// The target of the first [[routing]] entry listing the file's extension, else the default target.
Result<Target> route_target_by_extension(const AppConfig& config, const std::filesystem::path& path);

// Routes one file; `target` and `template_name` are the caller's (user or watch entry) choices.
Result<RouteChoice> resolve_route(const AppConfig& config, const std::filesystem::path& path,
                                  uint64_t size_bytes, const std::optional<std::string>& target,
                                  const std::optional<std::string>& template_name);

}  // namespace pelmarin
