#include "db/app_context.hpp"

#include <system_error>

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "db/open_settings.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

Result<SqliteConnection> open_database(const std::filesystem::path& db_path) {
    return open_read_write(db_path).context(
        [&] { return fmt::format("failed to open database {}", platform::path_to_text(db_path)); });
}

}  // namespace

Result<AppContext> init_database(AppConfig config) {
    std::filesystem::path db_path = config.app_data_dir / "data" / "pelmarin.db";
    const std::filesystem::path folder = db_path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return ErrorChain::os(ec.value()).context(
            fmt::format("failed to create database directory {}", platform::path_to_text(folder)));
    }
    {
        PEL_TRY(SqliteConnection conn, open_database(db_path));
        PEL_TRY_STATUS(apply_migrations(conn).context_text("failed to initialize database schema"));
    }
    return AppContext{std::move(config), std::move(db_path)};
}

Result<SqliteConnection> open_queue_db(const AppContext& ctx) {
    PEL_TRY(SqliteConnection conn, open_database(ctx.db_path));
    // The mode now in force comes back as a row; it is not checked.
    PEL_TRY_STATUS(conn.execute("PRAGMA journal_mode=WAL").context_text("failed to enable WAL mode"));
    return conn;
}

}  // namespace pelmarin
