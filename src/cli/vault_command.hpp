#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "common/result.hpp"
#include "config/model.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// One target's figures for `vault stats`; fields in the order of the JSON keys.
struct TargetStatsReport {
    std::string target_id;
    std::string name;
    std::string root_path;  // display text
    bool is_default = false;
    std::int64_t files_imported = 0;
    std::int64_t storage_bytes = 0;
    std::int64_t duplicate_count = 0;
    double duplicate_percent = 0.0;
    std::int64_t failed_count = 0;
    std::optional<std::string> last_import_at;  // as stored
};

nlohmann::ordered_json stats_report_json(const TargetStatsReport& report);

// The text form of one report: seven labelled lines and an empty one.
std::string stats_report_text(const TargetStatsReport& report, const std::string& language);

// Copies of the active targets, in file order.
std::vector<Target> active_targets(const std::vector<Target>& targets);

// `vault stats` and `vault audit`. Only `audit --fix` (without --json) changes anything: it
// deletes the manifest records of missing files and the surplus records of duplicate groups.
Status run_vault(const AppContext& context, const VaultCommand& command, std::ostream& out = std::cout);

}  // namespace pelmarin::cli
