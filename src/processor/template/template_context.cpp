/*
 * Turns the facts about one file into the text of each template variable, deriving the stem, the
 * rounded size and the dates when they are asked for.
 */
#include "processor/template/template_context.hpp"

#include "common/unicode_text.hpp"
#include "platform/local_time.hpp"

namespace pelmarin {
namespace {

// The last component of a "/"-separated name, ignoring empty and "." components; nothing when
// there is none or it is "..".
std::optional<std::string_view> final_component(std::string_view name) {
    std::optional<std::string_view> last;
    size_t pos = 0;
    // The bound includes the end, where a last empty part is read and ignored; the step past it
    // ends the loop. "a/b/" therefore yields "b".
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view part = name.substr(pos, slash - pos);
        if (!part.empty() && part != ".") last = part;
        pos = slash + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string file_stem(std::string_view source_name) {
    const auto component = final_component(source_name);
    if (!component) return std::string(source_name);
    const size_t dot = component->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(*component);
    return std::string(component->substr(0, dot));
}

// Dividing before rounding up avoids the overflow that adding 1023 first could cause: 1024 gives
// 1, 1025 gives 2 and 0 stays 0.
uint64_t file_size_kb(uint64_t file_size) { return file_size / 1024 + (file_size % 1024 != 0 ? 1 : 0); }

std::optional<std::string> template_variable_text(const TemplateContext& context, std::string_view name) {
    if (name == "file_name") return file_stem(context.source_name);
    // A missing extension gives empty text, because an empty optional is kept for names that are
    // not variables.
    if (name == "file_ext") return context.file_ext ? ascii_lowercase(*context.file_ext) : std::string();
    if (name == "file_size_kb") return std::to_string(file_size_kb(context.file_size));
    if (name == "imported_at") return format_rfc3339(context.imported_at);
    if (name == "imported_at_date") return platform::local_date_text(context.imported_at);
    if (name == "source_path") return context.source_path;
    if (name == "sha256") return context.sha256;
    if (name == "target_name") return context.target_name;
    if (name == "batch_id") return context.batch_id;
    return std::nullopt;
}

}  // namespace pelmarin
