#pragma once

#include <string>
#include <string_view>

#include "db/app_context.hpp"
#include "shell/toast.hpp"

namespace pelmarin {

// The template with every "{file}" replaced by the file name.
std::string fill_file_placeholder(std::string_view text, std::string_view file_name);

// The toast about a watched file's batch, worded by the batch's status as stored now: imported,
// skipped or failed (with the status as third line), or still queued (also when the status
// cannot be read).
ToastContent watch_toast_content(const AppContext& ctx, const std::string& batch_id, std::string_view file_name);

}  // namespace pelmarin
