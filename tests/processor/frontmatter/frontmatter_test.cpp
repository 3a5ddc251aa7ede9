/*
 * Checks how provenance lines and template fields are put into a note's leading frontmatter block,
 * and how the provenance is taken out again. The building tests mostly compare the exact text,
 * then cut out the block and read it with a YAML parser, so a result must be both byte-exact and
 * valid. sample_meta(), kMetaLines and meta_json() give the same provenance as input, as written
 * text and as parsed values, so a change to one needs the others changed with it. The last tests
 * apply the same steps to files on disk, including the hash check and failing paths.
 */
#include "processor/frontmatter/frontmatter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "processor/frontmatter/yaml_emitter.hpp"
#include "processor/frontmatter/yaml_reader.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::TempFolder;

// The backslashes force escaping in the written path, and the 250 milliseconds force a fraction in
// the time: 12h + 30min + 250ms is written as 12:30:00.250.
FrontmatterMeta sample_meta() {
    return FrontmatterMeta{"C:\\in\\a.md", "0123abcd", "Main", sys_days{2024y / 3 / 5} + 12h + 30min + 250ms};
}

// The lines come in a fixed order, not sorted by key, and exact comparisons throughout the file
// depend on it.
const std::string kMetaLines =
    "pelmarin_source: \"C:\\\\in\\\\a.md\"\n"
    "pelmarin_imported_at: \"2024-03-05T12:30:00.250+00:00\"\n"
    "pelmarin_sha256: \"0123abcd\"\n"
    "pelmarin_target: \"Main\"\n";

// Holds the values unescaped, as a parser returns them, so it can be compared with the block read
// back.
json meta_json(const FrontmatterMeta& meta) {
    return json{{"pelmarin_source", meta.source_path},
                {"pelmarin_imported_at", format_rfc3339(meta.imported_at)},
                {"pelmarin_sha256", meta.sha256},
                {"pelmarin_target", meta.target_name}};
}

// The block's interior read by a real YAML parser.
json block_as_yaml(const std::string& note) {
    // Cuts out the first block alone. When a note's own block was left in the body after a new
    // one, its keys therefore do not appear in the result.
    const auto split = split_frontmatter(note);
    EXPECT_TRUE(split.found) << note;
    // The fatal assertions of GoogleTest cannot be used in a function that returns a value, so a
    // missing block returns null and the caller's comparison fails.
    if (!split.found) return nullptr;
    // The offset is where the closing line starts, and 4 is the length of the opening line with
    // its line break. For "---\na: 1\r\n---" the offset is 10, so 6 characters are taken: the line
    // a: 1 with its ending.
    return testing::read_yaml(note.substr(4, split.offset - 4));
}

// The opening line must be exactly three dashes and a line feed at the very start; a carriage
// return, a trailing space or a byte order mark means no block. The closing line is looser: it may
// end the text or carry carriage returns. In the longest case "--- " and "----" are passed over,
// and the block closes at 4 + 5 + 5 + 5 + 1 = 20.
TEST(SplitFrontmatter, Cases) {
    struct Case {
        std::string text;
        FrontmatterSplit expected;
    } cases[] = {
        {"", {}},
        {"---", {}},
        {"---\n", {}},
        {"---\n---", {true, 4}},
        {"---\n---\n", {true, 4}},
        {"---\r\n---\r\n", {}},
        {"\xEF\xBB\xBF---\n---\n", {}},
        {"---\na: 1\r\n---\r\nbody", {true, 10}},
        {"---\na: 1\n--- \n----\n\n---\r\r\n", {true, 20}},
        {"---\na\n---x\n", {}},
        {"--- \n---\n", {}},
    };
    // Dumping the text as JSON makes its control characters visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(split_frontmatter(c.text), c.expected) << json(c.text).dump();
}

// With a usable block, the lines go just before its closing line; otherwise a new block is put in
// front and the note follows unchanged. A note opening with a carriage return or a byte order mark
// has no block by this rule, so its own dashes end up in the body. Earlier provenance goes even
// when its key is quoted or its value runs on to an indented line.
TEST(BuildFrontmatter, WhereTheLinesGo) {
    struct Case {
        std::string note;
        std::string expected;
    } cases[] = {
        {"Hello", "---\n" + kMetaLines + "---\nHello"},
        {"", "---\n" + kMetaLines + "---\n"},
        {"---\ntitle: \"x\"\n---\nbody", "---\ntitle: \"x\"\n" + kMetaLines + "---\nbody"},
        {"---\r\ntitle: x\r\n---\r\n", "---\n" + kMetaLines + "---\n---\r\ntitle: x\r\n---\r\n"},
        {"---\ntitle: x\r\n---\r\nbody\r\n", "---\ntitle: x\r\n" + kMetaLines + "---\r\nbody\r\n"},
        {"\xEF\xBB\xBF---\na: 1\n---\n", "---\n" + kMetaLines + "---\n\xEF\xBB\xBF---\na: 1\n---\n"},
        {"---\n", "---\n" + kMetaLines + "---\n---\n"},
        {"---\n---", "---\n" + kMetaLines + "---"},
        // A note imported again keeps one provenance, the newest, with nothing of the old value left.
        {"---\npelmarin_source: \"old\"\ntitle: x\npelmarin_target: \"Old\n  target\"\n\"pelmarin_sha256\": x\n---\n",
         "---\ntitle: x\n" + kMetaLines + "---\n"},
        // Other pelmarin_ keys and indented lines are the note's own.
        {"---\npelmarin_other: 1\nmeta:\n  pelmarin_source: x\n---\n",
         "---\npelmarin_other: 1\nmeta:\n  pelmarin_source: x\n" + kMetaLines + "---\n"},
    };
    for (const auto& c : cases) {
        const std::string built = build_frontmatter(c.note, sample_meta(), nullptr);
        EXPECT_EQ(built, c.expected) << json(c.note).dump();
        // The block we wrote, or the note's block holding our lines, reads back as YAML.
        json yaml = block_as_yaml(built);
        // A fatal check, because looking up keys in something that is not an object would throw.
        ASSERT_TRUE(yaml.is_object()) << built;
        const json meta = meta_json(sample_meta());
        // Only the provenance keys are compared, as the notes' own keys differ from case to case.
        for (const auto& [key, value] : meta.items()) EXPECT_EQ(yaml[key], value) << key;
    }
}

// Fields given in mixed order come out sorted by key and ahead of the provenance. An empty array
// is written as [], an empty table leaves the bare key, and 3.0 loses its fraction.
TEST(BuildFrontmatter, TemplateFieldsInKeyOrder) {
    const TomlTable fields{{"tags", TomlArray{"a", "b"}}, {"count", 3}, {"ratio", 3.0}, {"draft", false},
                           {"meta", TomlTable{{"x", 1}}}, {"empty", TomlArray{}}, {"none", TomlTable{}}};
    const std::string built = build_frontmatter("Hello", sample_meta(), &fields);
    EXPECT_EQ(built,
              "---\ncount: 3\ndraft: false\nempty: []\nmeta:\n  x: 1\nnone:\nratio: 3\ntags:\n  - \"a\"\n  - \"b\"\n" +
                  kMetaLines + "---\nHello");
    json want = meta_json(sample_meta());
    // The values cannot be compared directly with the TOML ones: a bare key such as none: no
    // longer shows that it held a table.
    for (const auto& [key, value] : fields) want[key] = testing::expected_yaml_value(value);
    EXPECT_EQ(block_as_yaml(built), want);
}

// The quoted "title" in the note is recognised as title, so the template's value is dropped. The
// template's pelmarin_target is dropped as well, leaving ours as the sole line of that name. New
// fields follow the note's own lines, and odd key is quoted because of its space.
TEST(BuildFrontmatter, KeysTheNoteAlreadyHasKeepTheNotesValue) {
    const TomlTable fields{{"type", "template"}, {"title", "template"}, {"new", "added"},
                           {"pelmarin_target", "from template"}, {"odd key", "q"}};
    const std::string note = "---\ntype: note\n\"title\": \"mine\"\n---\nbody";
    const std::string built = build_frontmatter(note, sample_meta(), &fields);
    EXPECT_EQ(built, "---\ntype: note\n\"title\": \"mine\"\nnew: \"added\"\n\"odd key\": \"q\"\n" + kMetaLines +
                         "---\nbody");
    json want = meta_json(sample_meta());
    want["type"] = "note";
    want["title"] = "mine";
    want["new"] = "added";
    want["odd key"] = "q";
    EXPECT_EQ(block_as_yaml(built), want);
}

// Whatever the values and keys hold, the block parses and gives them back.
TEST(BuildFrontmatter, AnyTextReadsBackFromYaml) {
    // The five values cover each kind of TOML date and time: with an offset, in UTC, a date alone,
    // a time alone, and both without an offset.
    const TomlDateTime offset_dt{TomlDate{2024, 1, 2}, TomlTime{3, 4, 5, 120000000}, -330};
    const TomlDateTime utc_dt{TomlDate{2024, 1, 2}, TomlTime{3, 4, 5, 0}, 0};
    const TomlDateTime local_date{TomlDate{987, 12, 31}, std::nullopt, std::nullopt};
    const TomlDateTime local_time{std::nullopt, TomlTime{23, 59, 1, 1}, std::nullopt};
    const TomlDateTime local_dt{TomlDate{2024, 6, 7}, TomlTime{8, 9, 10, 0}, std::nullopt};
    // Keys such as true, Null and 123 would be read as a boolean, a null or a number if written
    // bare, and a: b would break the line's structure. The strings hold control characters,
    // Unicode line separators and a byte order mark, which must come back unchanged. The numbers
    // include the limits of their types, and the containers nest lists and tables in both
    // directions.
    const TomlTable fields{
        {"path", "C:\\in\\\"quoted\"\\\\\"x.md"},
        {"line break", "a\nb\r\nc\rd"},
        {"tags", TomlArray{"one\ntwo", "tab\there", "ctl\x01\x1f\x7f", "\xc2\x85\xc2\x9f nel", "\u2028\u2029",
                           "\ufeffbom", "# not a comment", "- dash", "'single'", "  spaced  ", "", "\xef\xbf\xbe",
                           "emoji \U0001F600", "中文"}},
        {"true", "key that reads as a boolean"},
        {"Null", "null key"},
        {"123", "digit key"},
        {"-x", "dash key"},
        {"a: b", "colon key"},
        {"key\nwith\tbreak", "x"},
        {"\"quoted\"", "x"},
        {"", "empty key"},
        {"中文键", "non-ascii key"},
        {"kebab-key_2", "plain"},
        {"floats", TomlArray{0.5, -2.25, 1e21, 1e-7, 0.1, 123456789.125, -0.0, 3.0, 1.7976931348623157e308,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}},
        {"ints", TomlArray{0, -1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}},
        {"dates", TomlArray{offset_dt, utc_dt, local_date, local_time, local_dt}},
        {"when", offset_dt},
        {"nested", TomlArray{TomlArray{1, TomlArray{"deep", TomlTable{{"k", "v"}}}}, TomlTable{{"a", true}},
                             TomlArray{}, TomlTable{}, TomlTable{{"list", TomlArray{TomlTable{{"z", 1.5}}}}}}},
        {"table", TomlTable{{"inner", TomlTable{{"x", "y\nz"}, {"empty", TomlArray{}}}}, {"b", false}}},
    };
    FrontmatterMeta meta = sample_meta();
    // Provenance values get the same treatment as template values: here a quote, a line break and
    // a tab must survive.
    meta.source_path = "C:\\in\\\"a\"\n.md";
    meta.target_name = "T\t\"x\"";
    // Runs the same fields through both routes, a new block and a merge into the note's own.
    for (const std::string note : {"Hello", "---\nexisting: 1\n---\nbody"}) {
        const std::string built = build_frontmatter(note, meta, &fields);
        json want = meta_json(meta);
        for (const auto& [key, value] : fields) want[key] = testing::expected_yaml_value(value);
        if (note != "Hello") want["existing"] = 1;
        EXPECT_EQ(block_as_yaml(built), want) << built;
    }
}

// Keys are added to a note's own block only when it is a mapping; any other block stays, whole,
// after a new block of ours, and every stored block reads back as a mapping.
TEST(BuildFrontmatter, OnlyAMappingBlockIsMergedInto) {
    struct Case {
        const char* name;
        std::string note;
        json own;  // the note's keys when its block takes ours; null when it is left to the body
    };
    // A colon makes a key only when a space or line end follows, so key:value is a scalar, and in
    // a #: b the colon lies within a comment. Likewise -a: 1 is a key, as no space follows the
    // dash. The empty blocks use json::object() because {} would give null, which here means that
    // the block is left alone.
    const Case cases[] = {
        {"a sequence", "---\n- a\n- b\n---\nbody", nullptr},
        {"a sequence after a comment", "---\n# tags\n\n- a\r\n---\r\nbody\n", nullptr},
        {"a scalar", "---\njust a sentence\n---\n", nullptr},
        {"a scalar holding a colon", "---\nkey:value\n---\n", nullptr},
        {"a scalar whose colon follows a comment", "---\na #: b\n---\n", nullptr},
        {"a flow mapping", "---\n{a: 1}\n---\nbody", nullptr},
        {"a flow sequence", "---\n[a, b]\n---\n", nullptr},
        {"a document end marker", "---\n...\n---\n", nullptr},
        {"a document start marker", "---\n--- text\n---\n", nullptr},
        {"a directive", "---\n%YAML 1.2\n---\n", nullptr},
        {"an indented mapping", "---\n  a: 1\n---\n", nullptr},
        {"a literal block scalar", "---\n|\n  a: 1\n---\n", nullptr},
        {"an explicit key", "---\n? a\n: 1\n---\n", nullptr},
        {"a mapping", "---\ntitle: x\ntags:\n  - a\n---\nbody", {{"title", "x"}, {"tags", {"a"}}}},
        {"a key without a value", "---\ntitle:\n---\n", {{"title", nullptr}}},
        {"quoted keys", "---\n\"my key\": 1\n'it''s': 2\n---\n", {{"my key", 1}, {"it's", 2}}},
        {"a comment and blank lines first", "---\n# about\n\n  \ntype: mine\n---\n", {{"type", "mine"}}},
        {"a plain key that starts with a dash", "---\n-a: 1\n---\n", {{"-a", 1}}},
        {"an empty block", "---\n---\nbody", json::object()},
        {"a block of comments", "---\n# nothing yet\n---\n", json::object()},
    };
    const TomlTable fields{{"type", "template"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string built = build_frontmatter(c.note, sample_meta(), &fields);
        // Starts from the provenance, which is expected in both branches; the note's keys are
        // added only when its block is merged into.
        json want = meta_json(sample_meta());
        if (c.own.is_null()) {
            // The new block stands in front of the complete note, including the note's own pair of
            // dashes.
            EXPECT_EQ(built, "---\ntype: \"template\"\n" + kMetaLines + "---\n" + c.note);
            // The note's block is not merged into, so it cannot hold back a template field: the
            // full set is reported as written.
            EXPECT_EQ(frontmatter_fields_written(c.note, fields), fields);
            // Undo still finds the note as it was once the provenance is taken out.
            EXPECT_EQ(note_content_without_injected_lines(build_frontmatter(c.note, sample_meta(), nullptr)), c.note);
        } else {
            want.update(c.own);
            // The single template field is type, so the count is 0 when the note has its own type
            // and 1 otherwise.
            EXPECT_EQ(frontmatter_fields_written(c.note, fields).size(), c.own.contains("type") ? 0u : 1u);
        }
        // Runs after the note's keys are added, so that type: mine is not replaced by the
        // template's value.
        if (!want.contains("type")) want["type"] = "template";
        EXPECT_EQ(block_as_yaml(built), want) << built;
    }
}

// An earlier provenance line that anchors a value another line uses is never taken away: the
// alias would be left undefined. Such a block stays whole after a new block of ours; a block
// whose replaced lines anchor nothing in use is merged into as before.
TEST(BuildFrontmatter, ReplacedLinesNeverTakeAnAnchorInUse) {
    // The keys listed are those left after the earlier provenance lines are dropped.
    struct Case {
        const char* name;
        std::string note;
        json own;  // the note's keys when its block takes ours; null when it is left to the body
    };
    // In the first case dropping the pelmarin_source line would remove &s while original: *s still
    // refers to it, and the block would no longer parse. The anchor may also sit on a continuation
    // line, or the alias inside a flow sequence or a merge key. In the last case the dropped line
    // holds the alias and the anchor stays, so nothing is left undefined.
    const Case cases[] = {
        {"an aliased source", "---\npelmarin_source: &s /old\noriginal: *s\n---\nbody", nullptr},
        {"a merged target", "---\npelmarin_target: &t {name: Old}\nvault:\n  <<: *t\n  extra: 1\n---\n", nullptr},
        {"an anchor on a continuation line", "---\npelmarin_target:\n  - &first a\n  - b\nfirst: *first\n---\n",
         nullptr},
        {"an alias in a flow sequence", "---\npelmarin_sha256: &h abc\nlist: [*h, x]\n---\n", nullptr},
        {"an anchor nothing uses", "---\npelmarin_source: &s /old\nkeep: 1\n---\n", {{"keep", 1}}},
        {"an anchor on a kept line", "---\nbase: &b 1\ncopy: *b\npelmarin_source: /old\n---\n",
         {{"base", 1}, {"copy", 1}}},
        {"an alias on a replaced line", "---\nbase: &b 1\npelmarin_target: *b\n---\n", {{"base", 1}}},
    };
    const TomlTable fields{{"type", "template"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string built = build_frontmatter(c.note, sample_meta(), &fields);
        json want = meta_json(sample_meta());
        want["type"] = "template";
        if (c.own.is_null()) {
            EXPECT_EQ(built, "---\ntype: \"template\"\n" + kMetaLines + "---\n" + c.note);
            EXPECT_EQ(frontmatter_fields_written(c.note, fields), fields);
        } else {
            // Aliases are resolved by the parser, so copy: *b is expected as 1.
            want.update(c.own);
        }
        EXPECT_EQ(block_as_yaml(built), want) << built;
    }
}

// Floats are written out in full without an exponent, as 1e-7 shows, and whole values drop the
// fraction. In quoted text a backslash and a quote each gain a backslash, so the two characters \"
// become four between the outer quotes.
TEST(YamlEmitter, ScalarForms) {
    struct Case {
        double value;
        const char* text;
    } floats[] = {{3.0, "3"}, {0.5, "0.5"}, {1e21, "1000000000000000000000"}, {-2.5, "-2.5"}, {0.1, "0.1"},
                  {1e-7, "0.0000001"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                  {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto& c : floats) EXPECT_EQ(yaml_float_text(c.value), c.text);

    EXPECT_EQ(yaml_quoted("C:\\in\\a.md"), "\"C:\\\\in\\\\a.md\"");
    EXPECT_EQ(yaml_quoted("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(yaml_quoted("\\\""), "\"\\\\\\\"\"");
    EXPECT_EQ(yaml_quoted("a\nb\tc\x01"), "\"a\\nb\\tc\\x01\"");

    // The second argument indents the whole output by 2. Containers inside a list start on the
    // line after their dash, two columns deeper, and an empty array there leaves a bare dash
    // rather than the [] it gets as the value of a key.
    EXPECT_EQ(emit_yaml_map(TomlTable{{"list", TomlArray{TomlArray{1, TomlArray{}}, TomlTable{{"a", 1}}}}}, 2),
              "  list:\n"
              "    -\n"
              "      - 1\n"
              "      -\n"
              "    -\n"
              "      a: 1\n");
    // Dates are emitted as quoted strings, so a YAML reader does not turn them into a type of its
    // own.
    EXPECT_EQ(emit_yaml_list(TomlArray{"s", TomlDateTime{TomlDate{2024, 1, 2}, std::nullopt, std::nullopt}}, 0),
              "- \"s\"\n- \"2024-01-02\"\n");
}

TEST(IsMarkdownExt, OnlyMdInAnyCase) {
    for (const char* ext : {"md", "MD", "Md", "mD"}) EXPECT_TRUE(is_markdown_ext(std::string_view(ext))) << ext;
    for (const char* ext : {"markdown", "mdx", "", "m", "txt"}) EXPECT_FALSE(is_markdown_ext(std::string_view(ext))) << ext;
    // A file with no extension at all is a separate input from one with an empty extension, and
    // both are refused.
    EXPECT_FALSE(is_markdown_ext(std::nullopt));
}

// If only blank lines remain once the provenance is gone, the block's dashes go too, which gives
// back a note that had no block. That needs a closing line ending in a line feed with at most one
// carriage return; otherwise the closing line stays. Indented keys and Pelmarin_y are not
// provenance, so they remain along with the block.
TEST(NoteContentWithoutInjectedLines, Cases) {
    struct Case {
        std::string note;
        std::string expected;
    } cases[] = {
        {"Hello", "Hello"},
        {"---\npelmarin_source: \"x\"\n---\nHello", "Hello"},
        {"---\npelmarin_source: \"x\"\n \n---\r\nHello", "Hello"},
        {"---\npelmarin_source: \"x\"\n---", "---"},
        {"---\npelmarin_source: \"x\"\n---\r\r\nHello", "---\r\r\nHello"},
        {"---\ntitle: x\npelmarin_sha256: \"y\"\n  pelmarin_x: 1\nPelmarin_y: 2\n---\nHello",
         "---\ntitle: x\n  pelmarin_x: 1\nPelmarin_y: 2\n---\nHello"},
    };
    for (const auto& c : cases) EXPECT_EQ(note_content_without_injected_lines(c.note), c.expected) << json(c.note).dump();
}

TEST(WriteFrontmatter, StampsTheFileAndTheHashCheckUndoesIt) {
    TempFolder dir;
    const auto note = dir / "note.md";
    testing::write_bytes(note, "Hello");
    ASSERT_TRUE(write_frontmatter(note, sample_meta(), nullptr).ok());
    EXPECT_EQ(testing::read_bytes(note), "---\n" + kMetaLines + "---\nHello");
    // The hash is that of the content before stamping, so a match means that removing the
    // provenance restores the original bytes.
    EXPECT_TRUE(note_hash_without_frontmatter(note, sha256_hex("Hello")).value());
    std::string upper = sha256_hex("Hello");
    // The cast to unsigned char is required because std::toupper is undefined for negative values.
    // The uppercase hash is refused, so callers must pass lowercase hex.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(note_hash_without_frontmatter(note, upper).value());

    const auto typed = dir / "typed.md";
    testing::write_bytes(typed, "Hello");
    const TomlTable fields{{"type", "note"}};
    ASSERT_TRUE(write_frontmatter(typed, sample_meta(), &fields).ok());
    // Only provenance is removed, so the template's type line stays in the content and the hash of
    // the plain note no longer matches. The next check shows which content does.
    EXPECT_FALSE(note_hash_without_frontmatter(typed, sha256_hex("Hello")).value());
    EXPECT_TRUE(note_hash_without_frontmatter(typed, sha256_hex("---\ntype: \"note\"\n---\nHello")).value());
}

TEST(WriteFrontmatter, FailuresWriteNothing) {
    TempFolder dir;
    const auto bad = dir / "bad.md";
    // The byte E9 followed by a line feed is not valid UTF-8, so the note cannot be handled as
    // text.
    const std::string latin1 = "caf\xe9\n";
    testing::write_bytes(bad, latin1);
    auto status = write_frontmatter(bad, sample_meta(), nullptr);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(testing::read_bytes(bad), latin1);
    // The hash given is that of the very bytes on disk, and still the answer is an error rather
    // than a match or a mismatch.
    EXPECT_FALSE(note_hash_without_frontmatter(bad, sha256_hex(latin1)).ok());

    // The whole message has to match and the dot does not cover line breaks, so the message must
    // be one line that ends with the system's error number.
    const std::regex os_error(".* \\(os error [0-9]+\\)");
    // A path that does not exist and a path that is a folder fail in different ways, yet both must
    // report a system error.
    for (const auto& path : {dir / "missing.md", dir.path()}) {
        auto failed = write_frontmatter(path, sample_meta(), nullptr);
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(std::regex_match(failed.error().full_message(), os_error)) << failed.error().full_message();
        EXPECT_FALSE(note_hash_without_frontmatter(path, "x").ok());
    }
    // The failed write must not leave a new file behind at the missing path.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.md"));
}

}  // namespace
}  // namespace pelmarin
