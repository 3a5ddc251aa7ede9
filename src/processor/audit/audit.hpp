#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "config/model.hpp"
#include "db/sqlite.hpp"

namespace pelmarin {

struct AuditRecord {
    std::string record_id;
    std::string stored_path;
    std::string source_name;
    std::string sha256;
    bool operator==(const AuditRecord&) const = default;
};

struct DuplicateGroup {
    std::string sha256;
    std::vector<AuditRecord> records;  // two or more
    bool operator==(const DuplicateGroup&) const = default;
};

// One target's folder compared with its manifest. The order of orphan_files,
// malformed_frontmatter and duplicate_records is unspecified.
struct AuditReport {
    std::string target_name;
    std::vector<std::string> orphan_files;
    std::vector<AuditRecord> missing_files;
    // Records whose stored path holds something that is no regular file (a folder, a FIFO, a
    // device): nothing that undo or a fix may read or remove.
    std::vector<AuditRecord> not_regular_files;
    std::vector<DuplicateGroup> duplicate_records;
    std::vector<std::string> malformed_frontmatter;
    bool operator==(const AuditReport&) const = default;
};

struct AuditFixCounts {
    std::uint64_t missing_deleted = 0;
    std::uint64_t duplicates_deleted = 0;
    bool operator==(const AuditFixCounts&) const = default;
};

// Reads the target's folder and manifest; changes nothing. Fails only when the manifest cannot
// be read.
Result<AuditReport> audit_target(SqliteConnection& conn, const Target& target);

// Deletes the manifest records of missing files and, in each duplicate group, every record but
// the one whose record_id sorts last. Counts only deletes that removed a row; never fails and
// never touches a file.
AuditFixCounts fix_audit_findings(SqliteConnection& conn, const AuditReport& report);

// Whether the note at the path lacks the frontmatter the import writes: unreadable, not UTF-8,
// not starting with "---", or mentioning neither "pelmarin_source:" nor "pelmarin_sha256:".
bool is_malformed_note(std::string_view path_text);

nlohmann::ordered_json audit_record_json(const AuditRecord& record);
nlohmann::ordered_json audit_report_json(const AuditReport& report);

}  // namespace pelmarin
