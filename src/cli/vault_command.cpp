/*
 * Produces the statistics and audit output for vault targets. run_vault picks the language, opens
 * one database connection and passes both to stats or audit. Each of these resolves its targets
 * through chosen_targets, gathers a report for every target, and prints the reports only once all
 * are complete, as a JSON array or as text. In the text form, names and paths pass through
 * terminal_text before they reach the stream.
 */
#include "cli/vault_command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/table.hpp"
#include "cli/vault_format.hpp"
#include "common/terminal_text.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "platform/paths.hpp"
#include "processor/audit/audit.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {
namespace {

// For texts whose placeholders are filled in the order of the values; texts with numbered
// placeholders go through numbered instead.
std::string text_of(std::string_view key, const std::string& language, std::initializer_list<std::string_view> values) {
    return fill_positional(translate(key, language), values);
}

// The vault texts number their placeholders ("{0}", "{1}"). Filled in one pass, so a target
// name holding "{1}" is not filled again.
std::string numbered(std::string_view key, const std::string& language, std::string_view first,
                     std::string_view second = {}) {
    const std::string text = translate(key, language);
    std::string filled;
    for (std::size_t i = 0; i < text.size();) {
        // compare stops at the end of the text, so a short tail such as "{0" matches nothing and
        // is copied character by character. With "Docs" and "2", the text "{0}: {1}" becomes
        // "Docs: 2". If no second value is passed, "{1}" simply disappears.
        if (text.compare(i, 3, "{0}") == 0) {
            filled += first;
            i += 3;
        } else if (text.compare(i, 3, "{1}") == 0) {
            filled += second;
            i += 3;
        } else {
            filled += text[i++];
        }
    }
    return filled;
}

// Without a name this gives the active targets, possibly none. A named target is looked up without
// the active filter being applied here, and a failed lookup is passed on as an error.
Result<std::vector<Target>> chosen_targets(const AppContext& context, const std::optional<std::string>& target) {
    if (!target) return active_targets(context.config.targets);
    PEL_TRY(Target found, find_target(context.config, *target));
    return std::vector<Target>{std::move(found)};
}

// Joins the counts stored under the target's id with its name and path from the configuration. A
// failed query ends the whole command through stats, not just this target's report.
Result<TargetStatsReport> build_stats(QueueRepository& repo, const AppConfig& config, const Target& target) {
    PEL_TRY(const TargetStats stats, repo.target_stats(target.target_id));
    TargetStatsReport report;
    report.target_id = target.target_id;
    report.name = target.name;
    report.root_path = platform::path_to_text(target.root_path);
    // The default is the first target in the configuration, whether or not it is active. Ids are
    // compared because target may be a copy, so its address would prove nothing.
    report.is_default = !config.targets.empty() && config.targets.front().target_id == target.target_id;
    report.files_imported = stats.record_count;
    report.storage_bytes = stats.storage_bytes;
    report.duplicate_count = stats.duplicate_count;
    // The share is based on the success count, not on the record count reported above as imported
    // files, so the two figures need not add up with each other.
    report.duplicate_percent = duplicate_percent(stats.duplicate_count, stats.success_count);
    report.failed_count = stats.failed_count;
    report.last_import_at = stats.last_import_at;
    return report;
}

Status stats(const AppContext& context, const VaultStats& command, SqliteConnection& conn, std::ostream& out,
             const std::string& language) {
    PEL_TRY(const std::vector<Target> targets, chosen_targets(context, command.target));
    QueueRepository repo(conn);
    // Every report is built before anything is printed, so a failure prints nothing.
    std::vector<TargetStatsReport> reports;
    for (const Target& target : targets) {
        PEL_TRY(TargetStatsReport report, build_stats(repo, context.config, target));
        reports.push_back(std::move(report));
    }

    // JSON is handled before the check for an empty list, so a script asking for statistics gets
    // an empty array and not a translated sentence.
    if (command.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const TargetStatsReport& report : reports) array.push_back(stats_report_json(report));
        out << pretty_json(array) << '\n';
        return {};
    }
    if (reports.empty()) {
        out << translate("cli.no_active_targets", language) << '\n';
        return {};
    }
    for (const TargetStatsReport& report : reports) out << stats_report_text(report, language);
    return {};
}

// Declared ahead because audit_text needs the count for its header before the definition further
// down.
std::size_t issue_count(const AuditReport& report);

// Builds the header with the number of issues, then one section for each kind of finding that has
// entries. A report without findings yields the header line alone, and audit adds the closing
// line.
std::string audit_text(const AuditReport& report, const std::string& language) {
    const std::size_t issues = issue_count(report);
    std::string text =
        numbered("cli.audit_target_header", language, terminal_text(report.target_name), std::to_string(issues));
    text += '\n';
    if (!report.orphan_files.empty()) {
        text += text_of("cli.audit_orphan", language, {std::to_string(report.orphan_files.size())}) + '\n';
        for (const std::string& path : report.orphan_files) text += fmt::format("  {}\n", terminal_text(path));
    }
    if (!report.missing_files.empty()) {
        text += text_of("cli.audit_missing", language, {std::to_string(report.missing_files.size())}) + '\n';
        for (const AuditRecord& record : report.missing_files) {
            text += fmt::format("  {} ({})\n", terminal_text(record.source_name), terminal_text(record.stored_path));
        }
    }
    if (!report.not_regular_files.empty()) {
        text += text_of("cli.audit_not_regular", language, {std::to_string(report.not_regular_files.size())}) + '\n';
        for (const AuditRecord& record : report.not_regular_files) {
            text += fmt::format("  {} ({})\n", terminal_text(record.source_name), terminal_text(record.stored_path));
        }
    }
    if (!report.duplicate_records.empty()) {
        std::size_t surplus = 0;
        // One record of each group is not surplus, so groups of 3 and 2 records give 2 + 1 = 3.
        // Every group must hold at least one record, since the subtraction is unsigned and would
        // wrap on an empty one.
        for (const DuplicateGroup& group : report.duplicate_records) surplus += group.records.size() - 1;
        text += text_of("cli.audit_duplicate", language, {std::to_string(surplus)}) + '\n';
        for (const DuplicateGroup& group : report.duplicate_records) {
            text += fmt::format("  SHA-256: {} ({} records)\n", group.sha256, group.records.size());
            for (const AuditRecord& record : group.records) {
                text += fmt::format("    {} → {}\n", terminal_text(record.source_name),
                                    terminal_text(record.stored_path));
            }
        }
    }
    if (!report.malformed_frontmatter.empty()) {
        text += text_of("cli.audit_malformed", language, {std::to_string(report.malformed_frontmatter.size())}) + '\n';
        for (const std::string& path : report.malformed_frontmatter)
            text += fmt::format("  {}\n", terminal_text(path));
    }
    return text;
}

// Duplicates count by group here, not by surplus record: a single group of three is one issue in
// the header but two in the duplicate section. A result of 0 is what makes audit print the clean
// line and skip the fix.
std::size_t issue_count(const AuditReport& report) {
    return report.orphan_files.size() + report.missing_files.size() + report.not_regular_files.size() +
           report.duplicate_records.size() + report.malformed_frontmatter.size();
}

Status audit(const AppContext& context, const VaultAudit& command, SqliteConnection& conn, std::ostream& out,
             const std::string& language) {
    PEL_TRY(const std::vector<Target> targets, chosen_targets(context, command.target));
    if (!command.target && targets.empty()) {
        out << translate("cli.no_active_targets", language) << '\n';
        return {};
    }
    std::vector<AuditReport> reports;
    // Every audit finishes before output or fixing begins, so a failure at a later target leaves
    // nothing printed and no record deleted for the earlier ones.
    for (const Target& target : targets) {
        PEL_TRY(AuditReport report, audit_target(conn, target));
        reports.push_back(std::move(report));
    }

    if (command.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const AuditReport& report : reports) array.push_back(audit_report_json(report));
        out << pretty_json(array) << '\n';
        return {};
    }
    for (const AuditReport& report : reports) {
        // The findings are printed before the fix runs, so the text shows the state that was
        // found; the summary line then tells how many records were deleted.
        out << audit_text(report, language);
        if (issue_count(report) == 0) {
            out << translate("cli.audit_clean", language) << '\n';
        } else if (command.fix) {
            const std::vector<Target>& configured = context.config.targets;
            // The report is matched to a configured target by name. If none matches, the findings
            // stay on the screen, but nothing is deleted and no summary appears.
            const auto owner = std::find_if(configured.begin(), configured.end(),
                                            [&](const Target& t) { return t.name == report.target_name; });
            if (owner != configured.end()) {
                const AuditFixCounts fixed = fix_audit_findings(conn, report);
                out << numbered("cli.audit_fix_summary", language, std::to_string(fixed.missing_deleted),
                                std::to_string(fixed.duplicates_deleted))
                    << '\n';
            }
        }
        out << '\n';
    }
    return {};
}

}  // namespace

// The ordered JSON type keeps keys in the order they are assigned, so moving a line here changes
// the output.
nlohmann::ordered_json stats_report_json(const TargetStatsReport& report) {
    nlohmann::ordered_json json;
    json["target_id"] = report.target_id;
    json["name"] = report.name;
    json["root_path"] = report.root_path;
    json["is_default"] = report.is_default;
    json["files_imported"] = report.files_imported;
    json["storage_bytes"] = report.storage_bytes;
    json["duplicate_count"] = report.duplicate_count;
    json["duplicate_percent"] = report.duplicate_percent;
    json["failed_count"] = report.failed_count;
    // A target without an import keeps the key with a null value, so readers can rely on the key
    // being present.
    json["last_import_at"] = report.last_import_at ? nlohmann::ordered_json(*report.last_import_at) : nullptr;
    return json;
}

std::string stats_report_text(const TargetStatsReport& report, const std::string& language) {
    std::string text;
    text += numbered("cli.vault_target", language, terminal_text(report.name), report.is_default ? " (default)" : "") +
            '\n';
    text += text_of("cli.vault_path", language, {terminal_text(report.root_path)}) + '\n';
    text += text_of("cli.vault_files", language, {std::to_string(report.files_imported)}) + '\n';
    text += text_of("cli.vault_storage", language, {storage_size_text(report.storage_bytes)}) + '\n';
    // Rounding happens only in the text form. One duplicate beside seven successes is 12.5 in the
    // JSON but 12% here, because the half goes to the even neighbour.
    text += fmt::format("  Duplicates:    {}%  ({} skipped)\n", round_half_to_even(report.duplicate_percent),
                        report.duplicate_count);
    text += text_of("cli.vault_failed", language, {std::to_string(report.failed_count)}) + '\n';
    text += fmt::format("  Last import:   {}\n", last_import_text(report.last_import_at));
    text += '\n';
    return text;
}

std::vector<Target> active_targets(const std::vector<Target>& targets) {
    std::vector<Target> active;
    for (const Target& target : targets) {
        if (target.is_active()) active.push_back(target);
    }
    return active;
}

Status run_vault(const AppContext& context, const VaultCommand& command, std::ostream& out) {
    // English is used when the configuration names no language.
    const std::string language = context.config.import.language.value_or("en");
    PEL_TRY(SqliteConnection conn, open_queue_db(context));
    if (const auto* c = std::get_if<VaultStats>(&command)) return stats(context, *c, conn, out, language);
    // std::get throws if the variant holds anything but VaultAudit, so a further alternative in
    // VaultCommand needs its own branch above this line.
    return audit(context, std::get<VaultAudit>(command), conn, out, language);
}

}  // namespace pelmarin::cli
