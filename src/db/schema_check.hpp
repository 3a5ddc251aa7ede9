#pragma once

#include <cstdint>
#include <string_view>

#include "db/sqlite.hpp"

namespace pelmarin {

// Success, or the first problem: a missing table, a missing index, or a version other than
// the current one.
Status check_schema(SqliteConnection& conn);

// The number of sqlite_master rows of that type ("table" or "index") and name.
Result<int64_t> schema_object_exists(SqliteConnection& conn, std::string_view type, std::string_view name);

}  // namespace pelmarin
