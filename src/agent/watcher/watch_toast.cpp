/*
 * Builds the text of the notification for one watched file from its batch's current status in the
 * database. The status is read afresh on each call, and a failed read only makes the wording more
 * general.
 */
#include "agent/watcher/watch_toast.hpp"

#include <optional>

#include "i18n/catalog.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

// An error in opening or reading becomes an empty result, which the caller treats like a batch
// still waiting.
std::optional<std::string> batch_status(const AppContext& ctx, const std::string& batch_id) {
    auto conn = open_queue_db(ctx);
    if (!conn.ok()) return std::nullopt;
    QueueRepository repo(*conn);
    auto batch = repo.get_batch(batch_id);
    if (!batch.ok()) return std::nullopt;
    return batch->status;
}

}  // namespace

std::string fill_file_placeholder(std::string_view text, std::string_view file_name) {
    return fill_named(text, "{file}", file_name);
}

ToastContent watch_toast_content(const AppContext& ctx, const std::string& batch_id, std::string_view file_name) {
    const std::string language = ctx.config.import.language.value_or("en");
    const auto status = batch_status(ctx, batch_id);
    // The queued wording is the default and stays for an unreadable status or one not named below,
    // such as "running".
    std::string_view title_key = "toast.watch_import_queued_title";
    std::string_view body_key = "toast.watch_import_queued";
    std::optional<std::string> detail;
    // An empty optional equals no string, so the dereference below is reached only with a value.
    if (status == "success") {
        title_key = "toast.watch_import_ok_title";
        body_key = "toast.watch_import_ok";
    } else if (status == "duplicate" || status == "failed") {
        title_key = "toast.watch_import_warn_title";
        body_key = "toast.watch_import_warn";
        detail = "Status: " + *status;
    }
    return {translate(title_key, language), fill_file_placeholder(translate(body_key, language), file_name),
            std::move(detail)};
}

}  // namespace pelmarin
