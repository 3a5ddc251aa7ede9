// The one place that knows the TOML library: it parses the text and this file's shape
// reader turns the library's tree into the model, so the messages and the order in which
// problems are found are ours and not the library's.
#include "config/config_reader.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/debug_quote.hpp"
#include "config/toml_depth.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

// A shape failure on its way out of the nested readers; caught at the top.
struct ShapeFailure {
    std::string message;
    // Nothing when the failure belongs to no place in the text, as for a key missing from the root
    // table; the message then goes out without an excerpt.
    std::optional<toml::source_region> where;
};

// Throwing lets a reader at any depth give up without each caller passing an error on. The region
// is copied out of the node, so the failure carries no pointer into the tree.
[[noreturn]] void fail(std::string message, const toml::node* where) {
    std::optional<toml::source_region> region;
    if (where) region = where->source();
    throw ShapeFailure{std::move(message), region};
}

// Counts the bytes that do not have the form 10xxxxxx, since each UTF-8 character has exactly one
// such byte, its first. "é" takes two bytes and counts as one.
size_t codepoint_count(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Byte offset of the character `index` (from 0) of a UTF-8 text; its size when shorter.
size_t codepoint_offset(std::string_view s, size_t index) {
    for (size_t at = 0; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        // The index drops by one at each character start, so it reaches 0 exactly at the wanted
        // one. Continuation bytes are skipped above and so never returned, which keeps a cut made
        // here from splitting a character.
        if (index-- == 0) return at;
    }
    return s.size();
}

// A line longer than this is shown as this many of its characters around the column: a file
// of one long line (a key of thousands of parts) must not become a message of that size.
constexpr size_t kExcerptChars = 100;

// "TOML parse error at line L, column C", the offending line with a marker below it, then
// the message. `end_column` is where the offending part ends when it ends on the same line.
std::string positioned_message(std::string_view text, size_t line_no, size_t column, size_t end_column,
                               const std::string& message) {
    // Stays empty when the text has fewer lines than line_no; the message is then still built,
    // with an empty excerpt.
    std::string_view line;
    {
        size_t start = 0;
        for (size_t n = 1; n < line_no && start <= text.size(); ++n) {
            size_t nl = text.find('\n', start);
            // One past the size means "no such line". The size itself is a valid start: it is the
            // empty last line after a final newline.
            if (nl == std::string_view::npos) { start = text.size() + 1; break; }
            start = nl + 1;
        }
        if (start <= text.size()) {
            size_t nl = text.find('\n', start);
            line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            // The '\r' of a CRLF ending is not part of the shown line; left in, it would also
            // count as a character and add a mark.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
    }
    size_t line_len = codepoint_count(line);
    // There is always at least one mark. A known end is exclusive, so columns 4 to 7 give three
    // marks. Without one (end_column 0) the marks run to the end of the line: column 5 of a line
    // of 7 characters gives 7 + 1 - 5 = 3.
    size_t marks = 1;
    if (end_column > column)
        marks = end_column - column;
    else if (line_len + 1 > column)
        marks = line_len + 1 - column;

    size_t marker_column = column;
    if (line_len > kExcerptChars) {
        // Puts about half the window before the column, but never starts so late that the window
        // would run past the line's end. With 300 characters, column 200 gives wanted 149 and
        // first 149, so the marker moves to column 51. Column 290 wants 239, is held to 200, and
        // the marker lands at 90.
        const size_t wanted = column > kExcerptChars / 2 ? column - 1 - kExcerptChars / 2 : 0;
        const size_t first = std::min(wanted, line_len - kExcerptChars);
        const size_t from = codepoint_offset(line, first);
        // Both offsets are taken from the full line before it is replaced by its excerpt. first
        // counts characters while substr needs bytes, hence the conversion.
        line = line.substr(from, codepoint_offset(line, first + kExcerptChars) - from);
        line_len = kExcerptChars;
        marker_column = column - first;
        // Cuts the marks at the window's edge: from marker column 51 at most 101 - 51 = 50 remain.
        // The inner min keeps the unsigned subtraction from wrapping when the column lies beyond
        // the line's end, and the outer max still leaves one mark there.
        marks = std::max<size_t>(1, std::min(marks, line_len + 1 - std::min(marker_column, line_len + 1)));
    }

    const std::string number = std::to_string(line_no);
    // As wide as the line number, so that the bars of all the rows stand below each other and the
    // marks line up with the excerpt.
    const std::string pad(number.size(), ' ');
    std::string out = fmt::format("TOML parse error at line {}, column {}\n", line_no, column);
    out += pad + " |\n";
    out += number + " | " + std::string(line) + "\n";
    out += pad + " | " + std::string(marker_column > 0 ? marker_column - 1 : 0, ' ') + std::string(marks, '^') + "\n";
    out += message;
    return out;
}

std::string positioned_message(std::string_view text, const toml::source_region& where, const std::string& message) {
    // A region that ends on a later line has an end column that means nothing on the first one. 0
    // is never greater than the start column, so it selects marking to the end of the line.
    const size_t end_column = where.end.line == where.begin.line ? where.end.column : 0;
    return positioned_message(text, where.begin.line, where.begin.column, end_column, message);
}

// A float as a diagnostic shows it: all digits, no exponent, ".0" when it has no fraction.
std::string float_description(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // which fits the buffer easily. The scientific form always has an 'e', and stoi accepts the
    // signed exponent after it.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const size_t e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // digits hold d.ddd... with the point after the first digit, scaled by 10^exponent.
    const int point = 1 + exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return negative ? "-" + out : out;
}

// What a message says was found, by TOML kind.
std::string found_description(const toml::node& node) {
    // Dereferencing value() is sound here because each case has already fixed the node's type.
    switch (node.type()) {
        case toml::node_type::string: return "string " + debug_quoted(*node.value<std::string_view>());
        case toml::node_type::integer: return fmt::format("integer `{}`", *node.value<int64_t>());
        case toml::node_type::floating_point: return "floating point `" + float_description(*node.value<double>()) + "`";
        case toml::node_type::boolean: return *node.value<bool>() ? "boolean `true`" : "boolean `false`";
        case toml::node_type::array: return "sequence";
        default: return "map";  // tables and every date-time kind
    }
}

[[noreturn]] void fail_type(const toml::node& node, std::string_view expected) {
    fail(fmt::format("invalid type: {}, expected {}", found_description(node), expected), &node);
}

// TOML integers are signed 64-bit here, so the largest accepted value is 2^63 - 1. A negative one
// has the right type but not the right range, hence "invalid value" instead of "invalid type".
// Floats are not converted: 3.0 is refused even though it is whole.
uint64_t read_u64(const toml::node& node) {
    if (!node.is_integer()) fail_type(node, "u64");
    const int64_t v = *node.value<int64_t>();
    if (v < 0) fail(fmt::format("invalid value: {}, expected u64", found_description(node)), &node);
    return static_cast<uint64_t>(v);
}

bool read_bool(const toml::node& node) {
    if (!node.is_boolean()) fail_type(node, "a boolean");
    return *node.value<bool>();
}

std::string read_text(const toml::node& node) {
    if (!node.is_string()) fail_type(node, "a string");
    return std::string(*node.value<std::string_view>());
}

std::filesystem::path read_path(const toml::node& node) {
    if (!node.is_string()) fail_type(node, "path string");
    return platform::path_from_utf8(*node.value<std::string_view>());
}

// Reads the elements in order, and the first bad one ends the whole read through its exception,
// marked at that element and not at the list. An empty array gives an empty vector.
template <class T, class ReadElement>
std::vector<T> read_sequence(const toml::node& node, ReadElement read_element) {
    const toml::array* array = node.as_array();
    if (!array) fail_type(node, "a sequence");
    std::vector<T> out;
    out.reserve(array->size());
    for (const toml::node& element : *array) out.push_back(read_element(element));
    return out;
}

std::vector<std::string> read_texts(const toml::node& node) {
    return read_sequence<std::string>(node, read_text);
}

// Accepts one string or an array of strings and keeps which of the two was written. Unlike
// read_texts, it reports a wrong element at the whole value, because neither form matched.
StringList read_string_list(const toml::node& node) {
    if (node.is_string()) return StringList{StringList::One{std::string(*node.value<std::string_view>())}};
    if (const toml::array* array = node.as_array()) {
        StringList::Many many;
        for (const toml::node& element : *array) {
            if (!element.is_string()) break;
            many.texts.emplace_back(*element.value<std::string_view>());
        }
        // The sizes differ exactly when the loop broke off at an element that is no string: ["a",
        // 3, "b"] has collected 1 of 3. An empty array passes as an empty list.
        if (many.texts.size() == array->size()) return StringList{std::move(many)};
    }
    fail("data did not match any variant of untagged enum StringList", &node);
}

TomlDate to_model(const toml::date& d) { return TomlDate{d.year, d.month, d.day}; }
TomlTime to_model(const toml::time& t) { return TomlTime{t.hour, t.minute, t.second, t.nanosecond}; }

// Declared ahead because tables and nodes convert each other recursively. The recursion goes as
// deep as the document is nested, which parse_app_config limits before anything is parsed.
TomlValue to_model(const toml::node& node);

TomlTable to_model(const toml::table& table) {
    TomlTable out;
    for (auto&& [key, value] : table) out.emplace(std::string(key.str()), to_model(value));
    return out;
}

TomlValue to_model(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return std::string(*node.value<std::string_view>());
        case toml::node_type::integer: return *node.value<int64_t>();
        case toml::node_type::floating_point: return *node.value<double>();
        case toml::node_type::boolean: return *node.value<bool>();
        // The parts that are set tell the kinds apart: a date alone, a time alone, or both. The
        // offset is in minutes, 120 for +02:00, and stays unset for a local date-time, so that it
        // is not mistaken for UTC.
        case toml::node_type::date: return TomlDateTime{to_model(*node.value<toml::date>()), std::nullopt, std::nullopt};
        case toml::node_type::time: return TomlDateTime{std::nullopt, to_model(*node.value<toml::time>()), std::nullopt};
        case toml::node_type::date_time: {
            const toml::date_time dt = *node.value<toml::date_time>();
            std::optional<int> offset;
            if (dt.offset) offset = dt.offset->minutes;
            return TomlDateTime{to_model(dt.date), to_model(dt.time), offset};
        }
        case toml::node_type::array: {
            TomlArray out;
            for (const toml::node& element : *node.as_array()) out.push_back(to_model(element));
            return out;
        }
        case toml::node_type::table: return to_model(*node.as_table());
        // The cases above cover every kind that a node of a parsed tree can have; this one only
        // gives the remaining enumerator a result.
        default: return std::string();
    }
}

// Frontmatter has no shape: any keys and any nested values are taken over, and only the outermost
// value must be a table.
TomlTable read_frontmatter(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) fail_type(node, "a map");
    return to_model(*table);
}

// The keys of a record in declaration order, with how each value is read.
template <class Rec>
struct Field {
    const char* key;
    // A required key that is absent fails the read; an optional one leaves the record's member as
    // the model initialises it.
    bool required;
    // A plain function pointer, so the lambdas in the shapes below cannot capture anything. It
    // writes one member of the record or throws ShapeFailure.
    void (*read)(const toml::node&, Rec&);
};

// Both readers below work from this one description. The order of the fields matters twice: it
// decides which missing key is reported first, and it gives the position of each value when a
// record is written as an array.
template <class Rec>
struct Shape {
    const char* name;  // as in "struct Target"
    std::vector<Field<Rec>> fields;
};

// The table's entries in the order they stand in the document (the library keeps them
// sorted by key, which would change which problem is reported first).
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (auto&& [key, value] : table) entries.emplace_back(&key, &value);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    // The names and nodes still point into the table, so the result must not outlive it.
    std::vector<std::pair<std::string_view, const toml::node*>> out;
    for (const auto& [key, value] : entries) out.emplace_back(key->str(), value);
    return out;
}

// `where` is the node a missing key is reported at; the root table has no position.
template <class Rec>
Rec read_keyed(const toml::table& table, const Shape<Rec>& shape, const toml::node* where) {
    // Value-initialised, so optional keys that do not occur keep the model's defaults.
    Rec out{};
    std::vector<bool> seen(shape.fields.size(), false);
    for (const auto& [key, value] : in_document_order(table)) {
        // A key that matches no field falls through this loop and is ignored, so unknown keys are
        // no error in any record.
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            if (key != shape.fields[i].key) continue;
            if (seen[i]) fail(fmt::format("duplicate field `{}`", key), value);
            shape.fields[i].read(*value, out);
            seen[i] = true;
            break;
        }
    }
    // Runs after all present keys were read, so a wrong value is reported before a missing key. Of
    // several missing keys the first in shape order is named: a Target with only target_id fails
    // on `name`.
    for (size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].required && !seen[i]) fail(fmt::format("missing field `{}`", shape.fields[i].key), where);
    return out;
}

// Reads a record written as an array, value i going to field i. A routing entry [["md"], "notes"]
// becomes a rule with the extension "md" and the target "notes".
template <class Rec>
Rec read_positional(const toml::array& array, const Shape<Rec>& shape) {
    Rec out{};
    for (size_t i = 0; i < shape.fields.size(); ++i) {
        if (i < array.size()) {
            shape.fields[i].read(*array.get(i), out);
        } else if (shape.fields[i].required) {
            // Here i is the index of the first required field left without an element. A Target of
            // two elements fails at root_path with "invalid length 2, expected struct Target with
            // 6 elements". Optional fields past the end just keep their defaults.
            fail(fmt::format("invalid length {}, expected struct {} with {} elements", i, shape.name,
                             shape.fields.size()),
                 &array);
        }
    }
    return out;  // elements past the last key are ignored
}

template <class Rec>
Rec read_record(const toml::node& node, const Shape<Rec>& shape) {
    // The table itself is passed as the place for a missing key, so the message can point at the
    // record concerned.
    if (const toml::table* table = node.as_table()) return read_keyed(*table, shape, &node);
    if (const toml::array* array = node.as_array()) return read_positional(*array, shape);
    fail_type(node, std::string("struct ") + shape.name);
}

// Built once, on the first call, and shared by reference afterwards, like the other shapes below.
// Inserting or moving a row changes what existing array-form records mean; a new optional key at
// the end does not.
const Shape<Target>& target_shape() {
    static const Shape<Target> shape{"Target", {
        {"target_id", true, [](const toml::node& n, Target& r) { r.target_id = read_text(n); }},
        {"name", true, [](const toml::node& n, Target& r) { r.name = read_text(n); }},
        {"root_path", true, [](const toml::node& n, Target& r) { r.root_path = read_path(n); }},
        {"default_subfolder", false, [](const toml::node& n, Target& r) { r.default_subfolder = read_text(n); }},
        {"obsidian_vault", false, [](const toml::node& n, Target& r) { r.obsidian_vault = read_text(n); }},
        {"status", false, [](const toml::node& n, Target& r) { r.status = read_text(n); }},
    }};
    return shape;
}

const Shape<ImportConfig>& import_shape() {
    static const Shape<ImportConfig> shape{"ImportConfig", {
        {"max_file_size_mb", true, [](const toml::node& n, ImportConfig& r) { r.max_file_size_mb = read_u64(n); }},
        {"inject_frontmatter", false, [](const toml::node& n, ImportConfig& r) { r.inject_frontmatter = read_bool(n); }},
        {"language", false, [](const toml::node& n, ImportConfig& r) { r.language = read_text(n); }},
        {"auto_open_obsidian", false, [](const toml::node& n, ImportConfig& r) { r.auto_open_obsidian = read_bool(n); }},
    }};
    return shape;
}

// No key is required, so an empty [agent] table is valid.
const Shape<AgentConfig>& agent_shape() {
    static const Shape<AgentConfig> shape{"AgentConfig", {
        {"poll_interval_secs", false, [](const toml::node& n, AgentConfig& r) { r.poll_interval_secs = read_u64(n); }},
        {"watch_in_service", false, [](const toml::node& n, AgentConfig& r) { r.watch_in_service = read_bool(n); }},
    }};
    return shape;
}

// Here extensions must be an array; a single string is refused, unlike in RoutingRuleV2 and
// WatchConfig, which take either form.
const Shape<RoutingRule>& routing_rule_shape() {
    static const Shape<RoutingRule> shape{"RoutingRule", {
        {"extensions", true, [](const toml::node& n, RoutingRule& r) { r.extensions = read_texts(n); }},
        {"target", true, [](const toml::node& n, RoutingRule& r) { r.target = read_text(n); }},
    }};
    return shape;
}

const Shape<TemplateConfig>& template_shape() {
    static const Shape<TemplateConfig> shape{"TemplateConfig", {
        {"name", true, [](const toml::node& n, TemplateConfig& r) { r.name = read_text(n); }},
        {"base_template", false, [](const toml::node& n, TemplateConfig& r) { r.base_template = read_text(n); }},
        {"subfolder", false, [](const toml::node& n, TemplateConfig& r) { r.subfolder = read_text(n); }},
        {"tags", false, [](const toml::node& n, TemplateConfig& r) { r.tags = read_texts(n); }},
        {"frontmatter", false, [](const toml::node& n, TemplateConfig& r) { r.frontmatter = read_frontmatter(n); }},
    }};
    return shape;
}

// Only the template is required, so a rule without any condition reads successfully. The two size
// limits are read independently and not compared with each other. "template" is a C++ keyword,
// hence the member's different name.
const Shape<RoutingRuleV2>& routing_rule_v2_shape() {
    static const Shape<RoutingRuleV2> shape{"RoutingRuleV2", {
        {"extension", false, [](const toml::node& n, RoutingRuleV2& r) { r.extension = read_string_list(n); }},
        {"source_folder", false, [](const toml::node& n, RoutingRuleV2& r) { r.source_folder = read_text(n); }},
        {"file_name_contains", false, [](const toml::node& n, RoutingRuleV2& r) { r.file_name_contains = read_text(n); }},
        {"file_size_kb_gt", false, [](const toml::node& n, RoutingRuleV2& r) { r.file_size_kb_gt = read_u64(n); }},
        {"file_size_kb_lt", false, [](const toml::node& n, RoutingRuleV2& r) { r.file_size_kb_lt = read_u64(n); }},
        {"template", true, [](const toml::node& n, RoutingRuleV2& r) { r.template_name = read_text(n); }},
        {"target", false, [](const toml::node& n, RoutingRuleV2& r) { r.target = read_text(n); }},
    }};
    return shape;
}

const Shape<WatchConfig>& watch_shape() {
    static const Shape<WatchConfig> shape{"WatchConfig", {
        {"path", true, [](const toml::node& n, WatchConfig& r) { r.path = read_path(n); }},
        {"target", false, [](const toml::node& n, WatchConfig& r) { r.target = read_text(n); }},
        {"debounce_secs", false, [](const toml::node& n, WatchConfig& r) { r.debounce_secs = read_u64(n); }},
        {"extensions", false, [](const toml::node& n, WatchConfig& r) { r.extensions = read_string_list(n); }},
        {"template", false, [](const toml::node& n, WatchConfig& r) { r.template_name = read_text(n); }},
    }};
    return shape;
}

// Takes the accessor function and not the shape, which lets Rec be deduced from it. The value must
// be an array: a single [targets] table in place of [[targets]] fails with "invalid type: map,
// expected a sequence".
template <class Rec>
std::vector<Rec> read_records(const toml::node& node, const Shape<Rec>& (*shape)()) {
    return read_sequence<Rec>(node, [&](const toml::node& element) { return read_record(element, shape()); });
}

// The required keys must be present but may hold empty lists: "targets = []" is accepted. Names
// that refer to other entries, such as a rule's target, are stored as text and not looked up here.
const Shape<AppConfig>& app_config_shape() {
    static const Shape<AppConfig> shape{"AppConfig", {
        {"app_data_dir", true, [](const toml::node& n, AppConfig& r) { r.app_data_dir = read_path(n); }},
        {"targets", true, [](const toml::node& n, AppConfig& r) { r.targets = read_records(n, target_shape); }},
        {"import", true, [](const toml::node& n, AppConfig& r) { r.import = read_record(n, import_shape()); }},
        {"agent", false, [](const toml::node& n, AppConfig& r) { r.agent = read_record(n, agent_shape()); }},
        {"routing", false, [](const toml::node& n, AppConfig& r) { r.routing = read_records(n, routing_rule_shape); }},
        {"templates", false, [](const toml::node& n, AppConfig& r) { r.templates = read_records(n, template_shape); }},
        {"routing_rules", false, [](const toml::node& n, AppConfig& r) { r.routing_rules = read_records(n, routing_rule_v2_shape); }},
        {"watch", false, [](const toml::node& n, AppConfig& r) { r.watch = read_records(n, watch_shape); }},
    }};
    return shape;
}

}  // namespace

// Works in three stages, each of which reports only its first problem: nesting depth, TOML syntax,
// then the shape of the data. No exception of the last two kinds leaves the function; both become
// a toml_parse error.
Result<AppConfig> parse_app_config(std::string_view text) {
    // Before the reader sees it: the reader would overflow the stack on a deep enough text.
    if (const std::optional<TextPosition> deep = find_too_deep_toml(text))
        return ErrorChain::toml_parse(positioned_message(text, deep->line, deep->column, deep->column + 1, "nested too deeply"));
    // Declared outside the try block because the shape reader below still walks this tree.
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return ErrorChain::toml_parse(positioned_message(text, e.source(), std::string(e.description())));
    }
    try {
        // A document without an [agent] table keeps the model's own 0 and false.
        return read_keyed(root, app_config_shape(), nullptr);
    } catch (const ShapeFailure& failure) {
        // Reached for a key missing from the root: an empty document gives just "missing field
        // `app_data_dir`", with no line or excerpt.
        if (!failure.where) return ErrorChain::toml_parse(failure.message);
        return ErrorChain::toml_parse(positioned_message(text, *failure.where, failure.message));
    }
}

}  // namespace pelmarin
