#include "platform/toast.hpp"

#include <nlohmann/json.hpp>

#include "platform/append_file.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"

namespace pelmarin::platform {

// There is no toast notifier here: each toast becomes one JSON line in the file named by
// PELMARIN_TOAST_LOG, so tests and users can see what would have been shown.
Result<bool> present_toast(const ToastRequest& request) {
    const auto log_path = get_env("PELMARIN_TOAST_LOG");
    if (!log_path || log_path->empty()) return false;
    nlohmann::json line = {{"title", request.title},
                           {"body", request.body},
                           {"detail", request.detail ? nlohmann::json(*request.detail) : nlohmann::json(nullptr)},
                           {"icon", request.icon ? nlohmann::json(*request.icon) : nlohmann::json(nullptr)},
                           {"xml", request.xml}};
    PEL_TRY(AppendFile file, AppendFile::open(path_from_utf8(*log_path)).context([&] {
        return "failed to open toast log " + *log_path;
    }));
    PEL_TRY_STATUS(file.append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"));
    return true;
}

bool toast_needs_legacy_template() { return false; }

}  // namespace pelmarin::platform
