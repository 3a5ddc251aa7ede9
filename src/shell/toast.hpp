#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin {

// The texts of one toast.
struct ToastContent {
    std::string title;
    std::string body;
    std::optional<std::string> detail;  // a third line when present
    bool operator==(const ToastContent&) const = default;
};

// Toasts are shown under Windows PowerShell's application identifier, so no identifier of our
// own has to be registered.
inline constexpr std::string_view kToastAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The toast document: title, body and detail as text elements 1 to 3, and the icon (a path
// text, already known to exist) as the app logo. `legacy` writes the templates that Windows
// versions before 10 understand. Every inserted text is XML-escaped.
std::string build_toast_xml(const ToastContent& content, const std::optional<std::string>& icon, bool legacy);

// Shows the toast, with the icon when that file exists, and returns once the system has taken
// it. Where the system has no toasts and none are recorded, the toast is logged instead.
Status show_toast(const ToastContent& content, const std::optional<std::filesystem::path>& icon);

// Shows the toast with "pelmarin.ico" beside the running program as its icon; a failure is dropped.
void show_toast_with_icon(const ToastContent& content);

}  // namespace pelmarin
