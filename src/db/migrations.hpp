#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace pelmarin {

struct Migration {
    int64_t version;
    std::string_view sql;  // one or more statements
};

// The seven migrations that build the schema from nothing, in order.
const std::vector<Migration>& built_in_migrations();

// The version the migrations bring a database to.
inline constexpr int64_t current_schema_version = 7;

// Brings the database up to the current version; the versions applied, ascending.
Result<std::vector<int64_t>> apply_migrations(SqliteConnection& conn);

// The highest recorded version, 0 for none; creates the bookkeeping table when missing.
Result<int64_t> schema_version(SqliteConnection& conn);

}  // namespace pelmarin
