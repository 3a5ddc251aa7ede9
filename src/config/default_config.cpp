/*
 * Builds the starting configuration in memory from fixed values, without touching the disk.
 * default_app_config fills in one target, five templates and four extension rules with the help of
 * the small functions above it. Rules point to templates by name, so a name changed in one list
 * must change in the other. The order of the templates counts too: select_template takes the first
 * one when no rule matches.
 */
#include <string>
#include <vector>

#include "config/config_file.hpp"

namespace pelmarin {
namespace {

TemplateConfig default_template(std::string name, std::string subfolder, std::string tag,
                                const std::vector<std::pair<std::string, std::string>>& frontmatter) {
    TemplateConfig t;
    t.name = std::move(name);
    t.subfolder = std::move(subfolder);
    t.tags = {std::move(tag)};
    t.frontmatter = frontmatter_table(frontmatter);
    return t;
}

// The Many form is used even for one extension, so the serializer writes an array.
RoutingRuleV2 extension_rule(std::vector<std::string> extensions, std::string template_name) {
    RoutingRuleV2 r;
    r.extension = StringList{StringList::Many{std::move(extensions)}};
    r.template_name = std::move(template_name);
    return r;
}

}  // namespace

TomlTable frontmatter_table(const std::vector<std::pair<std::string, std::string>>& pairs) {
    TomlTable table;
    for (const auto& [key, value] : pairs) table[key] = TomlValue(value);
    return table;
}

AppConfig default_app_config(const std::filesystem::path& app_data_dir) {
    AppConfig config;
    config.app_data_dir = app_data_dir;

    Target target;
    target.target_id = "default";
    target.name = "default";
    target.root_path = app_data_dir / "vault";
    target.status = "active";
    config.targets.push_back(std::move(target));

    // Values go by position: 512 is max_file_size_mb, then come inject_frontmatter, language and
    // auto_open_obsidian, so reordering the struct's fields changes their meaning.
    config.import = ImportConfig{512, true, std::nullopt, false};
    config.agent = AgentConfig{5, false};

    // "inbox" is named by no rule: it is where files go when nothing matches.
    config.templates = {
        default_template("inbox", "inbox", "inbox",
                         {{"imported_at", "{{imported_at}}"}, {"type", "capture"}}),
        default_template("notes", "notes", "note",
                         {{"created", "{{imported_at_date}}"}, {"type", "note"}}),
        default_template("documents", "documents", "document",
                         {{"imported", "{{imported_at_date}}"}, {"source", "{{source_path}}"}, {"type", "document"}}),
        default_template("media", "assets/media", "media",
                         {{"file", "{{file_name}}{{file_ext}}"}, {"size_kb", "{{file_size_kb}}"}, {"type", "media"}}),
        default_template("code", "snippets", "code",
                         {{"language", "{{file_ext}}"}, {"source", "{{source_path}}"}, {"type", "code"}}),
    };

    // Extensions carry no dot, as extension_of returns the text after it: "a.PDF" gives "PDF",
    // which matches "pdf" because ASCII case is ignored. No extension is in two lists, so the
    // order of these rules does not matter.
    config.routing_rules = {
        extension_rule({"md", "txt", "org", "rst"}, "notes"),
        extension_rule({"pdf", "docx", "xlsx", "pptx", "doc", "xls", "ppt"}, "documents"),
        extension_rule({"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "mp4", "mp3"}, "media"),
        extension_rule({"py", "rs", "js", "ts", "go", "java", "c", "cpp", "h", "sh", "sql", "rb", "php"}, "code"),
    };
    return config;
}

}  // namespace pelmarin
