/*
 * Compares a target's folder with its manifest records and can then delete records that the
 * comparison found stale or duplicated. audit_target walks the disk, loads the records and fills
 * one list of the report after another; fix_audit_findings works from such a report and deletes
 * records, not files. Files and records are matched through comparison_key on both sides, so
 * different spellings of one path still meet. The report is a snapshot, and duplicates are deleted
 * as it lists them, without a new look at the manifest.
 */
#include "processor/audit/audit.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/lexical_path.hpp"
#include "common/unicode_text.hpp"
#include "config/targets.hpp"
#include "platform/dir_walk.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "processor/destination/destination.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

// Stored and found paths are compared in the platform's own separator.
std::string with_native_separators(std::string_view text) {
    return replace_byte(text, '/', platform::native_separator());
}

// Stored paths of earlier imports may hold "." or doubled separators that the walk never
// produces; the same file must still match its record.
std::string comparison_key(std::string_view text) {
    // Either side of a comparison has to go through here: "notes/./a.md" and "notes//a.md" both
    // end as "notes", the native separator and "a.md".
    return with_native_separators(platform::path_to_text(platform::without_dot_components(platform::path_from_utf8(text))));
}

bool has_md_extension(const std::filesystem::path& path) {
    const auto ext = platform::path_to_text(path.filename().extension());  // ".md" alone has none
    // Accepts "a.md" and "a.MD" but not "a.markdown".
    return ext.size() == 3 && ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// Only "not found" makes a stored file missing; a lookup refused for another reason says
// nothing about the file, and its record must not be deleted by a fix.
enum class StoredState { Present, Missing, NotRegular };

StoredState stored_file_state(const std::string& stored_path) {
    auto info = platform::file_info(platform::path_from_utf8(stored_path));
    if (info) return info->kind == platform::FileKind::Regular ? StoredState::Present : StoredState::NotRegular;
    const auto* os = info.error().find_cause(ErrorKind::Os);
    // An error that carries no system code counts as Present too, so doubt keeps the record.
    return os && platform::is_not_found_error(os->code) ? StoredState::Missing : StoredState::Present;
}

AuditRecord audit_record(const ManifestEntry& entry) {
    return AuditRecord{entry.record_id, entry.stored_path, entry.source_name, entry.sha256};
}

}  // namespace

bool is_malformed_note(std::string_view path_text) {
    std::string text;
    if (platform::read_regular_file(platform::path_from_utf8(path_text), text) != 0) return true;
    if (!is_valid_utf8(text)) return true;
    if (text.size() < 3 || text.compare(0, 3, "---") != 0) return true;
    // One of the two keys is enough, and it is searched for in the whole text, not just between
    // the "---" lines.
    return text.find("pelmarin_source:") == std::string::npos && text.find("pelmarin_sha256:") == std::string::npos;
}

Result<AuditReport> audit_target(SqliteConnection& conn, const Target& target) {
    // Comes before the walk and the query, so a target whose root is refused yields an error and
    // no report.
    PEL_TRY_STATUS(check_target_root(target));
    AuditReport report;
    report.target_name = target.name;

    // Disk files in walk order, each once; unreadable entries and a missing root drop out.
    std::vector<std::string> disk_files;
    std::unordered_set<std::string> seen;
    platform::DirWalk walk(target.root_path);
    for (;;) {
        auto next = walk.next();
        // A failed step is skipped and the walk goes on; the end is a successful result holding an
        // empty optional. The loop therefore relies on next() still reaching the end after errors.
        if (!next) continue;
        if (!*next) break;
        const auto& entry = **next;
        if (entry.kind != platform::FileKind::Regular) continue;
        auto text = with_native_separators(platform::path_to_text(entry.path));
        // The set takes a copy, so the text can still be moved into the list afterwards. The list
        // is needed because the set does not keep the walk order.
        if (seen.insert(text).second) disk_files.push_back(std::move(text));
    }

    QueueRepository repo(conn);
    PEL_TRY(const auto records, repo.manifest_records_of_target(target.target_id));

    // Holds keys for the lookup only; the report gets each orphan's path as the walk found it.
    std::unordered_set<std::string> recorded;
    for (const auto& r : records) recorded.insert(comparison_key(r.stored_path));
    for (const auto& file : disk_files)
        if (!recorded.count(comparison_key(file))) report.orphan_files.push_back(file);

    for (const auto& r : records) {
        // Asks the file system about the stored path itself instead of searching disk_files,
        // because a file in a folder the walk could not read would otherwise look missing.
        const StoredState state = stored_file_state(r.stored_path);
        if (state == StoredState::Missing) report.missing_files.push_back(audit_record(r));
        if (state == StoredState::NotRegular) report.not_regular_files.push_back(audit_record(r));
    }

    // Remembers the hashes in the order they first appear among the records, which the unordered
    // map would lose.
    std::vector<std::string> hash_order;
    std::unordered_map<std::string, std::vector<AuditRecord>> by_hash;
    for (const auto& r : records) {
        auto& group = by_hash[r.sha256];
        // An empty group means that the hash is new, so this has to be tested before the record is
        // added.
        if (group.empty()) hash_order.push_back(r.sha256);
        group.push_back(audit_record(r));
    }
    for (const auto& sha : hash_order) {
        auto& group = by_hash[sha];
        // Moving the records out is fine because each hash stands in hash_order once and its group
        // is not read again.
        if (group.size() >= 2) report.duplicate_records.push_back(DuplicateGroup{sha, std::move(group)});
    }

    // Covers every note found on disk, orphans included, and reads each one in full.
    for (const auto& file : disk_files)
        if (has_md_extension(platform::path_from_utf8(file)) && is_malformed_note(file))
            report.malformed_frontmatter.push_back(file);
    return report;
}

AuditFixCounts fix_audit_findings(SqliteConnection& conn, const AuditReport& report) {
    QueueRepository repo(conn);
    AuditFixCounts counts;
    auto deleted = [&](const std::string& record_id) {
        // A failed delete is left out of the count and does not stop the remaining ones.
        auto outcome = repo.delete_manifest_record(record_id);  // fails when no row was deleted
        return outcome.ok();
    };
    // A record whose item is still running names a copy about to take its name, not a lost one.
    for (const auto& record : report.missing_files) {
        // Two answers in one: ok() says that the call worked, the value whether a record was
        // deleted. Only both together count.
        auto stale = repo.delete_stale_manifest_record(record.record_id);
        if (stale.ok() && *stale) ++counts.missing_deleted;
    }
    for (const auto& group : report.duplicate_records) {
        // Sorted as a copy, since the report is const.
        auto sorted = group.records;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const AuditRecord& a, const AuditRecord& b) { return a.record_id < b.record_id; });
        // Stops before the last element, which is the record that stays: of "a1", "a2" and "a3"
        // the first two go. Ids compare as text, so "10" sorts before "9" and "9" would stay.
        for (size_t i = 0; i + 1 < sorted.size(); ++i)
            if (deleted(sorted[i].record_id)) ++counts.duplicates_deleted;
    }
    return counts;
}

nlohmann::ordered_json audit_record_json(const AuditRecord& record) {
    // ordered_json writes keys in the order they are added, so the assignments below fix the order
    // of the output.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["record_id"] = record.record_id;
    json["stored_path"] = record.stored_path;
    json["source_name"] = record.source_name;
    json["sha256"] = record.sha256;
    return json;
}

nlohmann::ordered_json audit_report_json(const AuditReport& report) {
    auto records = [](const std::vector<AuditRecord>& list) {
        // Starting from array() makes an empty list come out as [] and not as null.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& r : list) array.push_back(audit_record_json(r));
        return array;
    };
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["target_name"] = report.target_name;
    json["orphan_files"] = nlohmann::ordered_json(report.orphan_files);
    json["missing_files"] = records(report.missing_files);
    json["not_regular_files"] = records(report.not_regular_files);
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const auto& g : report.duplicate_records) {
        // Built by hand because a group nests its records, which go through the same lambda as the
        // plain lists.
        nlohmann::ordered_json group = nlohmann::ordered_json::object();
        group["sha256"] = g.sha256;
        group["records"] = records(g.records);
        groups.push_back(std::move(group));
    }
    json["duplicate_records"] = std::move(groups);
    json["malformed_frontmatter"] = nlohmann::ordered_json(report.malformed_frontmatter);
    return json;
}

}  // namespace pelmarin
