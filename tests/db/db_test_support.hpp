/*
 * Lets a database test build a configuration for a chosen folder and read a whole query result as
 * text. query_rows prepares one statement and steps it to the end; a failure is recorded against
 * the test without stopping it.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/model.hpp"
#include "db/app_context.hpp"
#include "db/open_settings.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::testing {

inline AppConfig config_in(const std::filesystem::path& app_data_dir) {
    AppConfig config;
    config.app_data_dir = app_data_dir;
    return config;
}

// Runs a query and returns its rows, every column as text ("NULL" for null).
inline std::vector<std::vector<std::string>> query_rows(SqliteConnection& conn, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << (stmt.ok() ? "" : stmt.error().full_message());
    if (!stmt.ok()) return rows;
    for (;;) {
        auto row = stmt->step();
        EXPECT_TRUE(row.ok()) << (row.ok() ? "" : row.error().full_message());
        // A failed step ends the loop with the rows gathered so far, so the result can be empty.
        if (!row.ok() || !*row) break;
        std::vector<std::string> cells;
        for (int i = 0; i < stmt->column_count(); ++i) {
            // The text branch runs only when column_int64 refuses the cell, so an integer 7 comes
            // out as "7".
            if (auto number = stmt->column_int64(i); number.ok()) {
                cells.push_back(std::to_string(*number));
            } else if (auto text = stmt->column_optional_text(i); text.ok()) {
                cells.push_back(text->value_or("NULL"));
            } else {
                cells.push_back("?");
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace pelmarin::testing
