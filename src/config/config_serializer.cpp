// The written form of a configuration: keys in declaration order, absent optional keys and
// empty lists left out (but for targets), so that a file saves back to the same text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "config/toml_writer.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

// The value helpers below throw these two types so that they can return plain text;
// serialize_app_config catches both, so neither reaches its callers.
struct InvalidPath {};
struct OutOfRange {};

// TOML integers are signed 64-bit: a larger number would be written into a file that no
// reader accepts, so it is refused before anything is written.
std::string number_text(uint64_t value) {
    // The largest value written is 9223372036854775807; one more throws.
    if (value > static_cast<uint64_t>(INT64_MAX)) throw OutOfRange{};
    return std::to_string(value);
}

// The result is ready to pass to w.value. A path that cannot be expressed as UTF-8 throws, which
// drops the whole document instead of saving a path that would name another folder.
std::string path_text(const std::filesystem::path& path) {
    auto text = platform::path_to_utf8(path);
    if (!text) throw InvalidPath{};
    return toml_string_text(*text);
}

std::vector<std::string> string_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(toml_string_text(t));
    return out;
}

// Presence decides, not content: an optional holding an empty string is still written, so absent
// and empty stay distinct in the file.
void optional_text(TomlWriter& w, std::string_view key, const std::optional<std::string>& value) {
    if (value) w.value(key, toml_string_text(*value));
}

// A present 0 is written as 0, since a zero limit is a condition of its own while an absent one is
// no limit; number_text may throw here.
void optional_number(TomlWriter& w, std::string_view key, const std::optional<uint64_t>& value) {
    if (value) w.value(key, number_text(*value));
}

// The form read is the form written: one text stays a string, a list stays an array
// whatever its length.
void string_list(TomlWriter& w, std::string_view key, const std::optional<StringList>& value) {
    if (!value) return;
    if (const auto* one = std::get_if<StringList::One>(&value->value))
        w.value(key, toml_string_text(one->text));
    else
        w.array(key, string_texts(std::get<StringList::Many>(value->value).texts));
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// The order of calls is bound by TOML: a key belongs to the last header above it, so app_data_dir
// and an empty targets list must come before the first header. The keys of a record follow its own
// header for the same reason.
void write_config(TomlWriter& w, const AppConfig& config) {
    w.value("app_data_dir", path_text(config.app_data_dir));
    // Without entries no [[targets]] header appears, so the key is written by hand. Writing it
    // beside entries would define targets twice, which TOML forbids.
    if (config.targets.empty()) w.value("targets", "[]");

    for (const auto& t : config.targets) {
        w.array_table_header("targets");
        w.value("target_id", toml_string_text(t.target_id));
        w.value("name", toml_string_text(t.name));
        w.value("root_path", path_text(t.root_path));
        optional_text(w, "default_subfolder", t.default_subfolder);
        optional_text(w, "obsidian_vault", t.obsidian_vault);
        w.value("status", toml_string_text(t.status));
    }

    w.table_header("import");
    w.value("max_file_size_mb", number_text(config.import.max_file_size_mb));
    w.value("inject_frontmatter", boolean(config.import.inject_frontmatter));
    optional_text(w, "language", config.import.language);
    w.value("auto_open_obsidian", boolean(config.import.auto_open_obsidian));

    w.table_header("agent");
    w.value("poll_interval_secs", number_text(config.agent.poll_interval_secs));
    w.value("watch_in_service", boolean(config.agent.watch_in_service));

    for (const auto& r : config.routing) {
        w.array_table_header("routing");
        w.array("extensions", string_texts(r.extensions));
        w.value("target", toml_string_text(r.target));
    }

    for (const auto& t : config.templates) {
        w.array_table_header("templates");
        w.value("name", toml_string_text(t.name));
        optional_text(w, "base_template", t.base_template);
        optional_text(w, "subfolder", t.subfolder);
        if (!t.tags.empty()) w.array("tags", string_texts(t.tags));
        // In TOML this header attaches to the latest [[templates]] entry. It has to follow that
        // entry's other keys: tags written after it would become a front matter key.
        if (!t.frontmatter.empty()) {
            w.table_header("templates.frontmatter");
            w.table_body("templates.frontmatter", t.frontmatter);
        }
    }

    for (const auto& r : config.routing_rules) {
        w.array_table_header("routing_rules");
        string_list(w, "extension", r.extension);
        optional_text(w, "source_folder", r.source_folder);
        optional_text(w, "file_name_contains", r.file_name_contains);
        optional_number(w, "file_size_kb_gt", r.file_size_kb_gt);
        optional_number(w, "file_size_kb_lt", r.file_size_kb_lt);
        w.value("template", toml_string_text(r.template_name));
        optional_text(w, "target", r.target);
    }

    for (const auto& watch : config.watch) {
        w.array_table_header("watch");
        w.value("path", path_text(watch.path));
        optional_text(w, "target", watch.target);
        w.value("debounce_secs", number_text(watch.debounce_secs));
        string_list(w, "extensions", watch.extensions);
        optional_text(w, "template", watch.template_name);
    }
}

}  // namespace

// The text grows in memory, and a throw midway abandons the writer with its partial content, so
// the caller gets a complete document or an error. Other exceptions, such as a failed allocation,
// pass through.
Result<std::string> serialize_app_config(const AppConfig& config) {
    TomlWriter writer;
    try {
        write_config(writer, config);
    } catch (const InvalidPath&) {
        return ErrorChain::message("path contains invalid UTF-8 characters");
    } catch (const OutOfRange&) {
        return ErrorChain::message("out-of-range value for u64 type");
    }
    return writer.text();
}

}  // namespace pelmarin
