#pragma once

#include <optional>
#include <string>

#include "common/result.hpp"

namespace pelmarin::platform {

// One toast as handed to the system: the document, plus the texts it was built from for a
// platform that records toasts instead of showing them.
struct ToastRequest {
    std::string app_id;  // the application identifier the toast is shown under
    std::string xml;     // the toast document
    std::string title;
    std::string body;
    std::optional<std::string> detail;
    std::optional<std::string> icon;  // the image's path text, when the document carries one
};

// Hands the toast to the system's notifier and returns once it has taken it: true. False when
// this system has nowhere to show or record it, so the caller may log it instead. A failure
// carries the system's error of the step that failed.
Result<bool> present_toast(const ToastRequest& request);

// Whether the system knows only the toast templates of the versions before Windows 10.
bool toast_needs_legacy_template();

}  // namespace pelmarin::platform
