#include "shell/toast.hpp"

#include "common/terminal_text.hpp"
#include "logging/logging.hpp"
#include "platform/current_program.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/toast.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::shell::toast";

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

void add_text(std::string& xml, int id, std::string_view text) {
    xml += "<text id=\"" + std::to_string(id) + "\">" + xml_escape(text) + "</text>";
}

}  // namespace

std::string build_toast_xml(const ToastContent& content, const std::optional<std::string>& icon, bool legacy) {
    std::string binding = "ToastGeneric";
    if (legacy) binding = icon ? "ToastImageAndText04" : "ToastText04";
    std::string xml = "<toast><visual><binding template=\"" + binding + "\">";
    if (icon) {
        xml += legacy ? "<image id=\"1\"" : "<image placement=\"appLogoOverride\"";
        xml += " src=\"" + xml_escape("file:///" + *icon) + "\" alt=\"" + xml_escape("Pelmarin") + "\"/>";
    }
    add_text(xml, 1, content.title);
    add_text(xml, 2, content.body);
    if (content.detail) add_text(xml, 3, *content.detail);
    xml += "</binding></visual></toast>";
    return xml;
}

Status show_toast(const ToastContent& given, const std::optional<std::filesystem::path>& icon) {
    // A toast document cannot hold control characters (Windows refuses it and the toast never
    // shows), and a file name may bring them in; they are shown escaped, as on a terminal.
    ToastContent content{terminal_text(given.title), terminal_text(given.body), std::nullopt};
    if (given.detail) content.detail = terminal_text(*given.detail);
    std::optional<std::string> icon_text;
    // Any kind of entry counts as present; a failing look-up counts as missing. An image whose
    // path the document cannot hold is left out rather than lose the whole toast.
    if (icon && platform::link_info(*icon).ok()) icon_text = platform::path_to_text(*icon);
    if (icon_text && terminal_text(*icon_text) != *icon_text) icon_text.reset();
    platform::ToastRequest request{std::string(kToastAppId),
                                   build_toast_xml(content, icon_text, platform::toast_needs_legacy_template()),
                                   content.title,
                                   content.body,
                                   content.detail,
                                   icon_text};
    PEL_TRY(const bool shown, platform::present_toast(request));
    if (!shown) {
        log_info(kLogTarget, "toast",
                 {{"title", content.title}, {"body", content.body}, {"detail", content.detail.value_or("")}});
    }
    return {};
}

void show_toast_with_icon(const ToastContent& content) {
    std::optional<std::filesystem::path> icon;
    if (auto exe = platform::current_program_path(); exe.ok()) icon = exe->parent_path() / "pelmarin.ico";
    (void)show_toast(content, icon);
}

}  // namespace pelmarin
